// Files for the image-file tests, written with the codec libraries
// directly, so that every colour type and sample depth can be produced, and
// the checks of what the library reads from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imageio/image_io.h"

namespace talvik::test {

// An extension of each format every build writes, and TIFF's in a build
// with libtiff.
inline constexpr const char* kWrittenExtensions[] = {"png", "jpg",
#if defined(TALVIK_HAVE_TIFF)
                                                     "tif",
#endif
                                                     "pgm"};

// A path in the test's temporary folder, unique to this process.
std::string tempPath(const std::string& name);

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readBytes(const std::string& path);

struct PaletteEntry {
    uint8_t r, g, b;
};

// samples: width x height x channels values, each below 2^bitDepth; for a
// palette image the indices. colourType is a PNG_COLOR_TYPE_* value.
void writeRawPng(const std::string& path, int width, int height, int colourType, int bitDepth,
                 const std::vector<uint16_t>& samples, bool interlaced = false,
                 const std::vector<PaletteEntry>& palette = {});

// Interleaved grey (components 1), RGB (3) or CMYK (4, stored as given
// with an Adobe marker), without subsampling, at the quality given.
void writeRawJpeg(const std::string& path, int width, int height, int components,
                  const std::vector<uint8_t>& samples, int quality);

// A zlib stream inflated with zlib itself, expected to hold `expected`
// bytes; empty, with a failed expectation, when zlib refuses it.
std::vector<uint8_t> inflated(const std::vector<uint8_t>& stream, size_t expected);

// A grey test picture with structure everywhere: gradients, a few blocks
// and a checker, so that shifted or mirrored rows would show.
std::vector<uint8_t> testPicture(int width, int height);
io::GreyImage pictureImage(int width, int height);

// The picture of 120 x 90 written through the library to a file of the
// extension given, and that file's bytes.
std::vector<uint8_t> encodedPicture(const char* extension);

// A read that must succeed with no error, and one that must fail with the
// reason given, on one line, with no pixels.
io::ReadResult readOk(const std::string& path);
void expectFails(const io::ReadResult& result, const std::string& reasonPart);

}  // namespace talvik::test
