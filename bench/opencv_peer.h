// What users would otherwise write: a palm-region pipeline on OpenCV, run
// on one thread, for comparison in the same benchmark run. Built only when
// OpenCV is found (TALVIK_BENCH_OPENCV).
#pragma once

#include <cstdint>
#include <vector>

namespace talvik::bench {

// True when this build has the OpenCV pipeline.
bool openCvPeerAvailable();

// Blur, Otsu threshold, largest contour, convexity defects between the
// fingers, and the rotated palm square warped out upright into `palm`.
// Returns the side of the square (0 when no hand contour was found).
int openCvPalmSquare(const uint8_t* pixels, int width, int height,
                     std::vector<uint8_t>& palm);

}  // namespace talvik::bench
