#include "render/overlay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <thread>
#include <string>
#include <vector>

#include "render/bitmap_font.h"
#include "imageio/image_io.h"
#include "render/mark_colours.h"

namespace talvik::cli {
namespace {

constexpr Colour kFingerLine = {0, 190, 255};
constexpr Colour kGapLine = {235, 0, 200};
constexpr Colour kCandidate = {255, 215, 0};
constexpr Colour kFinger = kFingerColour;
constexpr Colour kFingerLabel = kFingerLabelColour;
constexpr Colour kCrease = kCreaseColour;
constexpr Colour kHandAxis = {40, 90, 255};
constexpr Colour kPalm = kPalmColour;
constexpr Colour kWhite = {255, 255, 255};
constexpr Colour kInk = {20, 20, 20};
constexpr Colour kReview = {200, 0, 0};

Vec2 vec(const Point& p) { return {p.x, p.y}; }

void drawCorners(RgbCanvas& canvas, const Corners& corners, double width, Colour colour) {
    const Vec2 points[4] = {vec(corners.points[0]), vec(corners.points[1]),
                            vec(corners.points[2]), vec(corners.points[3])};
    drawPolygon(canvas, points, 4, width, colour);
}

// Sizes of the marks, from the image size, so that they read alike on a
// small scan and on a large one.
struct Sizes {
    int unit;
    double line;
    double dash;
    int labelScale;
    int legendScale;
};

Sizes sizesFor(int width, int height) {
    const int shorter = std::min(width, height);
    const int unit = std::max(1, static_cast<int>(std::lround(shorter / 600.0)));
    return {unit, 1.5 * unit, 10.0 * unit, 3 * unit, unit + 1};
}

struct Rect {
    int x;
    int y;
    int w;
    int h;
    bool valid;

