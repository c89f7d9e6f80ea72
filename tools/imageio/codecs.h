// Internals of the image-file library: one decoder per format and the pixel
// conversions they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imageio/image_io.h"

namespace talvik::io {
struct ImageClaim;
class ByteSource;
}  // namespace talvik::io

namespace talvik::io::detail {

// A resolution given per metre (PNG, BMP, JPEG 2000) or per centimetre
// (TIFF, JFIF) as pixels per inch, to two decimal places; 0 for none.
double ppiFromPerMetre(double perMetre);
double ppiFromPerCentimetre(double perCentimetre);
// Rounds a resolution given in inches to two decimal places; 0 for a value
// that is not a positive number.
double roundedPpi(double ppi);
// The pixels per metre a writer stores for ppi, rounded to nearest.
uint32_t perMetreFromPpi(double ppi);

// A lossy codestream (JPEG 2000, WSQ) has no size bound in its file's
// length: a few bytes can declare any size. Larger declared images than
// this many pixels for each byte of the file are refused before decoding.
inline constexpr uint64_t kMaxPixelsPerCodedByte = 200;
// And what its decoding holds (the decoder's planes and the grey image) is
// kept to 300 bytes for each byte of the file, 300 MB for any file below a
// megabyte: the tools' promise for the memory of one small file. A print's
// codestream of a megabyte may declare some 33 million pixels (5800 x 5800).
inline constexpr uint64_t kMaxDecodingBytesPerCodedByte = 300;
inline constexpr uint64_t kMinDecodingBytesAllowed = uint64_t{300} << 20;

// False, with the reason, when decoding a codestream of streamBytes that
// declares width x height pixels would hold more than that; decodingBytes
// is what its decoder would hold, the grey image included.
bool checkCodestreamMemory(const char* format, uint64_t width, uint64_t height,
                           uint64_t streamBytes, uint64_t decodingBytes, std::string& error);

// BT.601 luma of one colour pixel whose samples run from 0 to maxval, as an
// 8-bit value: round(255 * (299 R + 587 G + 114 B) / (1000 * maxval)), halves
// up. With maxval 255 this is (299 R + 587 G + 114 B + 500) / 1000.
inline uint8_t lumaOf(uint32_t r, uint32_t g, uint32_t b, uint32_t maxval) {
    const uint64_t weighted = uint64_t{299} * r + uint64_t{587} * g + uint64_t{114} * b;
    const uint64_t scale = uint64_t{1000} * maxval;
    return static_cast<uint8_t>((weighted * 255 + scale / 2) / scale);
}

inline uint8_t luma8(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// A sample from 0 to maxval as 8 bits: round(v * 255 / maxval), halves down
// for odd maxval (for 16 bits: (v * 255 + 32767) / 65535).
inline uint8_t scaleSample(uint32_t v, uint32_t maxval) {
    return static_cast<uint8_t>((uint64_t{v} * 255 + maxval / 2) / maxval);
}

// Appends one step to a comma-separated conversion text.
void addConversion(std::string& text, const std::string& step);

// False, with the reason, for an image without pixels or beyond
// kMaxImageSide / limits.maxPixels.
bool checkImageSize(uint64_t width, uint64_t height, const ReadLimits& limits, std::string& error);

// False with "no image to write" for an image without pixels, or whose
// pixels do not fill it: what every grey writer checks first.
bool checkImageToWrite(const GreyImage& image, std::string& error);

// Allocates the grey image; false with "out of memory" when that fails.
bool allocateGrey(GreyImage& image, int width, int height, std::string& error);

// Each decoder expects data that starts with its format's signature.
ReadResult decodePng(const uint8_t* data, size_t size, const ReadLimits& limits);
ReadResult decodeJpeg(const uint8_t* data, size_t size, const ReadLimits& limits);
ReadResult decodeTiff(const uint8_t* data, size_t size, const ReadLimits& limits);
// With `owner` the bytes of data (owner's own), an eight-bit PGM with maxval
// 255 takes owner's block as its pixels instead of a copy.
ReadResult decodePnm(const uint8_t* data, size_t size, const ReadLimits& limits,
                     std::vector<uint8_t>* owner = nullptr);
ReadResult decodeBmp(const uint8_t* data, size_t size, const ReadLimits& limits);
// The information header sizes of the BMP kinds read (OS/2 core and 2.x,
// the Windows headers from 40 to 124 bytes).
bool isBmpHeaderSize(uint32_t size);
// JP2 files and bare codestreams; a refusal by name without OpenJPEG.
ReadResult decodeJp2(const uint8_t* data, size_t size, const ReadLimits& limits);

// The header claims of each format (image_claim.h), from the first bytes in
// head and the whole file through source.
void claimPng(const ByteSource& source, const uint8_t* head, size_t length, ImageClaim& claim);
void claimJpeg(const ByteSource& source, const uint8_t* head, size_t length, ImageClaim& claim);
void claimTiff(const ByteSource& source, const uint8_t* head, size_t length, ImageClaim& claim);
void claimPnm(const ByteSource& source, const uint8_t* head, size_t length, ImageClaim& claim);
void claimBmp(const ByteSource& source, const uint8_t* head, size_t length, ImageClaim& claim);
void claimJp2(const ByteSource& source, const uint8_t* head, size_t length, ImageClaim& claim);
void claimWsq(const ByteSource& source, const uint8_t* head, size_t length, ImageClaim& claim);

// A grey (channels 1) or RGB (3) PNG whose rows are coded with Huffman
// codes alone, grey rows after the "sub" filter.
bool writePngHuffman(const std::string& path, const uint8_t* pixels, int width, int height,
                     int channels, std::string& error, const Resolution& resolution);

// A colour PNG of rows laid out as the format's unfiltered stream: each
// row its filter byte 0, then 3 bytes a pixel.
bool writeRgbPngLines(const std::string& path, const uint8_t* lines, int width, int height,
                      int threads, std::string& error, const Resolution& resolution);

// "cannot create: <reason>" from errno.
std::string systemError(const char* what, int errorNumber);

}  // namespace talvik::io::detail
