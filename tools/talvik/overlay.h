// The overlay picture of a segmentation: the input in grey with the finger
// and gap lines, the candidates, the selected fingers with their finger
// codes and creases, the hand axis and the palm rectangle, and a legend.
#pragma once

#include <talvik/talvik.hpp>

#include <cstdint>
#include <string>

#include "canvas.h"

namespace talvik::cli {

// result holds coordinates in the pixels of the image given here.
RgbCanvas renderOverlay(const uint8_t* grey, int width, int height, const Result& result);

// Draws the overlay of the grey image and writes it as a colour PNG, or as
// a JPEG for format "jpg" (a fraction of the PNG's size and time).
bool writeOverlay(const std::string& path, const uint8_t* grey, int width, int height,
                  const Result& result, const std::string& format, std::string& error);

}  // namespace talvik::cli
