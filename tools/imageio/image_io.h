// Image files for the tools: the formats of the codec table (codec_table.h)
// in, 8-bit grey out. The segmentation library itself reads no files; this
// library is what the command-line tool puts in front of it.
//
// Every reader takes the format from the file's first bytes, never from its
// name, converts whatever it finds to 8-bit grey and says what it converted.
// A bad file gives ok = false and a one-line reason; nothing is printed and
// nothing crashes. Readers and writers may run on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace talvik::io {

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // row-major, no gaps
};

// Turns the image into its left-right mirror, in place.
void mirrorRows(GreyImage& image);

// The scanning resolution in pixels per inch, each direction on its own; 0
// where the file does not say. Values a file gives per metre or per
// centimetre are converted and, like every other, rounded to two decimal
// places, so that 19685 pixels per metre reads as 500 ppi.
struct Resolution {
    double x = 0;
    double y = 0;
    bool known() const { return x > 0 && y > 0; }
    bool operator==(const Resolution&) const = default;
};

struct ReadResult {
    bool ok = false;
    GreyImage image;
    Resolution resolution;
    // The format's name as the codec table gives it ("PNG", "BMP", ...), and
    // what the file stores before any conversion: bits per sample (of the
    // palette index for a palette image) and samples per pixel.
    std::string format;
    int bits = 8;
    int channels = 1;
    // Empty when the file held 8-bit grey already; otherwise what was done to
    // it, comma-separated, for example "RGB converted to grey (BT.601)",
    // "16-bit samples reduced to 8 bits", "palette expanded", "alpha dropped".
    std::string conversion;
    // One line naming the reason when ok is false, without the file name,
    // for example "truncated PNG data" or "cannot open: No such file or
    // directory".
    std::string error;
};

// The largest image accepted, checked before anything is allocated.
inline constexpr int kMaxImageSide = 32767;
// The default pixel limit: 2^27 pixels (16384 x 8192, 11585 x 11585), far
// above any palm scanner's or camera's picture. The grey image alone takes
// a byte a pixel, and the segmentation's cut-out up to about as much again
// for a hand that fills the picture: at 2^28 a file of under a megabyte
// could make one worker hold more than 300 MB.
inline constexpr uint64_t kMaxImagePixels = uint64_t{1} << 27;
// The highest pixel limit a caller can ask for (every image the sides allow).
inline constexpr uint64_t kLargestPixelLimit =
    static_cast<uint64_t>(kMaxImageSide) * static_cast<uint64_t>(kMaxImageSide);
// Files longer than this are refused before they are read.
inline constexpr uint64_t kMaxFileBytes = uint64_t{1} << 30;

// The bytes of a regular file, at most kMaxFileBytes, as readImage reads
// them; false with a one-line reason.
bool readFileBytes(const std::string& path, std::vector<uint8_t>& data, std::string& error);

// What a reader accepts. An image with more pixels than maxPixels is
// refused from its header, before anything is allocated.
struct ReadLimits {
    uint64_t maxPixels = kMaxImagePixels;
};

// Colour becomes grey with the ITU-R BT.601 luma weights,
// 0.299 R + 0.587 G + 0.114 B, rounded to nearest (halves up), in integer
// arithmetic so that every machine gives the same bytes. Samples with a
// maximum value other than 255 are scaled by round(v * 255 / maxval), for
// 16-bit samples (v * 255 + 32767) / 65535; colour samples are weighted
// before they are scaled, so a colour pixel is rounded once. Two exceptions:
// colour JPEG gives the decoder's luma channel (the same weights, computed
// by the encoder), and the TIFF layouts left to libtiff's RGBA reader
// (palette, YCbCr, CMYK, tiles, other orientations) are reduced to 8 bits
// by libtiff before the weights. Alpha is dropped, not composited. Only the
// first image of a multi-page TIFF is read.
//
// readImage opens only regular files, without blocking: a FIFO, a device or
// a socket is refused at once ("not a regular file (a FIFO)"). Damaged data
// is an error, never a picture: every warning of a decoder about corrupt or
// truncated data fails the file with the decoder's reason. What a header
// claims is checked against the file before memory is allocated for it.
ReadResult readImage(const std::string& path, const ReadLimits& limits = {});
ReadResult decodeImage(const uint8_t* data, size_t size, const ReadLimits& limits = {});
// True when the bytes start like a format of the codec table, read or
// named when refused (GIF, WebP, PDF, JPEG 2000 in a build without
// OpenJPEG): what a walk through a folder takes for an image. 32 bytes are
// enough (a BMP's header size is its 15th to 18th byte).
bool hasImageSignature(const uint8_t* data, size_t size);

// Every writer stores the resolution where its format has a place for it
// (PNG pHYs, TIFF XResolution/YResolution in inches, JFIF density in dots
// per inch, the JP2 capture resolution box); PGM has none. An unknown
// resolution writes none.
//
// channels: 1 grey, 3 RGB (interleaved). pixels holds width x height x
// channels bytes. On failure the partly written file is removed.
bool writePng(const std::string& path, const uint8_t* pixels, int width, int height,
              int channels, std::string& error, const Resolution& resolution = {});
// An RGB PNG from rows laid out as the format's unfiltered stream: each row
// a filter byte 0, then width x 3 bytes; `lines` holds height such rows.
// Compressed on up to `threads` threads, to the same bytes for any number.
bool writeRgbPngLines(const std::string& path, const uint8_t* lines, int width, int height,
                      std::string& error, const Resolution& resolution = {}, int threads = 1);
// Binary P5, maxval 255.
bool writePgm(const std::string& path, const GreyImage& image, std::string& error);
// Grey JPEG at quality 95.
bool writeJpeg(const std::string& path, const GreyImage& image, std::string& error,
               const Resolution& resolution = {});
// channels 1 (grey) or 3 (RGB, interleaved), quality 1 to 100.
bool writeJpeg(const std::string& path, const uint8_t* pixels, int width, int height,
               int channels, int quality, std::string& error, const Resolution& resolution = {});
// Grey TIFF, deflate-compressed where the library has the codec.
bool writeTiff(const std::string& path, const GreyImage& image, std::string& error,
               const Resolution& resolution = {});
// Lossless grey JP2 (a JPEG 2000 codestream in its JP2 boxes); an error in
// a build without OpenJPEG.
bool writeJp2(const std::string& path, const GreyImage& image, std::string& error,
              const Resolution& resolution = {});
// By the extension, in any letter case, as the codec table lists them
// (.png, .pgm, .jpg or .jpeg, .tif or .tiff, .jp2); any other extension is
// an error that names the ones written.
bool writeImage(const std::string& path, const GreyImage& image, std::string& error,
                const Resolution& resolution = {});

}  // namespace talvik::io
