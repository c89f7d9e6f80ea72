// TIFF files for the tests, written with libtiff directly, so that every
// layout the reader meets can be produced; only in a build with libtiff.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_files.h"

namespace talvik::test {

// samples: width x height x samplesPerPixel values; photometric is a
// PHOTOMETRIC_* value; tiled writes 16 x 16 tiles instead of strips.
void writeRawTiff(const std::string& path, int width, int height, int samplesPerPixel, int bits,
                  int photometric, const std::vector<uint16_t>& samples, bool tiled = false,
                  const std::vector<PaletteEntry>& palette = {});

}  // namespace talvik::test
