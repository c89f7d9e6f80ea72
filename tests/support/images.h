// Test images: reading the golden PGM files and drawing small rasters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talvik::test {

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    uint8_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

GreyImage makeImage(int width, int height, uint8_t value);
// Fills the rectangle [x0, x1) x [y0, y1), clipped to the image.
void fillRect(GreyImage& image, int x0, int y0, int x1, int y1, uint8_t value);
// Binary P5 with maxval 255. Throws on anything else.
GreyImage readPgm(const std::string& path);
// Directory of the test data.
std::string testDataPath(const std::string& name);

// A drawn dark hand on white: a palm block, four fingers of realistic
// relative lengths with bright gaps between them, bright creases across each
// finger and a thumb to the side. mirrored gives the other hand side.
GreyImage drawHand(int width, int height, bool mirrored);

}  // namespace talvik::test
