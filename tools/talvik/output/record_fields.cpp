/*
 * Builds the flat record of an image as a table of names and functions, and turns a value into the
 * text of a table cell. A caller walks recordFields(), passes its ImageReport to an entry's
 * function, and gives the FieldValue it gets to cellText or reads the member that its kind names.
 * The small builders at the top set kind and member together, so that the table itself says where
 * a value comes from and when there is none. That condition differs by group: a found hand, a
 * segmentation that ran, a known resolution or a transaction record.
 */
#include "output/record_fields.h"

#include "output/json_writer.h"

namespace talvik::cli {

namespace {

// Both directions must be positive, so a resolution known in one direction alone leaves ppi, ppi_x
// and ppi_y null.
bool knownPpi(const ImageReport& report) { return report.ppiX > 0 && report.ppiY > 0; }
// 500 by 500 fills ppi alone; 500 by 1000 gives ppi and ppi_x 500 and ppi_y 1000.
bool unequalPpi(const ImageReport& report) { return knownPpi(report) && report.ppiX != report.ppiY; }

FieldValue null() { return {}; }

// Kind and member have to be set together: cellText reads the member that kind names and ignores
// the others.
FieldValue flag(bool value) {
    FieldValue v;
    v.kind = FieldValue::Kind::Bool;
    v.flag = value;
    return v;
}

FieldValue integer(long long value) {
    FieldValue v;
    v.kind = FieldValue::Kind::Integer;
    v.integer = value;
    return v;
}

FieldValue number(double value) {
    FieldValue v;
    v.kind = FieldValue::Kind::Number;
    v.number = value;
    return v;
}

// An empty text is no value: a file not written, an error not had.
FieldValue text(const std::string& value) {
    FieldValue v;
    if (value.empty()) return v;
    v.kind = FieldValue::Kind::Text;
    v.text = value;
    return v;
}

// An index above 0 marks an image from a transaction, and a negative value a field that its record
// lacks. Zero is a real value: an IDC of 0 gives 0, an IDC of -1 gives null.
FieldValue recordNumber(const ImageReport& report, int value) {
    return report.record.index > 0 && value >= 0 ? integer(value) : null();
}

}  // namespace

const std::vector<RecordField>& recordFields() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid. The lambdas capture nothing, which lets them convert to the plain function pointer in
    // RecordField. Callers see the fields in this order; one put in the middle moves those after
    // it.
    static const std::vector<RecordField> fields = {
        {"file", [](const ImageReport& r) { return text(r.file); }},
        {"status", [](const ImageReport& r) { return text(statusWord(r.outcome)); }},
        {"error", [](const ImageReport& r) { return text(r.error); }},
        {"hand", [](const ImageReport& r) {
             return handFound(r) ? text(sideName(r.result.hand)) : null();
         }},
        {"hand_code", [](const ImageReport& r) { return handFound(r) ? integer(r.result.handCode) : null(); }},
        {"finger_codes", [](const ImageReport& r) {
             FieldValue v;
             // The kind is set before the test, so without a hand this is an empty list and not
             // null. Both give an empty cell, but a caller that looks at kind sees the difference.
             v.kind = FieldValue::Kind::Integers;
             if (handFound(r)) {
                 for (const Finger& finger : r.result.fingers) v.integers.push_back(finger.code);
             }
             return v;
         }},
        {"corners", [](const ImageReport& r) {
             // Null here, unlike finger_codes, so a Points value holds the corners of a hand that
             // was found.
             if (!handFound(r)) return null();
             FieldValue v;
             v.kind = FieldValue::Kind::Points;
             v.points.assign(std::begin(r.result.corners.points), std::end(r.result.corners.points));
             return v;
         }},
        {"palm_width", [](const ImageReport& r) { return handFound(r) ? integer(r.result.palm.width) : null(); }},
        {"palm_height", [](const ImageReport& r) { return handFound(r) ? integer(r.result.palm.height) : null(); }},
        {"palm_file", [](const ImageReport& r) { return text(r.palmFile); }},
        {"overlay_file", [](const ImageReport& r) { return text(r.overlayFile); }},
        {"time_ms", [](const ImageReport& r) { return r.readOk ? number(r.milliseconds) : null(); }},
        // The quality: none where the segmentation did not run.
        {"score", [](const ImageReport& r) { return segmentationRan(r) ? integer(r.result.quality.score) : null(); }},
        {"review", [](const ImageReport& r) { return segmentationRan(r) ? flag(r.result.quality.review) : null(); }},
        {"reasons", [](const ImageReport& r) {
             FieldValue v;
             v.kind = FieldValue::Kind::Texts;
             // The list is empty when the segmentation did not run and also when it ran and gave
             // no reasons; score, null in the first case, tells the two apart.
             if (segmentationRan(r)) {
                 for (const QualityReason& reason : r.result.quality.reasons) v.texts.push_back(reason.id);
             }
             return v;
         }},
        {"inverted", [](const ImageReport& r) { return segmentationRan(r) ? flag(r.result.inverted) : null(); }},
        // The resolution as the JSON gives it: ppi across the rows, ppi_x
        // and ppi_y only where the two directions differ.
        {"ppi", [](const ImageReport& r) { return knownPpi(r) ? number(r.ppiX) : null(); }},
        {"ppi_x", [](const ImageReport& r) { return unequalPpi(r) ? number(r.ppiX) : null(); }},
        {"ppi_y", [](const ImageReport& r) { return unequalPpi(r) ? number(r.ppiY) : null(); }},
        {"hand_source", [](const ImageReport& r) { return text(r.handSource); }},
        // The transaction record an image came from: none for image files.
        {"record_index", [](const ImageReport& r) { return recordNumber(r, r.record.index); }},
        {"record_type", [](const ImageReport& r) { return recordNumber(r, r.record.type); }},
        {"record_position", [](const ImageReport& r) { return recordNumber(r, r.record.position); }},
        {"record_impression", [](const ImageReport& r) { return recordNumber(r, r.record.impression); }},
        {"record_compression", [](const ImageReport& r) {
             return r.record.index > 0 ? text(r.record.compression) : null();
         }},
        {"record_idc", [](const ImageReport& r) { return recordNumber(r, r.record.idc); }},
    };
    return fields;
}

// Nothing is quoted or escaped: lists and texts keep their bare commas, so a caller that writes
// comma-separated rows has to quote the cell or split it.
std::string cellText(const FieldValue& value) {
    using Kind = FieldValue::Kind;
    std::string cell;
    switch (value.kind) {
        case Kind::Null: break;
        case Kind::Bool: cell = value.flag ? "true" : "false"; break;
        case Kind::Integer: cell = std::to_string(value.integer); break;
        case Kind::Number: cell = formatDouble(value.number); break;
        case Kind::Text: cell = value.text; break;
        case Kind::Integers:
            for (const long long n : value.integers) {
                // A number never gives an empty text, so an empty cell means the first item: 1 and
                // 4 become "1,4" with no comma in front.
                if (!cell.empty()) cell += ',';
                cell += std::to_string(n);
            }
            break;
        case Kind::Texts:
            for (const std::string& t : value.texts) {
                if (!cell.empty()) cell += ',';
                cell += t;
            }
            break;
        case Kind::Points:
            for (const Point& p : value.points) {
                // Each point adds x and then y to one flat list: (1.5, 2.5) and (3.5, 4.5) give
                // "1.5,2.5,3.5,4.5".
                if (!cell.empty()) cell += ',';
                cell += formatDouble(p.x);
                cell += ',';
                cell += formatDouble(p.y);
            }
            break;
    }
    return cell;
}

}  // namespace talvik::cli
