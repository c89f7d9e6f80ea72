/*
 * Builds the grey rasters the tests work on, either read from a binary PGM or drawn from filled
 * rectangles. Each image starts in makeImage, which ties the pixel count to width and height.
 * readPgm then overwrites the pixels from the file, while drawHand paints dark shapes over a light
 * background, later rectangles covering earlier ones.
 */
#include "support/images.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace talvik::test {

GreyImage makeImage(int width, int height, uint8_t value) {
    GreyImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * height, value);
    return image;
}

// Clamping first keeps the unchecked at() inside the raster. A rectangle wholly outside becomes an
// empty range: x from 12 to 15 on a 10-wide image turns into 12 to 10, and nothing is drawn.
void fillRect(GreyImage& image, int x0, int y0, int x1, int y1, uint8_t value) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, image.width);
    y1 = std::min(y1, image.height);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            image.at(x, y) = value;
        }
    }
}

GreyImage readPgm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    std::string magic;
    int width = 0;
    int height = 0;
    int maxval = 0;
    in >> magic >> width >> height >> maxval;
    if (magic != "P5" || width <= 0 || height <= 0 || maxval != 255) {
        throw std::runtime_error("not an 8-bit binary PGM: " + path);
    }
    // Consumes exactly one whitespace byte after maxval. Skipping more would swallow leading
    // pixels whose values happen to be whitespace codes.
    in.get();
    GreyImage image = makeImage(width, height, 0);
    in.read(reinterpret_cast<char*>(image.pixels.data()),
            static_cast<std::streamsize>(image.pixels.size()));
    if (!in) {
        throw std::runtime_error("truncated PGM: " + path);
    }
    return image;
}

std::string testDataPath(const std::string& name) {
    return std::string(TALVIK_TEST_DATA_DIR) + "/" + name;
}

GreyImage drawHand(int width, int height, bool mirrored) {
    GreyImage image = makeImage(width, height, 250);
    const double w = width;
    const double h = height;
    const uint8_t dark = 60;
    // Palm: the lower part of the image.
    const int palmLeft = static_cast<int>(0.22 * w);
    const int palmRight = static_cast<int>(0.78 * w);
    const int palmTop = static_cast<int>(0.52 * h);
    fillRect(image, palmLeft, palmTop, palmRight, height, dark);
    // Fingers of a right hand from left to right: index, middle, ring, little.
    const double tips[4] = {0.14, 0.08, 0.12, 0.26};
    const double fingerWidth = 0.105 * w;
    // Puts the first finger at the palm's left edge and ends the last at about its right edge. At
    // width 640 the palm spans 140 to 499, a finger is 67.2 wide and each gap about 30.
    const double gap = (palmRight - palmLeft - 4 * fingerWidth) / 3.0;
    for (int f = 0; f < 4; ++f) {
        const int x0 = static_cast<int>(palmLeft + f * (fingerWidth + gap));
        const int x1 = static_cast<int>(x0 + fingerWidth);
        const int top = static_cast<int>(tips[f] * h);
        fillRect(image, x0, top, x1, palmTop + 2, dark);
        // Two bright creases across each finger.
        const double len = palmTop - top;
        for (double at : {0.38, 0.68}) {
            const int y = static_cast<int>(top + at * len);
            // Three dark columns remain on either side, so a crease never cuts the finger in two;
            // a finger of six pixels or fewer gets none.
            fillRect(image, x0 + 3, y, x1 - 3, y + std::max(2, height / 300), 200);
        }
    }
    // Thumb: on the index side, to the left, as a right hand shows in a print.
    fillRect(image, static_cast<int>(palmLeft - 0.12 * w), static_cast<int>(0.70 * h),
             palmLeft, static_cast<int>(0.92 * h), dark);
    if (mirrored) {
        for (int y = 0; y < height; ++y) {
            std::reverse(image.pixels.begin() + static_cast<ptrdiff_t>(y) * width,
                         image.pixels.begin() + static_cast<ptrdiff_t>(y + 1) * width);
        }
    }
    return image;
}

}  // namespace talvik::test