    bool contains(double px, double py) const {
        return valid && px >= x && py >= y && px < x + w && py < y + h;
    }
};

// The code label sits above the tip along the finger, inside the picture.
Rect labelRect(const Finger& finger, const Sizes& sizes, const RgbCanvas& canvas) {
    const std::string text = std::to_string(finger.code);
    const int pad = 2 * sizes.unit;
    const int w = textWidth(text, sizes.labelScale) + 2 * pad;
    const int h = textHeight(sizes.labelScale) + 2 * pad;
    double dx = finger.tip.x - finger.base.x;
    double dy = finger.tip.y - finger.base.y;
    const double length = std::hypot(dx, dy);
    if (length > 0) {
        dx /= length;
        dy /= length;
    } else {
        dx = 0;
        dy = -1;
    }
    const double distance = 0.6 * h + 4 * sizes.unit;
    const double cx = finger.tip.x + dx * distance;
    const double cy = finger.tip.y + dy * distance;
    if (!std::isfinite(cx) || !std::isfinite(cy)) {
        return {0, 0, 0, 0, false};
    }
    const double left = std::clamp(cx - w / 2.0, 0.0, std::max(0.0, canvas.width - 1.0 * w));
    const double top = std::clamp(cy - h / 2.0, 0.0, std::max(0.0, canvas.height - 1.0 * h));
    return {static_cast<int>(left), static_cast<int>(top), w, h, true};
}

void drawFingerLabel(RgbCanvas& canvas, const Finger& finger, const Sizes& sizes) {
    const Rect r = labelRect(finger, sizes, canvas);
    if (!r.valid) {
        return;
    }
    const int pad = 2 * sizes.unit;
    fillRect(canvas, r.x, r.y, r.x + r.w, r.y + r.h, kFingerLabel);
    drawText(canvas, r.x + pad, r.y + pad, std::to_string(finger.code), sizes.labelScale, kWhite);
}

bool insideCorners(const Corners& corners, double x, double y) {
    bool positive = false;
    bool negative = false;
    for (int i = 0; i < 4; ++i) {
        const Point& p = corners.points[i];
        const Point& q = corners.points[(i + 1) % 4];
        const double cross = (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
        positive = positive || cross > 0;
        negative = negative || cross < 0;
    }
    return !(positive && negative);
}

void drawFinger(RgbCanvas& canvas, const Finger& finger, const Sizes& sizes) {
    drawCorners(canvas, finger.box, 1.5 * sizes.line, kFinger);
    drawLine(canvas, vec(finger.tip), vec(finger.base), sizes.line, kFinger);
    // Each crease as a bar across the finger.
    const double dx = finger.base.x - finger.tip.x;
    const double dy = finger.base.y - finger.tip.y;
    const double length = std::hypot(dx, dy);
    const double nx = length > 0 ? -dy / length : 1;
    const double ny = length > 0 ? dx / length : 0;
    const double half = finger.axis.halfWidth > 0 ? finger.axis.halfWidth : 10.0 * sizes.unit;
    for (const Point& crease : finger.creases) {
        drawLine(canvas, {crease.x - nx * half, crease.y - ny * half},
                 {crease.x + nx * half, crease.y + ny * half}, 3.0 * sizes.unit, kCrease);
    }
    fillDisc(canvas, vec(finger.tip), 3.0 * sizes.unit, kFinger);
}

std::string titleOf(const Result& result) {
    if (!result.ok()) {
        return "SEGMENTATION FAILED";
    }
    if (!result.handFound) {
        return "NO HAND FOUND";
    }
    return std::string(result.hand == HandSide::Right ? "RIGHT" : "LEFT") + " HAND, CODE " +
           std::to_string(result.handCode);
}

// The quality under the title: the score, and the reasons when there are any.
std::vector<std::string> qualityLines(const Result& result) {
    std::vector<std::string> lines;
    if (!result.ok()) {
        return lines;
    }
    lines.push_back("QUALITY " + std::to_string(result.quality.score) +
                    (result.quality.review ? ": REVIEW" : ": OK"));
    for (const QualityReason& reason : result.quality.reasons) {
        lines.push_back("  " + reason.id);
    }
    if (result.inverted) {
        lines.push_back("INVERTED IMAGE");
    }
    return lines;
}

struct LegendEntry {
    const char* label;
    std::function<void(RgbCanvas&, int x0, int x1, int y)> swatch;
};

// The mean of the grey values at every other pixel of every other row of
// [x0, x1) x [y0, y1) (clipped to the image), from the first pixel on;
// columns holds, for each column, the sum of its values on the rows
// y0, y0 + 2, ... below y1 (see sumColumns). The sums are whole numbers, so
// the mean is the one a running sum in double gives.
double meanBrightness(const std::vector<uint32_t>& columns, int width, int height, int x0, int y0,
                      int x1, int y1) {
    x0 = std::clamp(x0, 0, width);
    x1 = std::clamp(x1, 0, width);
    y0 = std::clamp(y0, 0, height);
    y1 = std::clamp(y1, 0, height);
    uint64_t sum = 0;
    for (int x = x0; x < x1; x += 2) sum += columns[static_cast<size_t>(x)];
    const double count = static_cast<double>((x1 - x0 + 1) / 2) * static_cast<double>((y1 - y0 + 1) / 2);
    return count > 0 ? static_cast<double>(sum) / count : 0;
}

// The column sums meanBrightness takes for the rows y0, y0 + 2, ... below
// y1, clipped to the image: a row at a time, which the compiler vectorises.
void sumColumns(const uint8_t* grey, int width, int height, int y0, int y1,
                std::vector<uint32_t>& columns) {
    y0 = std::clamp(y0, 0, height);
    y1 = std::clamp(y1, 0, height);
    std::fill(columns.begin(), columns.end(), 0u);
    for (int y = y0; y < y1; y += 2) {
        const uint8_t* row = grey + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) columns[static_cast<size_t>(x)] += row[x];
    }
}

void drawLegend(RgbCanvas& canvas, const uint8_t* grey, const Result& result, const Sizes& sizes) {
    const int u = sizes.unit;
    const int scale = sizes.legendScale;
    const int swatchWidth = 16 * u;
    const int rowHeight = textHeight(scale) + 5 * u;
    const double line = sizes.line;
    const double dash = 3.0 * u;
    const LegendEntry entries[] = {
        {"finger line",
         [&](RgbCanvas& c, int a, int b, int y) { drawLine(c, {1.0 * a, 1.0 * y}, {1.0 * b, 1.0 * y}, line, kFingerLine, dash); }},
        {"gap line",
         [&](RgbCanvas& c, int a, int b, int y) { drawLine(c, {1.0 * a, 1.0 * y}, {1.0 * b, 1.0 * y}, line, kGapLine, dash); }},
        {"candidate",
         [&](RgbCanvas& c, int a, int b, int y) { drawLine(c, {1.0 * a, 1.0 * y}, {1.0 * b, 1.0 * y}, line, kCandidate); }},
        {"finger, code",
         [&](RgbCanvas& c, int a, int b, int y) {
             const int h = textHeight(scale) + 2 * u;
             fillRect(c, a, y - h / 2, b, y - h / 2 + h, kFingerLabel);
             drawText(c, a + (b - a - textWidth("2", scale)) / 2, y - textHeight(scale) / 2, "2", scale, kWhite);
         }},
        {"crease",
         [&](RgbCanvas& c, int a, int b, int y) { drawLine(c, {1.0 * a, 1.0 * y}, {1.0 * b, 1.0 * y}, 3.0 * u, kCrease); }},
        {"hand axis",
         [&](RgbCanvas& c, int a, int b, int y) { drawLine(c, {1.0 * a, 1.0 * y}, {1.0 * b, 1.0 * y}, line, kHandAxis, 2 * dash); }},
        {"palm rectangle",
         [&](RgbCanvas& c, int a, int b, int y) {
             const int h = textHeight(scale);
             fillRect(c, a, y - h / 2, b, y + h / 2, kPalm, 0.25);
             const Vec2 box[4] = {{1.0 * a, y - h / 2.0}, {1.0 * b, y - h / 2.0}, {1.0 * b, y + h / 2.0}, {1.0 * a, y + h / 2.0}};
             drawPolygon(c, box, 4, 2.0 * line, kPalm);
         }},
    };
    const std::string title = titleOf(result);
    const std::vector<std::string> quality = qualityLines(result);
    const int pad = 5 * u;
    int labelWidth = textWidth(title, scale) - swatchWidth - pad;
    for (const std::string& line : quality) {
        labelWidth = std::max(labelWidth, textWidth(line, scale) - swatchWidth - pad);
    }
    for (const LegendEntry& entry : entries) {
        labelWidth = std::max(labelWidth, textWidth(entry.label, scale));
    }
    const int boxWidth = pad + swatchWidth + pad + labelWidth + pad;
    const int rows = static_cast<int>(sizeof entries / sizeof entries[0]) + 1 +
                     static_cast<int>(quality.size());
    const int boxHeight = pad + rows * rowHeight + pad / 2;
    // Where the legend hides the least: a code label above all, then a
    // finger, then the palm rectangle, then the hand itself (dark input).
    // Positions are tried on a grid from the top-left; ties keep the
    // earlier one.
    const int margin = 4 * u;
    const int spanX = std::max(0, canvas.width - 2 * margin - boxWidth);
    const int spanY = std::max(0, canvas.height - 2 * margin - boxHeight);
    std::vector<Rect> labels;
    for (const Finger& finger : result.fingers) {
        labels.push_back(labelRect(finger, sizes, canvas));
    }
    constexpr int kSteps = 8;
    constexpr int kSamples = 12;
    int x0 = margin;
    int y0 = margin;
    double best = -1;
    std::vector<uint32_t> columns(static_cast<size_t>(canvas.width));
    for (int j = 0; j <= kSteps; ++j) {
        const int rowsFrom = margin + spanY * j / kSteps;
        sumColumns(grey, canvas.width, canvas.height, rowsFrom, rowsFrom + boxHeight, columns);
        for (int i = 0; i <= kSteps; ++i) {
            const int x = margin + spanX * i / kSteps;
            const int y = margin + spanY * j / kSteps;
            double cost = 255 - meanBrightness(columns, canvas.width, canvas.height, x, y,
                                               x + boxWidth, y + boxHeight);
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double px = x + (sx + 0.5) * boxWidth / kSamples;
                    const double py = y + (sy + 0.5) * boxHeight / kSamples;
                    for (const Rect& label : labels) {
                        cost += label.contains(px, py) ? 2000 : 0;
                    }
                    for (const Finger& finger : result.fingers) {
                        cost += insideCorners(finger.box, px, py) ? 40 : 0;
                    }
                    if (result.handFound && insideCorners(result.corners, px, py)) {
                        cost += 10;
                    }
                }
            }
            if (best < 0 || cost < best) {
                best = cost;
                x0 = x;
                y0 = y;
            }
        }
    }
    fillRect(canvas, x0, y0, x0 + boxWidth, y0 + boxHeight, kWhite, 0.88);
    const Vec2 frame[4] = {{1.0 * x0, 1.0 * y0},
                           {x0 + boxWidth - 1.0, 1.0 * y0},
                           {x0 + boxWidth - 1.0, y0 + boxHeight - 1.0},
                           {1.0 * x0, y0 + boxHeight - 1.0}};
    drawPolygon(canvas, frame, 4, 1.0 * u, kInk);
    int y = y0 + pad;
    drawText(canvas, x0 + pad, y, title, scale, kInk);
    y += rowHeight;
    for (const std::string& line : quality) {
        drawText(canvas, x0 + pad, y, line, scale, result.quality.review ? kReview : kInk);
        y += rowHeight;
    }
    for (const LegendEntry& entry : entries) {
        const int middle = y + textHeight(scale) / 2;
        entry.swatch(canvas, x0 + pad, x0 + pad + swatchWidth, middle);
        drawText(canvas, x0 + pad + swatchWidth + pad, y, entry.label, scale, kInk);
        y += rowHeight;
    }
}

}  // namespace

