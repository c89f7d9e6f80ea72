// The walk through a transaction: the Type-1 record, its content field
// (1.003), and every record it lists found by the lengths of those before.
#include "imageio/an2k/transaction.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "imageio/an2k/record_parsers.h"

namespace talvik::io::an2k {

using namespace detail;

namespace {

struct ContentEntry {
    int type = 0;
    int idc = -1;
};

bool isBinaryType(int type) { return type >= 3 && type <= 8; }

std::string recordName(int index, int type) {
    return "record " + std::to_string(index) + " (Type-" + std::to_string(type) + ")";
}

// 1.003: the first subfield is "1" and the count of the other records,
// each further subfield a record's type and IDC.
bool readContent(const Field& field, std::vector<ContentEntry>& entries, Transaction& out) {
    // Starting with one empty subfield makes an empty field fail as entry 1. A trailing record
    // separator likewise leaves an empty last entry, which fails too.
    std::vector<std::string> subfields(1);
    for (size_t i = 0; i < field.size; ++i) {
        if (field.value[i] == kRecordSeparator) {
            subfields.emplace_back();
        } else {
            subfields.back() += static_cast<char>(field.value[i]);
        }
    }
    uint32_t count = 0;
    for (size_t s = 0; s < subfields.size(); ++s) {
        const std::string& text = subfields[s];
        const size_t unit = text.find(static_cast<char>(kUnitSeparator));
        uint32_t first = 0;
        uint32_t second = 0;
        // Each subfield must be exactly two numbers. A third item would leave a unit separator in
        // the second text, which parseDecimal refuses as a non-digit.
        if (unit == std::string::npos || !parseDecimal(text.substr(0, unit), first) ||
            !parseDecimal(text.substr(unit + 1), second)) {
            out.error = "the content field 1.003 is unreadable (entry " + std::to_string(s + 1) + ")";
            return false;
        }
        if (s == 0) {
            if (first != 1) {
                out.error = "the content field 1.003 does not start with the Type-1 record";
                return false;
            }
            count = second;
            continue;
        }
        if (first == 1) {
            out.error = "the content field 1.003 lists a Type-1 record inside the transaction (entry " +
                        std::to_string(s + 1) + ")";
            return false;
        }
        entries.push_back({static_cast<int>(first), static_cast<int>(second)});
    }
    // A wrong count is only a warning, because the walk follows the listed entries and not the
    // count. For subfields 1/2, 2/0 and 14/1 the count is 2 and the entries are (2, 0) and (14,
    // 1), so they agree.
    if (count != entries.size()) {
        out.warnings.push_back("the content field 1.003 counts " + std::to_string(count) +
                               " records and lists " + std::to_string(entries.size()));
    }
    return true;
}

// Returns 0 for anything unusable. A number at the start is enough, as from_chars stops at the
// first byte that does not fit. The negated comparison also turns away NaN, and the upper limit
// turns away infinity.
double decimalOf(const Field& field) {
    double value = 0;
    const char* begin = reinterpret_cast<const char*>(field.value);
    const auto parsed = std::from_chars(begin, begin + field.size, value);
    if (parsed.ec != std::errc() || !(value > 0) || value > 1e6) return 0;
    return value;
}

bool readTypeOne(const uint8_t* data, size_t size, std::vector<ContentEntry>& entries,
                 Transaction& out) {
    int type = 0;
    uint64_t length = 0;
    std::string error;
    // When the length was read but the type is not 1, `error` is empty and the message names the
    // missing field instead.
    if (!taggedRecordLength(data, size, type, length, error) || type != 1) {
        out.error = "the Type-1 record is unreadable: " + (error.empty() ? "no 1.001 field" : error);
        return false;
    }
    // This must come before the separator check, which reads data[length - 1], and before the
    // length is narrowed to size_t.
    if (length > size) {
        out.error = "the Type-1 record claims " + std::to_string(length) + " bytes; the file holds " +
                    std::to_string(size);
        return false;
    }
    if (length < 2 || data[length - 1] != kFileSeparator) {
        out.error = "the Type-1 record does not end where its length (" + std::to_string(length) +
                    ") says";
        return false;
    }
    std::vector<Field> fields;
    int repeats = 0;
    if (!splitTaggedFields(data, static_cast<size_t>(length), 1, false, fields, repeats, error)) {
        out.error = "the Type-1 record is unreadable: " + error;
        return false;
    }
    if (const Field* version = findField(fields, 2)) out.version = firstItem(*version).substr(0, 8);
    const Field* content = findField(fields, 3);
    if (content == nullptr) {
        out.error = "the Type-1 record has no content field (1.003)";
        return false;
    }
    // 1.011 in pixels per millimetre; 19.69 is 500 per inch.
    if (const Field* native = findField(fields, 11)) {
        // 19.69 times 25.4 is 500.126, which rounds to 500. An unusable field sets 0 here, while
        // an absent one leaves the transaction's initial value.
        out.nativePpi = std::round(decimalOf(*native) * 25.4);
    }
    Record record;
    record.index = 1;
    record.type = 1;
    record.length = static_cast<size_t>(length);
    // The record is stored before the content field is read, so parseTransaction can still report
    // the Type-1 record when that list is bad.
    out.records.push_back(record);
    return readContent(*content, entries, out);
}

// Finds the record listed as `entry` at `at`; false when the walk cannot go on.
bool readRecord(const uint8_t* data, size_t size, size_t& at, const ContentEntry& entry,
                Transaction& out) {
    const int index = static_cast<int>(out.records.size()) + 1;
    const size_t left = size - at;
    Record record;
    record.index = index;
    record.type = entry.type;
    record.offset = at;
    int taggedType = 0;
    uint64_t length = 0;
    std::string error;
    // The tag is tried even where a binary type is listed, so that a tagged record standing in its
    // place is recognised and stepped over by its own length.
    const bool tagged = taggedRecordLength(data + at, left, taggedType, length, error);
    if (isBinaryType(entry.type) && !(tagged && taggedType != entry.type)) {
        if (left < 4) {
            out.error = recordName(index, entry.type) + " is cut short in its length";
            return false;
        }
        const uint8_t* p = data + at;
        // Widening before the shifts keeps a high first byte from overflowing int. The bytes 0, 0,
        // 4, 18 give 4 * 256 + 18 = 1042.
        length = (uint64_t{p[0]} << 24) | (uint64_t{p[1]} << 16) | (uint64_t{p[2]} << 8) | p[3];
        // Four length bytes and the IDC are the least a binary record holds, and readBinaryRecord
        // reads data[4].
        if (length < 5) {
            out.error = recordName(index, entry.type) + " declares a length of " +
                        std::to_string(length) + " bytes";
            return false;
        }
    } else if (!tagged) {
        out.error = recordName(index, entry.type) + ": " + error;
        return false;
    }
    // Every later access to the record relies on this bound, including the look at its last byte.
    if (length > left) {
        out.error = recordName(index, entry.type) + " claims " + std::to_string(length) +
                    " bytes; only " + std::to_string(left) + " are left in the file";
        return false;
    }
    record.length = static_cast<size_t>(length);
    // Binary records have no closing separator, so only records measured by their tag are checked
    // for one.
    const bool isTagged = tagged && !(isBinaryType(entry.type) && taggedType == entry.type);
    if (isTagged && data[at + record.length - 1] != kFileSeparator) {
        out.error = recordName(index, entry.type) + " does not end where its length (" +
                    std::to_string(length) + ") says";
        return false;
    }
    // The position moves on before the contents are read. A record with bad fields then carries
    // its own error and the walk continues; only a bad length or ending stops it.
    at += record.length;
    // The record is listed under the type found in the file, with an error and the listed type in
    // the message. Its fields are not read.
    if (isTagged && taggedType != entry.type) {
        record.type = taggedType;
        record.error = "the content field 1.003 lists a Type-" + std::to_string(entry.type) +
                       " record here, the file holds a Type-" + std::to_string(taggedType) + " record";
        out.records.push_back(record);
        return true;
    }
    const uint8_t* bytes = data + record.offset;
    if (!isTagged) {
        readBinaryRecord(record, bytes, out.nativePpi);
    } else if (entry.type >= 13 && entry.type <= 15) {
        record.image = true;
        readTaggedImageRecord(record, bytes);
    } else {
        // Not an image for this tool: its IDC alone, for the listing.
        std::vector<Field> fields;
        int repeats = 0;
        // Stops after field 2, so the rest of the record is never split. A failure is dropped, and
        // the IDC then comes from the content field below.
        if (splitTaggedFields(bytes, record.length, entry.type, false, fields, repeats, error, 2)) {
            uint32_t idc = 0;
            if (const Field* field = findField(fields, 2); field && parseDecimal(firstItem(*field), idc)) {
                record.idc = static_cast<int>(idc);
            }
        }
    }
    // The two are compared only when both are known. On a mismatch the record's own IDC stays and
    // the listed one appears only in the warning.
    if (record.idc >= 0 && entry.idc >= 0 && record.idc != entry.idc) {
        record.warnings.push_back("IDC " + std::to_string(record.idc) + " where 1.003 says " +
                                  std::to_string(entry.idc));
    }
    if (record.idc < 0) record.idc = entry.idc;
    out.records.push_back(record);
    return true;
}

}  // namespace

// The strings are literals that callers must not free. They match codes that the tagged reader
// accepts, except "unknown".
const char* compressionName(Compression compression) {
    switch (compression) {
        case Compression::None: return "NONE";
        case Compression::Wsq: return "WSQ20";
        case Compression::JpegBaseline: return "JPEGB";
        case Compression::JpegLossless: return "JPEGL";
        case Compression::Jpeg2000: return "JP2";
        case Compression::Jpeg2000Lossless: return "JP2L";
        case Compression::Png: return "PNG";
        case Compression::Unknown: break;
    }
    return "unknown";
}

bool looksLikeTransaction(const uint8_t* data, size_t size) {
    // The shortest usual start, "1.001:" and one digit, is seven bytes.
    if (data == nullptr || size < 7 || data[0] != '1' || data[1] != '.') return false;
    // Skips the zeros of the field number, so "1.1:", "1.01:" and "1.001:" are all accepted.
    size_t at = 2;
    while (at < size && at < 12 && data[at] == '0') ++at;
    return at + 2 < size && data[at] == '1' && data[at + 1] == ':' && data[at + 2] >= '0' &&
           data[at + 2] <= '9';
}

// `ok` and `error` are independent: a walk that stops midway returns ok with an error and the
// records read until then. Only a transaction without a readable Type-1 record is not ok.
Transaction parseTransaction(const uint8_t* data, size_t size) {
    Transaction out;
    if (!looksLikeTransaction(data, size)) {
        out.error = "not an ANSI/NIST-ITL transaction (no 1.001 field at its start)";
        return out;
    }
    try {
        std::vector<ContentEntry> entries;
        if (!readTypeOne(data, size, entries, out)) {
            out.ok = !out.records.empty();
            return out;
        }
        out.ok = true;
        // The lengths chain the records together: each one starts where the one before it ends, so
        // none can be found without those ahead of it.
        size_t at = out.records.front().length;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (at >= size) {
                // The listed total adds 1 for the Type-1 record, which entries leaves out but
                // out.records includes.
                out.error = "the file ends after record " + std::to_string(out.records.size()) +
                            "; the content field 1.003 lists " + std::to_string(entries.size() + 1);
                return out;
            }
            if (!readRecord(data, size, at, entries[i], out)) return out;
        }
        if (at < size) {
            out.warnings.push_back(std::to_string(size - at) +
                                   " bytes after the last record that 1.003 lists, ignored");
        }
    } catch (const std::bad_alloc&) {
        // `out` lives outside the try block, so the records stored before the failure are still
        // returned.
        out.error = "out of memory";
    }
    return out;
}

// Returns the null character, not '0', when no hand follows from the position, as for the -1 of an
// unused finger position.
char handOfPosition(int type, int position) {
    // Type 15 is settled entirely inside this branch, so its position codes never reach the finger
    // ranges below.
    if (type == 15) {
        switch (position) {
            case 21: case 22: case 25: case 26: case 29: case 31: case 32: case 33: case 37:
            case 81: case 83: case 85:
                return 'R';
            case 23: case 24: case 27: case 28: case 30: case 34: case 35: case 36: case 38:
            case 82: case 84: case 86:
                return 'L';
            default: return 0;
        }
    }
    if ((type >= 3 && type <= 6) || type == 13 || type == 14) {
        if ((position >= 1 && position <= 5) || position == 11 || position == 13) return 'R';
        if ((position >= 6 && position <= 10) || position == 12 || position == 14) return 'L';
    }
    return 0;
}

// Position 20 counts here although handOfPosition gives it no hand; each other position listed has
// one.
bool isDefaultPalmRecord(const Record& record) {
    if (record.type != 15) return false;
    switch (record.position) {
        case 20: case 21: case 23: case 26: case 28: case 83: case 84: return true;
        default: return false;
    }
}

}  // namespace talvik::io::an2k
