// The marker segments of a WSQ file (the FBI's WSQ Gray-scale Fingerprint
// Image Compression Specification): the transform, quantisation and
// Huffman tables, the frame header and the comments, read as the segments
// before the Huffman-coded blocks give them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace talvik::io::wsq {

enum Marker : uint16_t {
    kSoi = 0xFFA0,  // start of image
    kEoi = 0xFFA1,  // end of image
    kSof = 0xFFA2,  // frame header
    kSob = 0xFFA3,  // start of a Huffman-coded block
    kDtt = 0xFFA4,  // transform table (the filters)
    kDqt = 0xFFA5,  // quantisation table
    kDht = 0xFFA6,  // Huffman tables
    kDrt = 0xFFA7,  // restart interval (not used by the format's encoders)
    kCom = 0xFFA8,  // comment
};

inline constexpr int kSubbands = 64;       // quantisation bins in the table
inline constexpr int kCodedSubbands = 60;  // the last four are never coded
inline constexpr int kHuffmanTables = 8;
inline constexpr int kMaxHuffmanValues = 256;

// Big-endian reads from a block of bytes; every read fails past its end.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
    bool u8(uint8_t& value);
    bool u16(uint16_t& value);
    bool u32(uint32_t& value);
    bool skip(size_t count);
    const uint8_t* position() const { return at_; }
    size_t remaining() const { return static_cast<size_t>(end_ - at_); }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

// The synthesis filters, derived from the analysis filters the table gives.
struct Transform {
    bool defined = false;
    int lowSize = 0;
    int highSize = 0;
    std::array<float, 255> low{};
    std::array<float, 255> high{};
};

struct Quantization {
    bool defined = false;
    float binCenter = 0.0f;
    std::array<float, kSubbands> bin{};      // Q: 0 for a subband not coded
    std::array<float, kSubbands> zeroBin{};  // Z
};

struct HuffmanTableData {
    bool defined = false;
    std::array<uint8_t, 16> counts{};  // codes of each length, 1 to 16 bits
    std::array<uint8_t, kMaxHuffmanValues + 1> values{};
    int valueCount = 0;
};

struct Frame {
    int width = 0;
    int height = 0;
    float shift = 0.0f;  // M: the mean the encoder took out
    float scale = 0.0f;  // R: its scale
};

struct Tables {
    Transform transform;
    Quantization quantization;
    std::array<HuffmanTableData, kHuffmanTables> huffman;
};

// The next marker, which must be one of the table markers, a comment or
// `accepted` (kSof or kSob).
bool readMarker(ByteReader& in, uint16_t accepted, uint16_t& marker, std::string& error);

// One table or comment segment after its marker.
bool readTableSegment(uint16_t marker, ByteReader& in, Tables& tables, std::string& error);

// The frame header after its marker.
bool readFrame(ByteReader& in, Frame& frame, std::string& error);

// The PPI of a comment that is a NISTCOM (a text starting "NIST_COM", one
// "NAME value" pair a line), -1 when the comment is not one or gives none.
int nistcomPpi(const uint8_t* text, size_t size);

}  // namespace talvik::io::wsq
