// The CSV table of a segment run (--csv FILE): a header and one row per
// image, in the order of the images, the columns those of the flat record.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "imageio/atomic_file.h"
#include "output/image_report.h"
#include "output/record_fields.h"

namespace talvik::cli {

// The header's names: the flat record's fields (record_fields.h), the
// corners spread over x0, y0 ... x3, y3.
std::vector<std::string> csvHeader();

// A field quoted as RFC 4180 wants: in double quotes, with quotes doubled,
// when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text);

// A text cell that a spreadsheet would read as a formula (it begins with
// '=', '+', '-', '@', a tab or a carriage return) with an apostrophe put
// before it, as the OWASP advice on CSV injection has it; others as they are.
std::string formulaSafe(const std::string& text);

class CsvTable {
public:
    // Opens the file and writes the header; false with a reason when the
    // file cannot be created.
    // raw (--csv-raw) writes text cells as they are, for scripts, instead of
    // through formulaSafe.
    bool open(const std::string& path, std::string& error, bool raw = false);
    void add(const ImageReport& report);
    // False with a reason when anything could not be written.
    bool close(std::string& error);

private:
    io::AtomicFile output_;
    std::FILE* file_ = nullptr;  // output_'s stream while open
    std::string path_;
    bool raw_ = false;
};

}  // namespace talvik::cli
