/*
 * Lists the records of a parsed transaction in two forms, a table for reading and a JSON object
 * for scripts. Both take the image size from sizeOf and treat a resolution as known when both
 * directions are positive, so the two forms agree on these. The table returns its text, while the
 * JSON goes into a writer that the caller owns. Damage is reported beside the records and does not
 * stop the listing, at the level of the record or of the whole transaction.
 */
#include "output/transaction_listing.h"

#include <cstdio>
#include <vector>

#include "imageio/record_image.h"
#include "output/json_writer.h"

namespace talvik::cli {

namespace {

namespace an2k = io::an2k;

// Negative stands for absent, and 0 is a real value: an IDC of 0 prints "0", one of -1 prints "-".
std::string numberOrDash(int value) { return value < 0 ? "-" : std::to_string(value); }

// "error" (null when there is none) and "warnings", alike for a record and
// for the whole transaction.
void writeDamage(JsonWriter& json, const std::string& error, const std::vector<std::string>& warnings) {
    // Both keys are written in every case, so a script can read them without testing for them; no
    // warnings gives an empty array. The writer has to be inside an open object here.
    json.key("error");
    if (error.empty()) {
        json.null();
    } else {
        json.value(error);
    }
    json.key("warnings").beginArray(true);
    for (const std::string& warning : warnings) json.value(warning);
    json.endArray();
}

// The image's own size when its header gives it, else the fields'.
void sizeOf(const an2k::Record& record, int& width, int& height) {
    if (!an2k::recordImageSize(record, width, height)) {
        width = record.width;
        height = record.height;
    }
}

// Equal directions give one number, such as "500", unequal ones both, such as "500x1000". %g keeps
// six significant digits, so 499.9999 prints as "500".
std::string ppiText(const an2k::Record& record) {
    if (!(record.ppiX > 0 && record.ppiY > 0)) return "-";
    char text[64];
    if (record.ppiX == record.ppiY) {
        std::snprintf(text, sizeof text, "%g", record.ppiX);
    } else {
        std::snprintf(text, sizeof text, "%gx%g", record.ppiX, record.ppiY);
    }
    return text;
}

}  // namespace

std::string transactionTable(const std::string& name, const an2k::Transaction& transaction) {
    const size_t count = transaction.records.size();
    std::string out = name + ": ANSI/NIST-ITL transaction, version " +
                      (transaction.version.empty() ? "unknown" : transaction.version) + ", " +
                      std::to_string(count) + (count == 1 ? " record\n" : " records\n");
    // A row longer than this buffer is cut by snprintf. Errors and warnings, which can be of any
    // length, are therefore appended to out and not formatted into it.
    char line[256];
    // The column widths are repeated in the row format in the loop; a change to one needs the same
    // change in the other.
    std::snprintf(line, sizeof line, "  %6s %5s %4s %8s %10s %11s %9s  %s\n", "record", "type",
                  "IDC", "position", "impression", "size", "ppi", "compression");
    out += line;
    for (const an2k::Record& record : transaction.records) {
        std::string size = "-";
        std::string compression = "-";
        std::string ppi = "-";
        // A record without an image keeps the dashes set above, so its fields do not show as an
        // image's values.
        if (record.image) {
            int width = 0;
            int height = 0;
            sizeOf(record, width, height);
            // A size with either side missing stays "-" and is not shown as "0x0" or half a size.
            if (width > 0 && height > 0) size = std::to_string(width) + "x" + std::to_string(height);
            compression = record.compressionCode.empty() ? "-" : record.compressionCode;
            ppi = ppiText(record);
        }
        // The line has no newline yet, because the record's error may still follow on the same
        // row. Passing -1 for a record without an image makes numberOrDash print the dash.
        std::snprintf(line, sizeof line, "  %6d %5d %4s %8s %10s %11s %9s  %s", record.index,
                      record.type, numberOrDash(record.idc).c_str(),
                      numberOrDash(record.image ? record.position : -1).c_str(),
                      numberOrDash(record.image ? record.impression : -1).c_str(), size.c_str(),
                      ppi.c_str(), compression.c_str());
        out += line;
        if (!record.error.empty()) out += "  (" + record.error + ")";
        out += '\n';
    }
    if (!transaction.error.empty()) out += "  damaged: " + transaction.error + "\n";
    for (const std::string& warning : transaction.warnings) out += "  warning: " + warning + "\n";
    // A second pass over the records puts their warnings below the whole table, where they do not
    // break its columns; the index ties each one to its row.
    for (const an2k::Record& record : transaction.records) {
        for (const std::string& warning : record.warnings) {
            out += "  warning: record " + std::to_string(record.index) + ": " + warning + "\n";
        }
    }
    return out;
}

void writeTransactionJson(JsonWriter& json, const std::string& name,
                          const an2k::Transaction& transaction) {
    // Writes one complete object and closes what it opens, so the caller can place it as an item
    // of an array or as the value of a key.
    json.beginObject();
    json.key("file").value(name);
    // As for an image: a name that is not UTF-8 has U+FFFD in "file"; its
    // exact bytes beside.
    if (!isUtf8(name)) json.key("fileBytes").value(hexBytes(name));
    json.key("format").value("ANSI/NIST-ITL");
    json.key("version").value(transaction.version);
    json.key("records").beginArray();
    for (const an2k::Record& record : transaction.records) {
        json.beginObject();
        json.key("index").value(record.index);
        json.key("type").value(record.type);
        json.key("idc").valueOrNull(record.idc);
        json.key("image").value(record.image);
        // Records without an image leave these keys out altogether, while an image with an unknown
        // position or impression has them as null. "image" tells a script which of the two shapes
        // to expect.
        if (record.image) {
            int width = 0;
            int height = 0;
            sizeOf(record, width, height);
            json.key("position").valueOrNull(record.position);
            json.key("impression").valueOrNull(record.impression);
            json.key("width").value(width);
            json.key("height").value(height);
            // The key is written before the branch, so each branch must write its value first;
            // only then may ppiX and ppiY follow as further members.
            json.key("ppi");
            if (record.ppiX > 0 && record.ppiY > 0) {
                json.value(record.ppiX);
                if (record.ppiX != record.ppiY) {
                    json.key("ppiX").value(record.ppiX);
                    json.key("ppiY").value(record.ppiY);
                }
            } else {
                json.null();
            }
            json.key("compression").value(record.compressionCode);
        }
        writeDamage(json, record.error, record.warnings);
        json.endObject();
    }
    // The array has to be closed before the transaction's own damage is written, so that "error"
    // and "warnings" become members of the outer object.
    json.endArray();
    writeDamage(json, transaction.error, transaction.warnings);
    json.endObject();
}

}  // namespace talvik::cli
