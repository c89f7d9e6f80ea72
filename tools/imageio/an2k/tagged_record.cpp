// Tagged records: their fields and the image fields of Types 13, 14 and 15.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "imageio/an2k/record_parsers.h"

namespace talvik::io::an2k::detail {

namespace {

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Up to nine digits at data; their count, 0 when there are none or too many.
size_t readDigits(const uint8_t* data, size_t size, int& value) {
    size_t count = 0;
    uint32_t number = 0;
    while (count < size && isDigit(data[count])) {
        // A tenth digit fails the whole number instead of cutting it short. Nine digits reach at
        // most 999999999, which fits both uint32_t and int, so neither the sum nor the cast below
        // can overflow. The value stays unwritten on this path.
        if (count == 9) return 0;
        number = number * 10 + static_cast<uint32_t>(data[count] - '0');
        ++count;
    }
    value = static_cast<int>(number);
    return count;
}

// Where the value starting at `from` ends: the next group separator, or the
// record's final separator.
size_t valueEnd(const uint8_t* data, size_t from, size_t last) {
    // The tag in front was parsed inside the same limit, so `from` is at most `last` and the
    // length cannot wrap. An empty value right before the final separator searches zero bytes and
    // ends at `last`.
    const void* found = std::memchr(data + from, kGroupSeparator, last - from);
    return found ? static_cast<size_t>(static_cast<const uint8_t*>(found) - data) : last;
}

// Rounded to two decimal places, as the image readers give resolutions.
double perInch(int units, int scale) {
    // A scale or unit that gives no density yields 0, which stands for an unknown resolution.
    if (scale <= 0) return 0;
    if (units == 1) return scale;
    // The product counts hundredths of a pixel per inch, since a centimetre is 1/2.54 inch: 197
    // per centimetre gives 50038 and then 500.38.
    if (units == 2) return std::round(scale * 254.0) / 100.0;
    return 0;
}

Compression compressionFromCode(const std::string& code) {
    std::string upper = code;
    // Letter case is folded for ASCII only, so the result does not depend on the locale.
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // Some writers drop the version from WSQ20.
    if (upper == "NONE") return Compression::None;
    if (upper == "WSQ20" || upper == "WSQ") return Compression::Wsq;
    if (upper == "JPEGB") return Compression::JpegBaseline;
    if (upper == "JPEGL") return Compression::JpegLossless;
    if (upper == "JP2") return Compression::Jpeg2000;
    if (upper == "JP2L") return Compression::Jpeg2000Lossless;
    if (upper == "PNG") return Compression::Png;
    return Compression::Unknown;
}

// A numeric field's first item; false (value untouched) when absent or not
// a number, with a warning for the latter.
bool numericField(Record& record, const std::vector<Field>& fields, int number, int& value) {
    const Field* field = findField(fields, number);
    if (field == nullptr) return false;
    uint32_t parsed = 0;
    const std::string text = firstItem(*field);
    // Signs, spaces, an empty item and more than nine digits all fail here. The warning quotes at
    // most 20 characters, so a damaged field cannot flood the listing.
    if (!parseDecimal(text, parsed)) {
        record.warnings.push_back("field " + std::to_string(record.type) + "." +
                                  std::to_string(number) + " is not a number ('" +
                                  text.substr(0, 20) + "')");
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

}  // namespace

// Works on "15.999:" as two type digits, a dot, three number digits and a colon at index 6, so 7
// is returned. The outputs may already be written when the result is 0, so callers must test the
// result before they use type or number.
size_t parseTag(const uint8_t* data, size_t size, int& type, int& number) {
    const size_t typeDigits = readDigits(data, size, type);
    if (typeDigits == 0 || typeDigits >= size || data[typeDigits] != '.') return 0;
    // The check above leaves typeDigits below size, which keeps this subtraction from wrapping.
    const size_t numberDigits = readDigits(data + typeDigits + 1, size - typeDigits - 1, number);
    const size_t colon = typeDigits + 1 + numberDigits;
    if (numberDigits == 0 || colon >= size || data[colon] != ':') return 0;
    return colon + 1;
}

bool parseDecimal(const uint8_t* text, size_t size, uint32_t& value) {
    // The limit of nine digits also lets callers cast the result to int without loss. On failure
    // the caller's value is left as it was.
    if (size == 0 || size > 9) return false;
    uint32_t number = 0;
    for (size_t i = 0; i < size; ++i) {
        if (!isDigit(text[i])) return false;
        number = number * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    value = number;
    return true;
}

bool parseDecimal(const std::string& text, uint32_t& value) {
    return parseDecimal(reinterpret_cast<const uint8_t*>(text.data()), text.size(), value);
}

bool taggedRecordLength(const uint8_t* data, size_t size, int& type, uint64_t& length,
                        std::string& error) {
    int number = 0;
    // The longest tag parseTag accepts has nine digits, a dot, nine digits and a colon, 20 bytes
    // in all, so a window of 24 never cuts one off.
    const size_t tag = parseTag(data, std::min<size_t>(size, 24), type, number);
    if (tag == 0 || number != 1) {
        error = "no length field (T.001) where a tagged record starts";
        return false;
    }
    size_t digits = 0;
    uint64_t value = 0;
    while (tag + digits < size && isDigit(data[tag + digits])) {
        // Twelve digits are far beyond any file read; more is damage.
        if (digits == 12) {
            error = "the length field " + std::to_string(type) + ".001 is too long";
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(data[tag + digits] - '0');
        ++digits;
    }
    // The digits must run right up to a group separator. The bounds test comes first, so a buffer
    // that ends within the number is refused without reading past it.
    if (digits == 0 || tag + digits >= size || data[tag + digits] != kGroupSeparator) {
        error = "the length field " + std::to_string(type) + ".001 is not a number";
        return false;
    }
    // The length counts its own field and the separator after it.
    if (value <= tag + digits) {
        error = "the length field " + std::to_string(type) + ".001 says " + std::to_string(value) +
                " bytes, fewer than the field itself";
        return false;
    }
    // The length is not compared with size here; readTypeOne and readRecord do that before they
    // touch the record's end.
    length = value;
    return true;
}

bool splitTaggedFields(const uint8_t* data, size_t length, int type, bool imageField,
                       std::vector<Field>& fields, int& imageRepeats, std::string& error,
                       int stopAfter) {
    fields.clear();
    imageRepeats = 0;
    // Where each field number is in `fields`: a record of a million short
    // fields is split in a million steps, not a million squared.
    std::unordered_map<int, size_t> places;
    // A length of 0 would wrap. Lengths from taggedRecordLength are larger than their own first
    // field, so they cannot be 0.
    const size_t last = length - 1;  // the file separator
    size_t at = 0;
    while (at < last) {
        int fieldType = 0;
        int number = 0;
        const size_t tag = parseTag(data + at, last - at, fieldType, number);
        if (tag == 0) {
            error = "unreadable field tag at byte " + std::to_string(at) + " of the record";
            return false;
        }
        if (fieldType != type) {
            error = "field " + std::to_string(fieldType) + "." + std::to_string(number) +
                    " inside a Type-" + std::to_string(type) + " record";
            return false;
        }
        const size_t from = at + tag;
        size_t end = valueEnd(data, from, last);
        // Image bytes may happen to equal the group separator, so a separator alone does not end
        // field 999. It counts only when a tag of the same type and number follows directly;
        // otherwise the value runs to `last`. Testing end < last first keeps the sizes below from
        // wrapping.
        if (imageField && number == 999 && end < last) {
            int nextType = 0;
            int nextNumber = 0;
            const bool repeated =
                parseTag(data + end + 1, last - end - 1, nextType, nextNumber) != 0 &&
                nextType == type && nextNumber == 999;
            if (!repeated) end = last;
        }
        Field field;
        field.number = number;
        field.value = data + from;
        field.size = end - from;
        // The size before the push is the index a new field will get. For a number seen before,
        // emplace changes nothing and returns the existing index, so the later value takes over
        // the earlier one's place.
        const auto [place, added] = places.emplace(number, fields.size());
        if (added) {
            fields.push_back(field);
        } else {
            if (number == 999) ++imageRepeats;
            fields[place->second] = field;
        }
        // Steps over the separator. A value that ran to `last` puts `at` beyond it, which ends the
        // loop.
        at = end + 1;
        // Damage after this field goes unnoticed, which suits a caller that wants one early field
        // only.
        if (number == stopAfter) break;
    }
    return true;
}

// Splitting keeps one entry per number, so the first match is the only one. The pointer refers
// into the vector and lasts only while that is unchanged.
const Field* findField(const std::vector<Field>& fields, int number) {
    for (const Field& field : fields) {
        if (field.number == number) return &field;
    }
    return nullptr;
}

std::string firstItem(const Field& field) {
    size_t end = 0;
    while (end < field.size && field.value[end] != kRecordSeparator &&
           field.value[end] != kUnitSeparator) {
        ++end;
    }
    return std::string(reinterpret_cast<const char*>(field.value), end);
}

void readTaggedImageRecord(Record& record, const uint8_t* data) {
    std::vector<Field> fields;
    int imageRepeats = 0;
    std::string error;
    if (!splitTaggedFields(data, record.length, record.type, true, fields, imageRepeats, error)) {
        record.error = error;
        return;
    }
    if (imageRepeats > 0) {
        record.warnings.push_back("field " + std::to_string(record.type) + ".999 written " +
                                  std::to_string(imageRepeats + 1) +
                                  " times; the last holds the image");
    }
    // The results are ignored on purpose: an absent or unreadable field leaves the record's
    // earlier value in place, and the latter adds a warning.
    numericField(record, fields, 2, record.idc);
    numericField(record, fields, 3, record.impression);
    numericField(record, fields, 6, record.width);
    numericField(record, fields, 7, record.height);
    numericField(record, fields, 8, record.scaleUnits);
    numericField(record, fields, 9, record.scaleX);
    numericField(record, fields, 10, record.scaleY);
    numericField(record, fields, 12, record.bitsPerPixel);
    numericField(record, fields, 13, record.position);
    record.ppiX = perInch(record.scaleUnits, record.scaleX);
    record.ppiY = perInch(record.scaleUnits, record.scaleY);
    if (const Field* code = findField(fields, 11)) {
        record.compressionCode = firstItem(*code).substr(0, 16);
        record.compression = compressionFromCode(record.compressionCode);
    } else {
        // Reading goes on after this error, so the image bytes are still attached. The check below
        // keeps this first error when the image is missing too.
        record.error = "no compression field (" + std::to_string(record.type) + ".011)";
    }
    const Field* image = findField(fields, 999);
    if (image == nullptr || image->size == 0) {
        if (record.error.empty()) {
            record.error = "no image data (field " + std::to_string(record.type) + ".999)";
        }
        return;
    }
    // The record points into the caller's buffer and copies nothing, so that buffer must outlive
    // it.
    record.data = image->value;
    record.dataSize = image->size;
}

}  // namespace talvik::io::an2k::detail
