// Internals of the transaction reader: the separators of the traditional
// encoding, the tagged fields and the readers of each kind of record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imageio/an2k/transaction.h"

namespace talvik::io::an2k::detail {

// Information separators: file (ends a record), group (ends a field),
// record (between subfields) and unit (between items).
inline constexpr uint8_t kFileSeparator = 0x1C;
inline constexpr uint8_t kGroupSeparator = 0x1D;
inline constexpr uint8_t kRecordSeparator = 0x1E;
inline constexpr uint8_t kUnitSeparator = 0x1F;

// The value of one tagged field, a view into the record.
struct Field {
    int number = 0;  // the N of T.N
    const uint8_t* value = nullptr;
    size_t size = 0;
};

// Reads the tag "T.N:" at the start of data: the record type T and the
// field number N, written with any number of digits (1.01 and 1.001 are
// the same tag). Returns the tag's length with its colon, 0 when the bytes
// are no tag.
size_t parseTag(const uint8_t* data, size_t size, int& type, int& number);

// A decimal number of at most nine digits, the whole text; false otherwise.
bool parseDecimal(const uint8_t* text, size_t size, uint32_t& value);
bool parseDecimal(const std::string& text, uint32_t& value);

// The type and declared length of the tagged record starting at data (its
// first field, T.001). False with a reason when there is no such field.
bool taggedRecordLength(const uint8_t* data, size_t size, int& type, uint64_t& length,
                        std::string& error);

// Splits a tagged record of exactly `length` bytes (its file separator
// last) into its fields. With imageField set, field .999 holds binary data
// and runs to the record's end, unless the same tag follows it at its next
// group separator (a repeated field: the last one holds the image). A later
// field of the same number replaces an earlier one; `repeats` counts such
// replacements of the image field. With stopAfter, the split ends after
// the first field of that number. False with a reason when a field's tag
// is not of this record's type or cannot be read.
bool splitTaggedFields(const uint8_t* data, size_t length, int type, bool imageField,
                       std::vector<Field>& fields, int& imageRepeats, std::string& error,
                       int stopAfter = 0);

// The field of that number, or nullptr.
const Field* findField(const std::vector<Field>& fields, int number);
// The field's text up to its first subfield or item separator.
std::string firstItem(const Field& field);

// The image fields of a Type-13, -14 or -15 record.
void readTaggedImageRecord(Record& record, const uint8_t* data);

// A binary record of Types 3 to 8. nativePpi is the Type-1 record's 1.011,
// which the binary image records' scanning resolution byte refers to.
void readBinaryRecord(Record& record, const uint8_t* data, double nativePpi);

}  // namespace talvik::io::an2k::detail
