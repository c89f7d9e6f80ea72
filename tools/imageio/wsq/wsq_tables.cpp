/*
 * Turns the bytes ahead of a WSQ stream's coded blocks into filters, quantisation bins, Huffman
 * tables and frame values. readMarker takes the two bytes that name a segment and leaves the
 * reader on its length field, where readTableSegment or readFrame carries on. The segment readers
 * share the caller's ByteReader, so each must end exactly where the next marker begins. A failure
 * returns false with a text in error, and the reader stays where it stopped. nistcomPpi stands
 * apart: it searches the text of a comment the caller already holds.
 */
#include "imageio/wsq/wsq_tables.h"

#include <cstring>

namespace talvik::io::wsq {

// A read that fails moves nothing and leaves value as it was; the wider reads and skip keep the
// same rule.
bool ByteReader::u8(uint8_t& value) {
    if (at_ == end_) return false;
    value = *at_++;
    return true;
}

bool ByteReader::u16(uint16_t& value) {
    if (remaining() < 2) return false;
    value = static_cast<uint16_t>((at_[0] << 8) | at_[1]);
    at_ += 2;
    return true;
}

bool ByteReader::u32(uint32_t& value) {
    if (remaining() < 4) return false;
    // Each byte is widened before its shift, because a byte promotes to a signed int and 0x80 <<
    // 24 would not fit there.
    value = (uint32_t{at_[0]} << 24) | (uint32_t{at_[1]} << 16) | (uint32_t{at_[2]} << 8) | at_[3];
    at_ += 4;
    return true;
}

bool ByteReader::skip(size_t count) {
    // Comparing with what is left, not with a moved pointer, keeps a huge count from forming an
    // address past the end.
    if (remaining() < count) return false;
    at_ += count;
    return true;
}

namespace {

const char* const kTruncated = "truncated WSQ data";

// A value written as an integer and a count of decimal places. Each place is
// one division by ten in double, rounded back to float, as the reference
// decoder does: the filters and bins must be the same floats to give the
// same pixels.
float scaled(uint32_t integer, uint8_t places) {
    // The conversion already rounds integers above 2^24. With 12345 and 2 places the loop gives
    // 1234.5, then 123.45; 0 places leave the integer as it is.
    float value = static_cast<float>(integer);
    for (; places > 0; --places) value = static_cast<float>(static_cast<double>(value) / 10.0);
    return value;
}

// The places byte comes before the integer: 02 04 D2 is 1234 with two places, so 12.34.
bool readScaled16(ByteReader& in, float& value) {
    uint8_t places = 0;
    uint16_t integer = 0;
    if (!in.u8(places) || !in.u16(integer)) return false;
    value = scaled(integer, places);
    return true;
}

// The table gives half of each symmetric analysis filter, from its centre
// out. The synthesis low-pass filter is the analysis high-pass one with
// alternating signs, and the synthesis high-pass the analysis low-pass.
bool readTransform(ByteReader& in, Transform& transform, std::string& error) {
    uint16_t length = 0;
    uint8_t highSize = 0;
    uint8_t lowSize = 0;
    if (!in.u16(length) || !in.u8(highSize) || !in.u8(lowSize)) {
        error = kTruncated;
        return false;
    }
    // Even lengths (antisymmetric filters) are allowed by the format but not
    // used by its encoders; they are not decoded here.
    if (highSize % 2 == 0 || lowSize % 2 == 0) {
        error = "unsupported WSQ transform (filters of even length)";
        return false;
    }
    // Cleared only once both sizes are accepted, so a refused header keeps the earlier filters.
    // From here on a truncated table leaves defined false. A size is one byte, at most 255, which
    // is what the filter arrays hold.
    transform = Transform{};
    transform.highSize = highSize;
    transform.lowSize = lowSize;
    for (int pass = 0; pass < 2; ++pass) {
        const int size = pass == 0 ? highSize : lowSize;
        float* filter = pass == 0 ? transform.high.data() : transform.low.data();
        // An odd size has one middle element. Size 9 gives centre 4, and the five values read for
        // k = 0 to 4 fill index 4, then 5 and 3, 6 and 2, 7 and 1, 8 and 0.
        const int centre = (size + 1) / 2 - 1;
        for (int k = 0; k <= centre; ++k) {
            uint8_t sign = 0;
            uint8_t places = 0;
            uint32_t integer = 0;
            if (!in.u8(sign) || !in.u8(places) || !in.u32(integer)) {
                error = kTruncated;
                return false;
            }
            float value = scaled(integer, places);
            if (sign != 0) value = -value;
            // The sign alternates with the distance from the centre, in both passes: a stored 0.4
            // at k = 1 becomes -0.4 on either side.
            if (k % 2 == 1) value = -value;
            filter[centre + k] = value;
            filter[centre - k] = value;
        }
    }
    transform.defined = true;
    return true;
}

bool readQuantization(ByteReader& in, Quantization& quantization, std::string& error) {
    uint16_t length = 0;
    if (!in.u16(length) || !readScaled16(in, quantization.binCenter)) {
        error = kTruncated;
        return false;
    }
    // All 64 pairs are in the segment, bin before zero bin at three bytes each, so 384 bytes are
    // read here even though the last four subbands are never coded.
    for (int band = 0; band < kSubbands; ++band) {
        if (!readScaled16(in, quantization.bin[band]) || !readScaled16(in, quantization.zeroBin[band])) {
            error = kTruncated;
            return false;
        }
    }
    quantization.defined = true;
    return true;
}

// One segment holds one table or several; only its first may replace a
// table defined before.
bool readHuffman(ByteReader& in, std::array<HuffmanTableData, kHuffmanTables>& tables, std::string& error) {
    uint16_t length = 0;
    if (!in.u16(length)) {
        error = kTruncated;
        return false;
    }
    // The length counts its own two bytes. Testing for less than 2 first keeps the subtraction
    // from going negative before the cast.
    if (length < 2 || in.remaining() < static_cast<size_t>(length - 2)) {
        error = length < 2 ? "bad WSQ Huffman table" : kTruncated;
        return false;
    }
    // A reader of its own confines the tables to this segment. It must be made before the skip,
    // which moves the outer reader on to the next marker.
    ByteReader segment(in.position(), length - 2);
    in.skip(length - 2);
    bool first = true;
    // The body runs at least once, so a segment of length 2, with no table in it, is refused at
    // the missing id.
    do {
        uint8_t id = 0;
        HuffmanTableData table;
        if (!segment.u8(id) || segment.remaining() < 16) {
            error = "bad WSQ Huffman table";
            return false;
        }
        for (uint8_t& count : table.counts) {
            segment.u8(count);
            // Sixteen counts of at most 255 add up to 4080 at most, so the sum fits; it is held
            // against the array and the segment before anything is copied.
            table.valueCount += count;
        }
        // The id is tested first because tables[id] is indexed in the same condition. A repeated
        // id within one segment fails too, as the earlier copy is already defined.
        if (id >= kHuffmanTables || table.valueCount > kMaxHuffmanValues + 1 ||
            segment.remaining() < static_cast<size_t>(table.valueCount) || (!first && tables[id].defined)) {
            error = "bad WSQ Huffman table";
            return false;
        }
        std::memcpy(table.values.data(), segment.position(), static_cast<size_t>(table.valueCount));
        segment.skip(static_cast<size_t>(table.valueCount));
        table.defined = true;
        tables[id] = table;
        first = false;
    } while (segment.remaining() > 0);
    return true;
}

// The length includes itself, so 10 skips 8 bytes and 2 skips none.
bool skipSegment(ByteReader& in, std::string& error) {
    uint16_t length = 0;
    if (!in.u16(length) || length < 2 || !in.skip(length - 2u)) {
        error = kTruncated;
        return false;
    }
    return true;
}

}  // namespace

// The marker is consumed even when it is refused, and its value is then left in marker.
bool readMarker(ByteReader& in, uint16_t accepted, uint16_t& marker, std::string& error) {
    if (!in.u16(marker)) {
        error = kTruncated;
        return false;
    }
    if (marker == accepted || marker == kDtt || marker == kDqt || marker == kDht || marker == kCom)
        return true;
    error = accepted == kSof ? "bad WSQ marker before the frame header" : "bad WSQ marker before a block";
    return false;
}

// A comment's text is passed over unread here, and kSof or kSob, which readMarker may accept, end
// in the default case.
bool readTableSegment(uint16_t marker, ByteReader& in, Tables& tables, std::string& error) {
    switch (marker) {
        case kDtt:
            return readTransform(in, tables.transform, error);
        case kDqt:
            return readQuantization(in, tables.quantization, error);
        case kDht:
            return readHuffman(in, tables.huffman, error);
        case kCom:
            return skipSegment(in, error);
        default:
            error = "bad WSQ marker";
            return false;
    }
}

bool readFrame(ByteReader& in, Frame& frame, std::string& error) {
    uint16_t length = 0;
    uint8_t black = 0;
    uint8_t white = 0;
    uint16_t height = 0;
    uint16_t width = 0;
    uint8_t encoder = 0;
    uint16_t software = 0;
    // Height precedes width in the segment. The length, black, white, encoder and software fields
    // are read just to move the reader past them.
    if (!in.u16(length) || !in.u8(black) || !in.u8(white) || !in.u16(height) || !in.u16(width) ||
        !readScaled16(in, frame.shift) || !readScaled16(in, frame.scale) || !in.u8(encoder) ||
        !in.u16(software)) {
        error = kTruncated;
        return false;
    }
    frame.width = width;
    frame.height = height;
    return true;
}

int nistcomPpi(const uint8_t* text, size_t size) {
    static constexpr char kHeader[] = "NIST_COM";
    if (size < sizeof kHeader - 1 || std::memcmp(text, kHeader, sizeof kHeader - 1) != 0) return -1;
    // The comment ends at its segment or at a NUL, as a C string would.
    const void* nul = std::memchr(text, 0, size);
    if (nul != nullptr) size = static_cast<size_t>(static_cast<const uint8_t*>(nul) - text);
    int ppi = -1;
    size_t at = 0;
    // Each round takes one name and value pair. The first line passes through as well, as a pair
    // named NIST_COM, and "PPI 500" yields 500.
    while (at < size) {
        const size_t nameStart = at;
        while (at < size && text[at] != ' ' && text[at] != '\t') ++at;
        const size_t nameEnd = at;
        while (at < size && (text[at] == ' ' || text[at] == '\t')) ++at;
        const size_t valueStart = at;
        while (at < size && text[at] != '\n') ++at;
        const size_t valueEnd = at;
        while (at < size && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
        if (nameEnd - nameStart == 3 && std::memcmp(text + nameStart, "PPI", 3) == 0) {
            // As atoi: optional spaces and sign, then digits; a later PPI
            // line replaces an earlier one.
            size_t v = valueStart;
            while (v < valueEnd && (text[v] == ' ' || text[v] == '\t' || text[v] == '\r')) ++v;
            bool negative = false;
            if (v < valueEnd && (text[v] == '+' || text[v] == '-')) negative = text[v++] == '-';
            long long number = 0;
            while (v < valueEnd && text[v] >= '0' && text[v] <= '9' && number < 1000000000)
                number = number * 10 + (text[v++] - '0');
            // A PPI line with an empty value gives -1 and also cancels an earlier one, while a
            // value without digits gives 0.
            ppi = valueEnd == valueStart ? -1 : static_cast<int>(negative ? -number : number);
        }
    }
    return ppi;
}

}  // namespace talvik::io::wsq
