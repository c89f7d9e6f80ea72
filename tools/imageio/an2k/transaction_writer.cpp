// Transactions as bytes, for talvik synth and the tests.
#include "imageio/an2k/transaction_writer.h"

namespace talvik::io::an2k {

namespace {

// A tagged record uses the four at different depths: the group separator before each field after
// the length, the file separator once at the end, and record and unit separators inside a value,
// as in the content list of typeOneRecord.
constexpr char kFileSeparator = '\x1c';
constexpr char kGroupSeparator = '\x1d';
constexpr char kRecordSeparator = '\x1e';
constexpr char kUnitSeparator = '\x1f';

// Pads the field number to three digits and leaves the type as it is: tag(15, 2) gives "15.002:".
std::string tag(int type, int number) {
    std::string text = std::to_string(number);
    while (text.size() < 3) text.insert(text.begin(), '0');
    return std::to_string(type) + "." + text + ":";
}

// An IDC as two digits at least.
std::string twoDigits(int value) {
    std::string text = std::to_string(value);
    if (text.size() < 2) text.insert(text.begin(), '0');
    return text;
}

}  // namespace

std::string taggedRecord(int type, const std::vector<WrittenField>& fields) {
    std::string rest;
    for (const WrittenField& field : fields) {
        rest += kGroupSeparator;
        rest += tag(type, field.number);
        rest += field.value;
    }
    // The end mark is added before the length is taken, because the length covers it too.
    rest += kFileSeparator;
    // The length counts its own digits: grow it until it holds.
    const std::string head = tag(type, 1);
    // The first guess leaves out the digits of the length. With a 7-byte head and 91 bytes after
    // it, the guess is 98; the loop moves to 100, which needs a third digit, then to 101, which
    // holds.
    size_t length = head.size() + rest.size();
    while (head.size() + std::to_string(length).size() + rest.size() != length) {
        length = head.size() + std::to_string(length).size() + rest.size();
    }
    return head + std::to_string(length) + rest;
}

// The content field opens with 1 and the count of later records, then gives a pair for each: one
// Type-15 record with IDC 1 becomes 1, 1, 15, 01 with separators between.
std::string typeOneRecord(const std::vector<std::pair<int, int>>& content) {
    std::string list = "1";
    list += kUnitSeparator;
    list += std::to_string(content.size());
    for (const auto& [type, idc] : content) {
        list += kRecordSeparator;
        list += std::to_string(type);
        list += kUnitSeparator;
        list += twoDigits(idc);
    }
    return taggedRecord(1, {{2, "0400"},
                            {3, list},
                            {4, "TLV"},
                            {5, "20270101"},
                            {7, "TALVIK000"},
                            {8, "TALVIK000"},
                            {9, "talvik synth"},
                            {11, "19.69"},
                            {12, "19.69"}});
}

std::string typeFourRecord(int idc, int impression, int position, int width, int height,
                           int compressionByte, const std::string& image) {
    const size_t length = 18 + image.size();
    std::string record(18, '\0');
    // The length goes in most significant byte first and counts the header: 100 image bytes give
    // 118, stored as 00 00 00 76.
    for (int i = 0; i < 4; ++i) record[i] = static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
    record[4] = static_cast<char>(idc);
    record[5] = static_cast<char>(impression);
    record[6] = static_cast<char>(position);
    // The five bytes after the position are filled with 0xFF, which marks them as holding no
    // further finger position.
    for (int i = 7; i < 12; ++i) record[i] = '\xff';
    record[12] = 0;
    record[13] = static_cast<char>((width >> 8) & 0xFF);
    // Sizes have two bytes each, high byte first, so they must lie within 0 to 65535; 500 is
    // stored as 01 F4.
    record[14] = static_cast<char>(width & 0xFF);
    record[15] = static_cast<char>((height >> 8) & 0xFF);
    record[16] = static_cast<char>(height & 0xFF);
    record[17] = static_cast<char>(compressionByte);
    return record + image;
}

std::vector<WrittenField> palmRecordFields(int idc, int impression, int position, int width,
                                           int height, const std::string& compressionCode,
                                           const std::string& image, int ppi) {
    // The image must stay last: its raw bytes may equal a separator, so its end follows from the
    // record's length and not from a search. taggedRecord adds .001 in front.
    return {{2, twoDigits(idc)},
            {3, std::to_string(impression)},
            {4, "TALVIK000"},
            {5, "20270101"},
            {6, std::to_string(width)},
            {7, std::to_string(height)},
            {8, "1"},
            {9, std::to_string(ppi)},
            {10, std::to_string(ppi)},
            {11, compressionCode},
            {12, "8"},
            {13, std::to_string(position)},
            {999, image}};
}

}  // namespace talvik::io::an2k
