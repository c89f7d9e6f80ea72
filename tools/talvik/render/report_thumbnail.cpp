/*
 * Turns a full-size grey image and its segmentation result into a small annotated JPEG.
 * writeThumbnail checks the input, renderThumbnail averages the pixels down and draws on the small
 * canvas, and writeRgbJpeg encodes in memory before handing the bytes to io::writeTextFile. Result
 * coordinates stay in full-image pixels until Scale maps them at the moment of drawing. Failures
 * come back as false with a text in error.
 */
#include "render/report_thumbnail.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

#include "imageio/atomic_file.h"
#include "render/bitmap_font.h"
#include "render/mark_colours.h"

namespace talvik::cli {
namespace {

constexpr Colour kPalm = kPalmColour;
constexpr Colour kFinger = kFingerColour;
constexpr Colour kLabel = kFingerLabelColour;
constexpr Colour kCrease = kCreaseColour;
constexpr Colour kWhite = {255, 255, 255};
constexpr int kJpegQuality = 82;

// Whole coordinates name pixel centres, so half a pixel is added before scaling and taken off
// after. At a factor of 0.25, x = 1.5, the middle of source pixels 0 to 3, gives 2 * 0.25 - 0.5 =
// 0, the centre of the first small pixel; plain multiplication would shift every mark.
struct Scale {
    double x;
    double y;
    Vec2 operator()(const Point& p) const { return {(p.x + 0.5) * x - 0.5, (p.y + 0.5) * y - 0.5}; }
};

void drawBox(RgbCanvas& canvas, const Corners& corners, const Scale& scale, double width,
             Colour colour) {
    Vec2 points[4];
    for (int i = 0; i < 4; ++i) points[i] = scale(corners.points[i]);
    drawPolygon(canvas, points, 4, width, colour);
}

void drawCode(RgbCanvas& canvas, const Finger& finger, const Scale& scale) {
    const Vec2 tip = scale(finger.tip);
    // A NaN would pass through the clamps below unchanged, and converting it to int is undefined.
    if (!std::isfinite(tip.x) || !std::isfinite(tip.y)) return;
    const std::string text = std::to_string(finger.code);
    // Two pixels of margin on each side, matched by the + 2 offsets of drawText.
    const int w = textWidth(text, 1) + 4;
    const int h = textHeight(1) + 4;
    // Centred on the tip but kept inside the canvas: with a canvas 320 wide, w = 10 and a tip at
    // 318, 313 becomes 310. The inner max keeps the upper bound from falling below 0, which
    // std::clamp does not allow, when the label is wider than the canvas.
    const double left = std::clamp(tip.x - w / 2.0, 0.0, std::max(0.0, canvas.width - 1.0 * w));
    // The label ends 3 pixels above the tip; near the upper edge it is pushed down and may cover
    // the tip.
    const double top = std::clamp(tip.y - h - 3.0, 0.0, std::max(0.0, canvas.height - 1.0 * h));
    const int x = static_cast<int>(left);
    const int y = static_cast<int>(top);
    fillRect(canvas, x, y, x + w, y + h, kLabel);
    drawText(canvas, x + 2, y + 2, text, 1, kWhite);
}

struct JpegState {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit not return, and its default handler ends the process. The jump
// lands at the setjmp in encode, which then returns false.
[[noreturn]] void onError(j_common_ptr common) {
    auto* state = static_cast<JpegState*>(common->client_data);
    (*common->err->format_message)(common, state->message);
    std::longjmp(state->jump, 1);
}

// Drops warnings and trace messages, which libjpeg's default handler can print on stderr.
void onMessage(j_common_ptr, int) {}

// Holds only plain data, so that the jump back from libjpeg skips no C++
// destructor; the encoded bytes are in a block that libjpeg allocated.
bool encode(JpegState* state, const uint8_t* pixels, int width, int height, unsigned char** out,
            unsigned long* size) {
    state->info.err = jpeg_std_error(&state->errors);
    state->errors.error_exit = onError;
    state->errors.emit_message = onMessage;
    if (setjmp(state->jump)) return false;
    jpeg_create_compress(&state->info);
    state->info.client_data = state;
    jpeg_mem_dest(&state->info, out, size);
    state->info.image_width = static_cast<JDIMENSION>(width);
    state->info.image_height = static_cast<JDIMENSION>(height);
    state->info.input_components = 3;
    state->info.in_color_space = JCS_RGB;
    // Reads in_color_space, so that is set first; it also resets the quantisation tables, so the
    // quality has to follow it.
    jpeg_set_defaults(&state->info);
    jpeg_set_quality(&state->info, kJpegQuality, TRUE);
    jpeg_start_compress(&state->info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends the loop. Rows are packed,
    // width * 3 bytes each without padding.
    while (state->info.next_scanline < state->info.image_height) {
        // libjpeg takes non-const rows but only reads them.
        JSAMPROW row = const_cast<uint8_t*>(pixels) +
                       static_cast<size_t>(state->info.next_scanline) * static_cast<size_t>(width) * 3;
        jpeg_write_scanlines(&state->info, &row, 1);
    }
    // Flushes the last bytes and stores the final block and its length in out and size; before
    // this call they do not describe a finished picture.
    jpeg_finish_compress(&state->info);
    return true;
}

}  // namespace

// One factor serves both sides, the smaller of the two fits, and 1.0 stops enlargement. For 2480 x
// 3508 the factors are 0.1290 and 0.1368, so the result is 320 x 453.
ThumbnailSize thumbnailSize(int width, int height) {
    if (width <= 0 || height <= 0) return {0, 0};
    const double scale = std::min({1.0, static_cast<double>(kThumbnailWidth) / width,
                                   static_cast<double>(kThumbnailHeight) / height});
    // The lower bound matters for extreme shapes: 10000 x 5 scales by 0.032, and a height of 0.16
    // would round to 0.
    const int w = std::clamp(static_cast<int>(std::lround(width * scale)), 1, width);
    const int h = std::clamp(static_cast<int>(std::lround(height * scale)), 1, height);
    return {w, h};
}

// Needs 1 <= outWidth <= width and 1 <= outHeight <= height, as thumbnailSize yields for a
// non-empty image; otherwise a box can be empty and its count zero. Each band of rows is first
// summed per column, then the columns are summed per box, so the source is read once, row by row.
std::vector<uint8_t> shrinkGrey(const uint8_t* grey, int width, int height, int outWidth,
                                int outHeight) {
    std::vector<uint8_t> out(static_cast<size_t>(outWidth) * outHeight);
    std::vector<uint32_t> columns(static_cast<size_t>(width));
    std::vector<int> x0(static_cast<size_t>(outWidth) + 1);
    // The edges include the end of the last box. Width 10 to outWidth 4 gives 0, 2, 5, 7, 10:
    // boxes differ in size, but no column is skipped or counted twice. The product is taken in 64
    // bits to avoid int overflow.
    for (int i = 0; i <= outWidth; ++i) {
        x0[i] = static_cast<int>(static_cast<int64_t>(i) * width / outWidth);
    }
    for (int j = 0; j < outHeight; ++j) {
        const int y0 = static_cast<int>(static_cast<int64_t>(j) * height / outHeight);
        const int y1 = static_cast<int>(static_cast<int64_t>(j + 1) * height / outHeight);
        std::fill(columns.begin(), columns.end(), 0u);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* row = grey + static_cast<size_t>(y) * width;
            for (int x = 0; x < width; ++x) columns[x] += row[x];
        }
        uint8_t* target = out.data() + static_cast<size_t>(j) * outWidth;
        for (int i = 0; i < outWidth; ++i) {
            uint64_t sum = 0;
            for (int x = x0[i]; x < x0[i + 1]; ++x) sum += columns[x];
            const uint64_t count = static_cast<uint64_t>(x0[i + 1] - x0[i]) * (y1 - y0);
            // Adding half the count rounds the integer division: sum 10 over 4 pixels is (10 + 2)
            // / 4 = 3.
            target[i] = static_cast<uint8_t>((sum + count / 2) / count);
        }
    }
    return out;
}

RgbCanvas renderThumbnail(const uint8_t* grey, int width, int height, const Result& result) {
    const ThumbnailSize size = thumbnailSize(width, height);
    const std::vector<uint8_t> small = shrinkGrey(grey, width, height, size.width, size.height);
    RgbCanvas canvas(size.width, size.height, Colour{0, 0, 0});
    for (size_t i = 0; i < small.size(); ++i) {
        canvas.pixels[3 * i] = canvas.pixels[3 * i + 1] = canvas.pixels[3 * i + 2] = small[i];
    }
    if (!result.ok() || !result.handFound) return canvas;
    // Taken from the rounded size, separately per axis, so that the image's edges land on the
    // canvas's edges.
    const Scale scale{static_cast<double>(size.width) / width,
                      static_cast<double>(size.height) / height};
    for (const Finger& finger : result.fingers) {
        drawBox(canvas, finger.box, scale, 1.0, kFinger);
        for (const Point& crease : finger.creases) fillDisc(canvas, scale(crease), 1.5, kCrease);
    }
    drawBox(canvas, result.corners, scale, 2.0, kPalm);
    // A second pass, so that no box or crease is drawn over a code.
    for (const Finger& finger : result.fingers) drawCode(canvas, finger, scale);
    return canvas;
}

bool writeRgbJpeg(const std::filesystem::path& path, const RgbCanvas& canvas, std::string& error) {
    if (canvas.width <= 0 || canvas.height <= 0 || canvas.width > JPEG_MAX_DIMENSION ||
        canvas.height > JPEG_MAX_DIMENSION) {
        error = "no picture to write";
        return false;
    }
    JpegState state;
    std::memset(&state, 0, sizeof state);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    const bool encoded = encode(&state, canvas.pixels.data(), canvas.width, canvas.height, &bytes, &size);
    // Runs after success and failure alike. It releases libjpeg's working memory but not the
    // output block, and state.message lies outside info, so it can still be read.
    jpeg_destroy_compress(&state.info);
    if (!encoded) {
        std::free(bytes);
        error = std::string("cannot encode the thumbnail: ") + state.message;
        return false;
    }
    // Whole or absent, like every output of a batch.
    const std::string data(reinterpret_cast<const char*>(bytes), size);
    std::free(bytes);
    std::string reason;
    if (!io::writeTextFile(path.string(), data, reason)) {
        error = "cannot write " + path.string() + ": " + reason;
        return false;
    }
    return true;
}

bool writeThumbnail(const std::filesystem::path& path, const uint8_t* grey, int width, int height,
                    const Result& result, std::string& error) {
    try {
        // Checked before rendering, which reads the pixels and divides by both sides.
        if (width <= 0 || height <= 0 || grey == nullptr) {
            error = "no image";
            return false;
        }
        return writeRgbJpeg(path, renderThumbnail(grey, width, height, result), error);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

}  // namespace talvik::cli
