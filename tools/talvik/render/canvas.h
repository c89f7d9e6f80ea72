// An RGB raster with the few drawing operations the overlay needs. Every
// operation clips to the raster and ignores coordinates that are not finite,
// so that any result of a segmentation can be drawn.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace talvik::cli {

struct Colour {
    uint8_t r;
    uint8_t g;
    uint8_t b;
};

struct Vec2 {
    double x;
    double y;
};

// What RgbCanvas::blend makes of each old value for one colour and opacity:
// a run of pixels is blended by looking its values up.
struct BlendTable {
    BlendTable(Colour colour, double opacity);
    uint8_t values[3][256];
};

struct RgbCanvas {
    int width = 0;
    int height = 0;
    // r, g, b per pixel, row-major; row y starts at origin + y * stride.
    // Without a row prefix, stride is 3 * width and origin 0.
    std::vector<uint8_t> pixels;
    size_t origin = 0;
    size_t stride = 0;

    RgbCanvas() = default;
    RgbCanvas(int w, int h, Colour fill);
    // Makes the canvas w x h with `prefix` zero bytes before each row (1
    // gives the rows of an unfiltered PNG stream), keeping the memory it
    // holds when that is large enough. The pixels are left for the caller
    // to fill.
    void reshape(int w, int h, size_t prefix);
    uint8_t* row(int y) { return pixels.data() + origin + static_cast<size_t>(y) * stride; }
    const uint8_t* row(int y) const { return pixels.data() + origin + static_cast<size_t>(y) * stride; }

    // Opacity 0 leaves the pixel, 1 replaces it.
    void blend(int x, int y, Colour colour, double opacity = 1.0);
    // blend() on the pixels x0 ... x1 of row y, clipped to the raster.
    void blendRun(int x0, int x1, int y, const BlendTable& table);
};

// A line of the given width with round ends. dash > 0 draws dashes of that
// length with gaps of the same length, starting with a dash at a.
void drawLine(RgbCanvas& canvas, Vec2 a, Vec2 b, double width, Colour colour, double dash = 0,
              double opacity = 1.0);
// The closed outline through the points in their order.
void drawPolygon(RgbCanvas& canvas, const Vec2* points, int count, double width, Colour colour,
                 double dash = 0);
// Fills the inside of a convex polygon, on the rows rowFrom ... rowTo - 1
// alone when those are given (so that bands of rows can be filled apart).
void fillConvexPolygon(RgbCanvas& canvas, const Vec2* points, int count, Colour colour,
                       double opacity, int rowFrom = 0, int rowTo = INT_MAX);
void fillDisc(RgbCanvas& canvas, Vec2 centre, double radius, Colour colour, double opacity = 1.0);
// Fills [x0, x1) x [y0, y1).
void fillRect(RgbCanvas& canvas, int x0, int y0, int x1, int y1, Colour colour,
              double opacity = 1.0);

}  // namespace talvik::cli
