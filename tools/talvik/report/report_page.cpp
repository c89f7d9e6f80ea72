/*
 * Gathers a batch's images as JSON text and finally sets that text into an HTML template. place
 * comes first, because every path derives from folder_; open then creates the folder for
 * thumbnails. Each add extends images_, and write wraps it with the run's details and saves the
 * page. The page's data stays in memory until write.
 */
#include "report/report_page.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "imageio/atomic_file.h"
#include "output/json_writer.h"

namespace talvik::cli {

// Generated at build time from tools/talvik/report/report.{html,css,js}.
extern const char kReportTemplateText[];
extern const size_t kReportTemplateSize;

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPlaceholder = "@TALVIK_REPORT_DATA@";

// gmtime_r fills the caller's own struct instead of a shared static one, so other threads cannot
// disturb it.
std::string utcNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

}  // namespace

std::string_view reportTemplate() { return {kReportTemplateText, kReportTemplateSize}; }

std::string fillReportTemplate(std::string_view page, std::string_view json) {
    // Only the first placeholder is replaced. A page without one is returned unchanged, and the
    // data is left out.
    const size_t at = page.find(kPlaceholder);
    std::string out;
    out.reserve(page.size() + json.size() + json.size() / 16);
    if (at == std::string_view::npos) return std::string(page);
    out.append(page.substr(0, at));
    for (const char c : json) {
        // In valid JSON a '<' can stand only inside a string, where the escape reads back as the
        // same character.
        if (c == '<') {
            out += "\\u003c";
        } else {
            out += c;
        }
    }
    out.append(page.substr(at + kPlaceholder.size()));
    return out;
}

// Works on the path text alone and does not resolve symbolic links. With folder out,
// out/report/000001.jpg gives report/000001.jpg, while out/../x.png gives ../x.png and so an empty
// string.
std::string pageLink(const fs::path& file, const fs::path& folder) {
    std::error_code ec;
    const fs::path absoluteFile = fs::absolute(file, ec);
    if (ec) return {};
    const fs::path absoluteFolder = fs::absolute(folder, ec);
    if (ec) return {};
    const fs::path relative =
        absoluteFile.lexically_normal().lexically_relative(absoluteFolder.lexically_normal());
    // The page links only its own folder's files.
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return {};
    return relative.generic_string();
}

void ReportPage::place(const fs::path& folder) { folder_ = folder; }

bool ReportPage::open(std::string& error) {
    std::error_code ec;
    // Success is judged by ec, since create_directories also returns false when the folder already
    // exists.
    fs::create_directories(folder_ / "report", ec);
    if (ec) {
        error = "cannot create " + (folder_ / "report").string() + ": " + ec.message();
        return false;
    }
    return true;
}

// Index 0 gives 000001.jpg. Six digits are a minimum, so larger numbers just grow longer.
fs::path ReportPage::thumbnailPath(size_t index) const {
    char name[32];
    std::snprintf(name, sizeof name, "%06zu.jpg", index + 1);
    return folder_ / "report" / name;
}

// json is inserted unchecked and must be one complete JSON value, or the whole data block becomes
// unreadable.
void ReportPage::add(const ImageReport& report, const std::string& json) {
    if (count_ > 0) images_ += ",\n";
    images_ += "{\"record\":";
    images_ += json;
    // A file that is not set or lies outside the folder gets no member at all, rather than an
    // empty link.
    const auto link = [&](const char* member, const fs::path& file) {
        if (file.empty()) return;
        const std::string relative = pageLink(file, folder_);
        if (relative.empty()) return;
        images_ += std::string(",\"") + member + "\":" + jsonString(relative);
        // A name that is not UTF-8 reads with U+FFFD in its string; the page
        // links it by its exact bytes.
        if (!isUtf8(relative)) images_ += std::string(",\"") + member + "Bytes\":\"" + hexBytes(relative) + "\"";
    };
    link("thumbnail", report.thumbnailFile);
    link("palm", report.palmFile);
    link("overlay", report.overlayFile);
    images_ += "}";
    ++count_;
}

// Without any add the images list is empty and still valid JSON. The method changes no member, so
// a failed write leaves the gathered data in place.
bool ReportPage::write(double seconds, int threads, std::string& error) const {
    std::string data = "{\"title\":\"Talvik batch review\",\"source\":\"talvik segment\"";
    data += ",\"folder\":" + jsonString(folder_.string());
    data += ",\"created\":" + jsonString(utcNow());
    data += ",\"seconds\":" + formatDouble(seconds);
    data += ",\"threads\":" + std::to_string(threads);
    data += ",\"images\":[\n" + images_ + "\n]}";
    const std::string page = fillReportTemplate(reportTemplate(), data);

    std::string reason;
    if (!io::writeTextFile(pagePath().string(), page, reason)) {
        error = "cannot write " + pagePath().string() + ": " + reason;
        return false;
    }
    return true;
}

}  // namespace talvik::cli
