/*
 * Writes the run's table as CSV text, one row per report. The header and the rows both walk
 * recordFields() in the same order, which keeps a cell under its name, and both widen the corners
 * entry to eight columns. Rows are taken between a successful open and close, which commits the
 * finished file.
 */
#include "output/csv_table.h"

#include "output/json_writer.h"

namespace talvik::cli {

namespace {

// A point list spreads over columns x0, y0, x1, y1 ...: four corners, empty
// without a hand.
constexpr size_t kCornerCount = 4;

// An empty row marks the first cell, so this suits cells that are not empty themselves, such as
// the header's names.
void append(std::string& row, const std::string& cell) {
    if (!row.empty()) row += ',';
    row += cell;
}

}  // namespace

std::vector<std::string> csvHeader() {
    std::vector<std::string> names;
    for (const RecordField& field : recordFields()) {
        if (std::string(field.name) == "corners") {
            // These eight names must stay in step with the kCornerCount pairs that add writes.
            for (const char* corner : {"x0", "y0", "x1", "y1", "x2", "y2", "x3", "y3"}) names.emplace_back(corner);
        } else {
            names.emplace_back(field.name);
        }
    }
    return names;
}

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside is doubled: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string formulaSafe(const std::string& text) {
    if (text.empty()) return text;
    switch (text[0]) {
        case '=': case '+': case '-': case '@': case '\t': case '\r': return "'" + text;
        default: return text;
    }
}

bool CsvTable::open(const std::string& path, std::string& error, bool raw) {
    path_ = path;
    raw_ = raw;
    // Under a temporary name until it is closed whole.
    std::string reason;
    if (!output_.create(path, reason)) {
        error = "cannot create the table " + path + ": " + reason.substr(reason.find(": ") + 2);
        return false;
    }
    file_ = output_.stream();
    std::string header;
    for (const std::string& name : csvHeader()) append(header, name);
    header += "\r\n";
    std::fputs(header.c_str(), file_);
    return true;
}

void CsvTable::add(const ImageReport& report) {
    if (file_ == nullptr) return;
    std::vector<std::string> cells;
    for (const RecordField& field : recordFields()) {
        const FieldValue value = field.value(report);
        if (std::string(field.name) != "corners") {
            // Free text (a file name, a message) never becomes a formula;
            // numbers stay numbers.
            const std::string cell = cellText(value);
            // The apostrophe is added before the quoting, so that it lands inside the quotes: =a,b
            // becomes '=a,b and then "'=a,b".
            cells.push_back(csvField(value.kind == FieldValue::Kind::Text && !raw_ ? formulaSafe(cell) : cell));
            continue;
        }
        // Without exactly four points the eight cells are still written, empty, so that later
        // columns do not shift.
        const bool has = value.kind == FieldValue::Kind::Points && value.points.size() == kCornerCount;
        for (size_t i = 0; i < kCornerCount; ++i) {
            cells.push_back(has ? formatDouble(value.points[i].x) : std::string());
            cells.push_back(has ? formatDouble(value.points[i].y) : std::string());
        }
    }
    std::string row;
    // Commas go by position and not through append, which would drop the comma after an empty
    // first cell.
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i != 0) row += ',';
        row += cells[i];
    }
    row += "\r\n";
    // Written by length, so a zero byte in a cell does not cut the row short.
    std::fwrite(row.data(), 1, row.size(), file_);
}

bool CsvTable::close(std::string& error) {
    if (file_ == nullptr) return true;
    // Cleared before the commit, so that a later add does nothing whatever the outcome.
    file_ = nullptr;
    // commit refuses a stream that failed on the way and removes the
    // temporary file whenever it refuses.
    std::string reason;
    if (!output_.commit(reason)) {
        error = "cannot write the table " + path_;
        return false;
    }
    return true;
}

}  // namespace talvik::cli