namespace {

// Runs work(y0, y1) on bands of rows that together cover [0, height), on
// up to `threads` threads (the calling one among them).
void inRowBands(int height, int threads, const std::function<void(int, int)>& work) {
    const int bands = std::clamp(threads, 1, std::max(1, height));
    const auto band = [&](int b) { work(height * b / bands, height * (b + 1) / bands); };
    std::vector<std::thread> helpers;
    int started = 1;
    try {
        // Room for every helper first: a vector growing after a thread has
        // started could throw with that thread still joinable.
        helpers.reserve(static_cast<size_t>(bands - 1));
        for (; started < bands; ++started) helpers.emplace_back(band, started);
    } catch (const std::exception&) {
        // Fewer threads than bands (none left, or no memory for one): the
        // rest on this one.
    }
    band(0);
    for (int b = started; b < bands; ++b) band(b);
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace

void drawOverlay(RgbCanvas& canvas, const uint8_t* grey, const Result& result, int threads) {
    const int width = canvas.width;
    const int height = canvas.height;
    std::array<uint8_t, 256> light;
    for (int v = 0; v < 256; ++v) light[static_cast<size_t>(v)] = static_cast<uint8_t>(80 + v * 175 / 255);
    const Vec2 palm[4] = {vec(result.corners.points[0]), vec(result.corners.points[1]),
                          vec(result.corners.points[2]), vec(result.corners.points[3])};
    // The input, lightened so that every colour stands out on the dark
    // hand, and the palm's tint: each row on its own, so bands of rows go
    // to threads of their own.
    inRowBands(height, threads, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint8_t* in = grey + static_cast<size_t>(y) * static_cast<size_t>(width);
            uint8_t* out = canvas.row(y);
            for (int x = 0; x < width; ++x, out += 3) {
                const uint8_t value = light[in[x]];
                out[0] = value;
                out[1] = value;
                out[2] = value;
            }
        }
        if (result.handFound) fillConvexPolygon(canvas, palm, 4, kPalm, 0.14, y0, y1);
    });
    const Sizes sizes = sizesFor(width, height);

