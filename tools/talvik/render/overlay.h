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
#include "render/overlay_reduction.h"

namespace talvik::cli {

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
