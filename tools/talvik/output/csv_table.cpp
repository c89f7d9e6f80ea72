#include "output/csv_table.h"

#include <cerrno>
#include <cstring>

#include "output/json_writer.h"

namespace talvik::cli {

namespace {

bool handFound(const ImageReport& report) {
    return report.readOk && report.result.ok() && report.result.handFound;
}

bool ran(const ImageReport& report) { return report.readOk && report.result.ok(); }

std::string corner(const ImageReport& report, int point, bool y) {
    if (!handFound(report)) return std::string();
    const Point& p = report.result.corners.points[point];
    return formatDouble(y ? p.y : p.x);
}

std::string recordNumber(const ImageReport& r, int value) {
    return r.record.index > 0 && value >= 0 ? std::to_string(value) : std::string();
}

// One direction's resolution; empty when the input does not say.
std::string ppiText(double ppiX, double ppiY, double value) {
    return ppiX > 0 && ppiY > 0 ? formatDouble(value) : std::string();
}

}  // namespace

const std::vector<CsvColumn>& csvColumns() {
    static const std::vector<CsvColumn> columns = {
        {"file", [](const ImageReport& r) { return r.file; }},
        {"status", [](const ImageReport& r) { return std::string(statusWord(r.outcome)); }},
        {"error", [](const ImageReport& r) { return r.error; }},
        {"hand", [](const ImageReport& r) {
             if (!handFound(r)) return std::string();
             return std::string(r.result.hand == HandSide::Right ? "right" : "left");
         }},
        {"hand_code", [](const ImageReport& r) {
             return handFound(r) ? std::to_string(r.result.handCode) : std::string();
         }},
        {"finger_codes", [](const ImageReport& r) {
             std::string codes;
             for (const Finger& finger : handFound(r) ? r.result.fingers : std::vector<Finger>()) {
                 if (!codes.empty()) codes += ',';
                 codes += std::to_string(finger.code);
             }
             return codes;
         }},
        {"x0", [](const ImageReport& r) { return corner(r, 0, false); }},
        {"y0", [](const ImageReport& r) { return corner(r, 0, true); }},
        {"x1", [](const ImageReport& r) { return corner(r, 1, false); }},
        {"y1", [](const ImageReport& r) { return corner(r, 1, true); }},
        {"x2", [](const ImageReport& r) { return corner(r, 2, false); }},
        {"y2", [](const ImageReport& r) { return corner(r, 2, true); }},
        {"x3", [](const ImageReport& r) { return corner(r, 3, false); }},
        {"y3", [](const ImageReport& r) { return corner(r, 3, true); }},
        {"palm_width", [](const ImageReport& r) {
             return handFound(r) ? std::to_string(r.result.palm.width) : std::string();
         }},
        {"palm_height", [](const ImageReport& r) {
             return handFound(r) ? std::to_string(r.result.palm.height) : std::string();
         }},
        {"palm_file", [](const ImageReport& r) { return r.palmFile; }},
        {"overlay_file", [](const ImageReport& r) { return r.overlayFile; }},
        {"time_ms", [](const ImageReport& r) {
             return r.readOk ? formatDouble(r.milliseconds) : std::string();
         }},
        // The quality: empty where the segmentation did not run.
        {"score", [](const ImageReport& r) {
             return ran(r) ? std::to_string(r.result.quality.score) : std::string();
         }},
        {"review", [](const ImageReport& r) {
             return ran(r) ? std::string(r.result.quality.review ? "true" : "false") : std::string();
         }},
        {"reasons", [](const ImageReport& r) {
             std::string ids;
             for (const QualityReason& reason :
                  ran(r) ? r.result.quality.reasons : std::vector<QualityReason>()) {
                 if (!ids.empty()) ids += ',';
                 ids += reason.id;
             }
             return ids;
         }},
        {"inverted", [](const ImageReport& r) {
             return ran(r) ? std::string(r.result.inverted ? "true" : "false") : std::string();
         }},
        {"hand_source", [](const ImageReport& r) { return r.handSource; }},
        // The resolution, and the one down when it differs from the one across.
        {"ppi", [](const ImageReport& r) { return ppiText(r.ppiX, r.ppiY, r.ppiX); }},
        {"ppi_y", [](const ImageReport& r) {
             return r.ppiY != r.ppiX ? ppiText(r.ppiX, r.ppiY, r.ppiY) : std::string();
         }},
        // The transaction record an image came from: empty for image files.
        {"record_index", [](const ImageReport& r) { return recordNumber(r, r.record.index); }},
        {"record_type", [](const ImageReport& r) { return recordNumber(r, r.record.type); }},
        {"record_position", [](const ImageReport& r) { return recordNumber(r, r.record.position); }},
        {"record_impression", [](const ImageReport& r) {
             return recordNumber(r, r.record.impression);
         }},
        {"record_compression", [](const ImageReport& r) { return r.record.compression; }},
        {"record_idc", [](const ImageReport& r) { return recordNumber(r, r.record.idc); }},
    };
    return columns;
}

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

bool CsvTable::open(const std::string& path, std::string& error) {
    path_ = path;
    // Under a temporary name until it is closed whole.
    std::string reason;
    if (!output_.create(path, reason)) {
        error = "cannot create the table " + path + ": " + reason.substr(reason.find(": ") + 2);
        return false;
    }
    file_ = output_.stream();
    std::string header;
    for (const CsvColumn& column : csvColumns()) {
        if (!header.empty()) header += ',';
        header += column.name;
    }
    header += "\r\n";
    std::fputs(header.c_str(), file_);
    return true;
}

void CsvTable::add(const ImageReport& report) {
    if (file_ == nullptr) return;
    std::string row;
    bool first = true;
    for (const CsvColumn& column : csvColumns()) {
        if (!first) row += ',';
        first = false;
        row += csvField(column.cell(report));
    }
    row += "\r\n";
    std::fwrite(row.data(), 1, row.size(), file_);
}

bool CsvTable::close(std::string& error) {
    if (file_ == nullptr) return true;
    const bool failed = std::ferror(file_) != 0;
    file_ = nullptr;
    std::string reason;
    const bool closed = !failed && output_.commit(reason);
    if (!closed) {
        output_.abandon();
        error = "cannot write the table " + path_;
        return false;
    }
    return true;
}

}  // namespace talvik::cli