    for (const Candidate& candidate : result.candidates) {
        drawLine(canvas, vec(candidate.axis.start), vec(candidate.axis.end), sizes.line, kCandidate);
    }
    for (const Line& line : result.fingerLines) {
        drawLine(canvas, vec(line.start), vec(line.end), sizes.line, kFingerLine, sizes.dash);
    }
    for (const Line& line : result.gapLines) {
        drawLine(canvas, vec(line.start), vec(line.end), sizes.line, kGapLine, sizes.dash);
    }
    if (result.handFound) {
        drawLine(canvas, vec(result.handAxis.start), vec(result.handAxis.end), 1.5 * sizes.line,
                 kHandAxis, 2 * sizes.dash);
        drawCorners(canvas, result.corners, 3.0 * sizes.unit, kPalm);
    }
    for (const Finger& finger : result.fingers) {
        drawFinger(canvas, finger, sizes);
    }
    for (const Finger& finger : result.fingers) {
        drawFingerLabel(canvas, finger, sizes);
    }
    drawLegend(canvas, grey, result, sizes);
}

RgbCanvas renderOverlay(const uint8_t* grey, int width, int height, const Result& result) {
    RgbCanvas canvas;
    canvas.reshape(width, height, 0);
    drawOverlay(canvas, grey, result, 1);
    return canvas;
}

bool writeOverlay(const std::string& path, const uint8_t* grey, int width, int height,
                  const Result& result, const std::string& format, std::string& error,
                  const io::Resolution& resolution, int threads) {
    // One canvas a thread, kept from picture to picture: a batch draws on
    // the same pages instead of mapping 15 MB afresh for each overlay.
    thread_local RgbCanvas canvas;
    const bool jpeg = format == "jpg";
    try {
        // PNG rows carry their filter byte, so that the canvas is the
        // stream the coder reads.
        canvas.reshape(width, height, jpeg ? 0 : 1);
    } catch (const std::bad_alloc&) {
        canvas = RgbCanvas();
        error = "out of memory";
        return false;
    }
    drawOverlay(canvas, grey, result, threads);
    if (jpeg) {
        // Quality 90 keeps the thin lines and the labels sharp enough to read.
        return io::writeJpeg(path, canvas.pixels.data(), canvas.width, canvas.height, 3, 90,
                             error, resolution);
    }
    return io::writeRgbPngLines(path, canvas.pixels.data(), canvas.width, canvas.height, error,
                                resolution, threads);
}

}  // namespace talvik::cli
