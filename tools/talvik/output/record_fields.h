// The flat record of one image: the fields a table row holds, declared once
// for the CSV (--csv) and for the Python package's batch records, which
// take them from here through the module. The JSON object (image_report.h)
// holds the same answer nested, under the same words in camelCase: the
// flat name of a nested member is its path joined by '_' (palm.width:
// palm_width), and quality's members stand alone (score, review, reasons).
#pragma once

#include <talvik/talvik.hpp>

#include <string>
#include <vector>

#include "output/image_report.h"

namespace talvik::cli {

// A field's value: empty (null) where the answer has none.
struct FieldValue {
    enum class Kind { Null, Bool, Integer, Number, Text, Integers, Texts, Points };
    Kind kind = Kind::Null;
    bool flag = false;
    long long integer = 0;
    double number = 0;
    std::string text;
    std::vector<long long> integers;
    std::vector<std::string> texts;
    std::vector<Point> points;
};

struct RecordField {
    const char* name;  // snake_case
    FieldValue (*value)(const ImageReport&);
};

// file, status, error, hand, hand_code, finger_codes, corners, palm_width,
// palm_height, palm_file, overlay_file, time_ms, score, review, reasons,
// inverted, ppi, ppi_x, ppi_y, hand_source, and the record of a transaction:
// record_index, record_type, record_position, record_impression,
// record_compression, record_idc. corners is four points, bottom-right, bottom-left, top-left,
// top-right; a table spreads it over x0, y0 ... x3, y3.
const std::vector<RecordField>& recordFields();

// A value as a table cell: null is empty, lists are joined by commas, and
// numbers are written as the JSON writes them.
std::string cellText(const FieldValue& value);

}  // namespace talvik::cli
