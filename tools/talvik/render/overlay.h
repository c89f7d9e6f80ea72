// The overlay picture of a segmentation: the input in grey with the finger
// and gap lines, the candidates, the selected fingers with their finger
// codes and creases, the hand axis and the palm rectangle, and a legend.
#pragma once

#include <talvik/talvik.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "render/canvas.h"

namespace talvik::cli {

// An overlay is drawn on at most this many pixels. Drawing and encoding
// take about ten bytes a pixel (the colour picture, its filtered rows and
// the compressed file), so an overlay at full size of the largest image
// the reader lets through would need gigabytes for a file of a few hundred
// kilobytes. 2^24 pixels (4096 x 4096) is above the images of any palm
// scanner, whose overlays are drawn at their own size.
inline constexpr uint64_t kMaxOverlayPixels = uint64_t{1} << 24;

// The factor an image is reduced by for its overlay: 1 up to
// kMaxOverlayPixels, else the smallest whole number that brings the
// reduced image within it.
int overlayReduction(int width, int height);

// The image reduced by a whole factor: each pixel the rounded mean of its
// factor x factor block (of the part of it inside the image, at the right
// and bottom edges), and the segmentation's coordinates moved onto those
// pixels.
struct ReducedOverlay {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> grey;
    Result result;
};
ReducedOverlay reduceForOverlay(const uint8_t* grey, int width, int height, const Result& result,
                                int factor);

// Draws on a canvas already shaped to the image (see RgbCanvas::reshape);
// result holds coordinates in the pixels of the image given here.
// The input and the palm's tint are drawn on up to `threads` threads.
void drawOverlay(RgbCanvas& canvas, const uint8_t* grey, const Result& result, int threads = 1);
RgbCanvas renderOverlay(const uint8_t* grey, int width, int height, const Result& result);

// Draws the overlay of the grey image and writes it as a colour PNG, or as
// a JPEG for format "jpg" (a fraction of the PNG's size and time), drawn
// and the PNG compressed on up to `threads` threads; the bytes are the same
// for any number. The resolution, when known, is written into the file.
bool writeOverlay(const std::string& path, const uint8_t* grey, int width, int height,
                  const Result& result, const std::string& format, std::string& error,
                  const io::Resolution& resolution = {}, int threads = 1);

}  // namespace talvik::cli
