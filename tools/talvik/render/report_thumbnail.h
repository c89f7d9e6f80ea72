// The small overlays of the review page: the image shrunk first, then the
// palm rectangle, the fingers and their codes drawn on the small picture, so
// that a thumbnail costs a pass over the pixels and almost nothing else.
#pragma once

#include <talvik/talvik.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "render/canvas.h"

namespace talvik::cli {

// Thumbnails fit in this box and are never larger than the image.
inline constexpr int kThumbnailWidth = 320;
inline constexpr int kThumbnailHeight = 480;

struct ThumbnailSize {
    int width;
    int height;
};

ThumbnailSize thumbnailSize(int width, int height);

// The mean of each output pixel's source box, rounded half up; the box of
// output column i spans source columns [i * width / outWidth,
// (i + 1) * width / outWidth), rows alike.
std::vector<uint8_t> shrinkGrey(const uint8_t* grey, int width, int height, int outWidth,
                                int outHeight);

// The shrunk image in colour with what the segmentation found; result holds
// coordinates in the pixels of the full image (width x height).
RgbCanvas renderThumbnail(const uint8_t* grey, int width, int height, const Result& result);

// RGB pixels as a JPEG file. False with the reason when it cannot be written.
bool writeRgbJpeg(const std::filesystem::path& path, const RgbCanvas& canvas, std::string& error);

// Both of the above; never throws.
bool writeThumbnail(const std::filesystem::path& path, const uint8_t* grey, int width, int height,
                    const Result& result, std::string& error);

}  // namespace talvik::cli
