// The CSV table of a segment run (--csv FILE): a header and one row per
// image, in the order of the images. The columns are a list of names and
// the functions that fill them, so that a new column is one line.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "imageio/atomic_file.h"
#include "output/image_report.h"

namespace talvik::cli {

struct CsvColumn {
    const char* name;
    std::function<std::string(const ImageReport&)> cell;
};

// The columns of the table: file, status, error, hand, hand_code,
// finger_codes, x0 ... y3, palm_width, palm_height, palm_file, overlay_file,
// time_ms, score, review, reasons (the reasons' ids), inverted.
const std::vector<CsvColumn>& csvColumns();

// A field quoted as RFC 4180 wants: in double quotes, with quotes doubled,
// when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text);

class CsvTable {
public:
    // Opens the file and writes the header; false with a reason when the
    // file cannot be created.
    bool open(const std::string& path, std::string& error);
    void add(const ImageReport& report);
    // False with a reason when anything could not be written.
    bool close(std::string& error);

private:
    io::AtomicFile output_;
    std::FILE* file_ = nullptr;  // output_'s stream while open
    std::string path_;
};

}  // namespace talvik::cli
