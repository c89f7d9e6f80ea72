// Writing transactions in the traditional encoding: the records as bytes,
// each tagged record's length field (.001) counting the record itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talvik::io::an2k {

struct WrittenField {
    int number = 0;     // the N of T.N; .001 is added by the writer
    std::string value;  // raw bytes: separators and binary data as they are
};

// A tagged record of type `type` holding `fields` in the order given, with
// its length field first.
std::string taggedRecord(int type, const std::vector<WrittenField>& fields);

// The Type-1 record listing `content` (type and IDC of each later record),
// version 0400, with 1.011 and 1.012 at 19.69 pixels per millimetre.
std::string typeOneRecord(const std::vector<std::pair<int, int>>& content);

// A binary Type-4 record: the 18-byte header, then the image bytes.
std::string typeFourRecord(int idc, int impression, int position, int width, int height,
                           int compressionByte, const std::string& image);

// The fields of a Type-15 palm record at 500 pixels per inch (or `ppi`):
// IDC, impression, source, date, size, scale, compression code, bits and
// position, then the image (.999).
std::vector<WrittenField> palmRecordFields(int idc, int impression, int position, int width,
                                           int height, const std::string& compressionCode,
                                           const std::string& image, int ppi = 500);

}  // namespace talvik::io::an2k
