// The review page of a segment run: DIR/report.html, one self-contained
// page with every image's JSON object in one data block, and the thumbnails
// under DIR/report/. The page itself is the template of tools/talvik/report/,
// the same page the Python package fills: report.html with report.css,
// report.js and review.js inline, put together when the tool is built.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "output/image_report.h"

namespace talvik::cli {

// The page template as built into the tool.
std::string_view reportTemplate();

// The template with its data placeholder replaced by the JSON text. Every
// '<' of the data becomes \u003c, so that no text of it (a file name holding
// "</script>") can end the data block early.
std::string fillReportTemplate(std::string_view page, std::string_view json);

// A path as the page links it: relative to the page's folder, with forward
// slashes; empty for a file outside that folder, which the page never links.
std::string pageLink(const std::filesystem::path& file, const std::filesystem::path& folder);

class ReportPage {
public:
    // The page's folder, before anything is written.
    void place(const std::filesystem::path& folder);
    // Creates DIR/report/; false with the reason when it cannot.
    bool open(std::string& error);

    // Where image i's thumbnail goes.
    std::filesystem::path thumbnailPath(size_t index) const;

    // One image, in the batch's order, with its JSON object as printed.
    void add(const ImageReport& report, const std::string& json);

    // Writes DIR/report.html atomically (io::writeTextFile).
    bool write(double seconds, int threads, std::string& error) const;

    std::filesystem::path pagePath() const { return folder_ / "report.html"; }

private:
    std::filesystem::path folder_;  // as given, which the page shows
    std::string images_;  // the data block's "images" items, comma-separated
    size_t count_ = 0;
};

}  // namespace talvik::cli
