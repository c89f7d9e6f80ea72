/*
 * Draws lines, polygons, discs and rectangles into a picture of three bytes a pixel, cutting each
 * shape to the picture before it touches a pixel. drawLine clips a line, applies the dashes and
 * passes short pieces to stampSegment, which tests pixel centres and calls RgbCanvas::blend.
 * Convex polygons and translucent rectangles become runs of pixels in a row, which blendRun mixes
 * through a BlendTable. blend and BlendTable share one formula, so a pixel comes out alike by
 * either way. Pixel centres lie at whole-number coordinates.
 */
#include "render/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace talvik::cli {
namespace {

bool finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Clips the segment a-b to the rectangle [lo, hi] in both coordinates
// (Liang-Barsky). False when nothing of it lies inside.
bool clipSegment(Vec2& a, Vec2& b, double loX, double loY, double hiX, double hiY) {
    double t0 = 0;
    double t1 = 1;
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    // Each i is one border: left, right, top, bottom. A negative p means that the segment runs
    // inwards across it, a positive p outwards, and a negative q that a lies outside it.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - loX, hiX - a.x, a.y - loY, hiY - a.y};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this border: the segment is wholly on one side, and dividing by p would
        // fail.
        if (p[i] == 0) {
            if (q[i] < 0) {
                return false;
            }
            continue;
        }
        const double t = q[i] / p[i];
        // Inward crossings raise the start, outward ones lower the end. From x = -10 to 30 with
        // loX = 0, p is -40 and q is -10, so t0 becomes 0.25 and the start moves to x = 0.
        if (p[i] < 0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) {
            return false;
        }
    }
    // Both ends are computed before a is overwritten, since both are measured from the old a.
    const Vec2 start = {a.x + t0 * dx, a.y + t0 * dy};
    const Vec2 end = {a.x + t1 * dx, a.y + t1 * dy};
    a = start;
    b = end;
    return true;
}

// Pixel index range [lo, hi] of a span of doubles, clipped to [0, limit).
bool pixelRange(double lo, double hi, int limit, int& first, int& last) {
    // Written as negations so that a NaN bound also gives false.
    if (!(hi >= 0) || !(lo <= limit - 1)) {
        return false;
    }
    // Limiting the doubles before the cast keeps huge values out of the int. A span of 2.3 to 5.8
    // with limit 5 gives pixels 3 to 4.
    first = static_cast<int>(std::max(0.0, std::ceil(lo)));
    last = static_cast<int>(std::min(static_cast<double>(limit - 1), std::floor(hi)));
    return first <= last;
}

// Fills the pixels whose centre lies within width / 2 of the segment.
void stampSegment(RgbCanvas& canvas, Vec2 a, Vec2 b, double width, Colour colour,
                  double opacity, std::vector<uint8_t>* done) {
    const double r = width / 2;
    int x0, x1, y0, y1;
    if (!pixelRange(std::min(a.x, b.x) - r, std::max(a.x, b.x) + r, canvas.width, x0, x1) ||
        !pixelRange(std::min(a.y, b.y) - r, std::max(a.y, b.y) + r, canvas.height, y0, y1)) {
        return;
    }
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            double t = 0;
            if (lengthSquared > 0) {
                // The nearest point of the segment, as a fraction of its length. Clamping to its
                // ends gives the line round caps; a segment of no length keeps t = 0 and becomes a
                // disc.
                t = std::clamp(((x - a.x) * dx + (y - a.y) * dy) / lengthSquared, 0.0, 1.0);
            }
            const double ex = x - (a.x + t * dx);
            const double ey = y - (a.y + t * dy);
            if (ex * ex + ey * ey > r * r) {
                continue;
            }
            // A translucent line blends each pixel once, so that the
            // overlapping ends of its pieces do not show.
            if (done != nullptr) {
                uint8_t& mark = (*done)[static_cast<size_t>(y) * canvas.width + x];
                if (mark != 0) {
                    continue;
                }
                mark = 1;
            }
            canvas.blend(x, y, colour, opacity);
        }
    }
}

}  // namespace

RgbCanvas::RgbCanvas(int w, int h, Colour fill) : width(w), height(h) {
    stride = static_cast<size_t>(w) * 3;
    pixels.resize(stride * static_cast<size_t>(h));
    // Rows have no prefix here, so the pixels follow one another without gaps and can be filled in
    // one pass.
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = fill.r;
        pixels[i + 1] = fill.g;
        pixels[i + 2] = fill.b;
    }
}

// Reuses the buffer for another size, with prefix extra bytes in front of each row: a width of 100
// and a prefix of 1 make a stride of 301. Only the prefix bytes are cleared; the pixels may still
// hold parts of the last picture, so the caller has to write them all.
void RgbCanvas::reshape(int w, int h, size_t prefix) {
    width = w;
    height = h;
    origin = prefix;
    stride = static_cast<size_t>(w) * 3 + prefix;
    // resize() keeps the capacity; only a larger picture maps new pages.
    pixels.resize(stride * static_cast<size_t>(h));
    if (prefix > 0)
        for (int y = 0; y < h; ++y) std::memset(row(y) - prefix, 0, prefix);
}

void RgbCanvas::blend(int x, int y, Colour colour, double opacity) {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return;
    }
    uint8_t* p = row(y) + static_cast<size_t>(x) * 3;
    if (opacity == 1.0) {
        // The colour itself, as the mix below gives it at full opacity.
        p[0] = colour.r;
        p[1] = colour.g;
        p[2] = colour.b;
        return;
    }
    const uint8_t channels[3] = {colour.r, colour.g, colour.b};
    for (int c = 0; c < 3; ++c) {
        // Adding 0.5 before the cast rounds to the nearest value: 10 mixed with 255 at 0.25 gives
        // 71.25, stored as 71.
        const double mixed = p[c] + (channels[c] - p[c]) * opacity;
        p[c] = static_cast<uint8_t>(std::clamp(mixed + 0.5, 0.0, 255.0));
    }
}

// Holds the mixed result for each of the 256 old values of each channel, so that a run costs one
// lookup per byte. The formula must stay the same as in blend, or shapes drawn by the two would
// differ in shade.
BlendTable::BlendTable(Colour colour, double opacity) {
    const uint8_t channels[3] = {colour.r, colour.g, colour.b};
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            const double mixed = v + (channels[c] - v) * opacity;
            values[c][v] = static_cast<uint8_t>(std::clamp(mixed + 0.5, 0.0, 255.0));
        }
    }
}

void RgbCanvas::blendRun(int x0, int x1, int y, const BlendTable& table) {
    // Both ends are inclusive and are cut to the picture, so callers may pass runs that stick out
    // or are empty.
    x0 = std::max(x0, 0);
    x1 = std::min(x1, width - 1);
    if (y < 0 || y >= height || x0 > x1) {
        return;
    }
    uint8_t* p = row(y) + static_cast<size_t>(x0) * 3;
    for (int x = x0; x <= x1; ++x, p += 3) {
        p[0] = table.values[0][p[0]];
        p[1] = table.values[1][p[1]];
        p[2] = table.values[2][p[2]];
    }
}

void drawLine(RgbCanvas& canvas, Vec2 a, Vec2 b, double width, Colour colour, double dash,
              double opacity) {
    if (!finite(a) || !finite(b) || canvas.width <= 0 || canvas.height <= 0) {
        return;
    }
    // The clip rectangle is wider than the picture by more than half the line width, so the round
    // cap at a clipped end falls outside and does not show.
    const double margin = width + 2 + (dash > 0 ? 2 * dash : 0);
    const Vec2 originalA = a;
    if (!clipSegment(a, b, -margin, -margin, canvas.width + margin, canvas.height + margin)) {
        return;
    }
    std::vector<uint8_t> doneMask;
    std::vector<uint8_t>* done = nullptr;
    // One mask serves all pieces and dashes of this line. It costs a byte for each pixel of the
    // picture, so opaque lines, where drawing a pixel twice changes nothing, go without it.
    if (opacity < 1) {
        doneMask.assign(static_cast<size_t>(canvas.width) * canvas.height, 0);
        done = &doneMask;
    }
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    // Pieces of a few pixels keep the box that each piece scans small.
    const double piece = 16;
    // A line of no length is drawn as a dot; the steps below divide by the length.
    if (length == 0) {
        stampSegment(canvas, a, b, width, colour, opacity, done);
        return;
    }
    const auto stamp = [&](double from, double to) {
        // Each piece ends where the next begins, and the last is cut to the end of the span.
        // Scanning one box around a long diagonal would test many pixels far from it.
        for (double s = from; s < to; s += piece) {
            const double e = std::min(to, s + piece);
            stampSegment(canvas, {a.x + dx * s / length, a.y + dy * s / length},
                         {a.x + dx * e / length, a.y + dy * e / length}, width, colour, opacity,
                         done);
        }
    };
    if (dash <= 0) {
        stamp(0, length);
        return;
    }
    // The dash pattern runs from the unclipped start, so that a line keeps
    // its pattern however it is clipped.
    const double offset = std::hypot(a.x - originalA.x, a.y - originalA.y);
    const double period = 2 * dash;
    // Starts at or before the clipped start, in step with the pattern. With dash 8 and 20 clipped
    // off, fmod(20, 16) is 4, so the first dash runs from -4 to 4 and is drawn from 0 to 4, the
    // next from 12 to 20.
    for (double s = -std::fmod(offset, period); s < length; s += period) {
        const double from = std::max(0.0, s);
        const double to = std::min(length, s + dash);
        if (to > from) {
            stamp(from, to);
        }
    }
}

void drawPolygon(RgbCanvas& canvas, const Vec2* points, int count, double width, Colour colour,
                 double dash) {
    for (int i = 0; i < count; ++i) {
        // The modulo joins the last point to the first. Each side is a line of its own, so the
        // dash pattern starts afresh at each corner.
        drawLine(canvas, points[i], points[(i + 1) % count], width, colour, dash);
    }
}

void fillConvexPolygon(RgbCanvas& canvas, const Vec2* points, int count, Colour colour,
                       double opacity, int rowFrom, int rowTo) {
    if (count < 3) {
        return;
    }
    double loX = points[0].x, hiX = points[0].x, loY = points[0].y, hiY = points[0].y;
    for (int i = 0; i < count; ++i) {
        // One point that is not finite drops the whole polygon, since neither the bounds nor the
        // crossings would mean anything.
        if (!finite(points[i])) {
            return;
        }
        loX = std::min(loX, points[i].x);
        hiX = std::max(hiX, points[i].x);
        loY = std::min(loY, points[i].y);
        hiY = std::max(hiY, points[i].y);
    }
    int x0, x1, y0, y1;
    if (!pixelRange(loX, hiX, canvas.width, x0, x1) || !pixelRange(loY, hiY, canvas.height, y0, y1)) {
        return;
    }
    // Inside when on the same side of every edge, either winding (on an
    // edge counts as inside).
    const auto inside = [&](int x, int y) {
        bool positive = false;
        bool negative = false;
        for (int i = 0; i < count; ++i) {
            const Vec2 p = points[i];
            const Vec2 q = points[(i + 1) % count];
            // The sign of the cross product tells on which side of edge p-q the pixel lies; zero
            // is on its line and sets neither flag.
            const double cross = (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
            positive = positive || cross > 0;
            negative = negative || cross < 0;
        }
        return !(positive && negative);
    };
    // rowTo is exclusive. Each row is worked out on its own, so filling a polygon in adjoining
    // bands of rows gives the same pixels as filling it at once.
    y0 = std::max(y0, rowFrom);
    y1 = std::min(y1, rowTo - 1);
    if (y0 > y1) {
        return;
    }
    const BlendTable table(colour, opacity);
    // The inside of a convex polygon meets each row in one run of pixels:
    // the edges' crossings of the row give its ends nearly, and the test
    // above, walked a pixel or two from there, exactly.
    for (int y = y0; y <= y1; ++y) {
        // An inverted range beyond the polygon's bounds, so that the first crossing replaces both
        // ends.
        double lo = hiX + 1;
        double hi = loX - 1;
        for (int i = 0; i < count; ++i) {
            const Vec2 p = points[i];
            const Vec2 q = points[(i + 1) % count];
            if ((p.y > y && q.y > y) || (p.y < y && q.y < y)) continue;
            // The edge from (0, 0) to (10, 20) crosses row 5 at x = 0 + 5 * 10 / 20 = 2.5. A
            // horizontal edge on the row has no single crossing and would divide by zero, so both
            // its ends count instead.
            const double x = p.y == q.y ? p.x : p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y);
            lo = std::min({lo, x, p.y == q.y ? q.x : x});
            hi = std::max({hi, x, p.y == q.y ? q.x : x});
        }
        if (lo > hi) continue;
        // Rounding outwards starts the walk at or just beyond the edge, and the clamp keeps it
        // within the picture and the cast within range.
        int left = static_cast<int>(std::clamp(std::floor(lo), static_cast<double>(x0),
                                                static_cast<double>(x1)));
        int right = static_cast<int>(std::clamp(std::ceil(hi), static_cast<double>(x0),
                                                 static_cast<double>(x1)));
        // Moves outwards while the next pixel is still inside, or inwards to the first one that
        // is; the right end does the same in mirror image.
        if (inside(left, y)) {
            while (left > x0 && inside(left - 1, y)) --left;
        } else {
            while (left <= right && !inside(left, y)) ++left;
        }
        if (left > right) {
            if (!inside(right, y)) continue;
        }
        if (inside(right, y)) {
            while (right < x1 && inside(right + 1, y)) ++right;
        } else {
            while (right >= left && !inside(right, y)) --right;
        }
        // One run for the row touches each pixel once, so a translucent fill stays even.
        if (left <= right) canvas.blendRun(left, right, y, table);
    }
}

void fillDisc(RgbCanvas& canvas, Vec2 centre, double radius, Colour colour, double opacity) {
    if (!finite(centre)) {
        return;
    }
    int x0, x1, y0, y1;
    if (!pixelRange(centre.x - radius, centre.x + radius, canvas.width, x0, x1) ||
        !pixelRange(centre.y - radius, centre.y + radius, canvas.height, y0, y1)) {
        return;
    }
    // Each pixel of the bounding box is tested and blended at most once. A radius of 1 around a
    // pixel's centre covers five pixels: the centre and its four neighbours.
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double dx = x - centre.x;
            const double dy = y - centre.y;
            if (dx * dx + dy * dy <= radius * radius) {
                canvas.blend(x, y, colour, opacity);
            }
        }
    }
}

void fillRect(RgbCanvas& canvas, int x0, int y0, int x1, int y1, Colour colour, double opacity) {
    // x1 and y1 are exclusive: (2, 2) to (5, 4) fills three columns and two rows. Limiting them to
    // the picture is what allows the direct writes below, which do no checks of their own.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, canvas.width);
    y1 = std::min(y1, canvas.height);
    if (opacity == 1.0) {
        // What the blend gives at full opacity, v + (c - v) * 1 rounded, is
        // c for every v: the glyphs' dots of the labels and the legend, a
        // few thousand small squares an overlay, skip making a table each.
        for (int y = y0; y < y1; ++y) {
            uint8_t* p = canvas.row(y) + 3 * static_cast<size_t>(x0);
            for (int x = x0; x < x1; ++x, p += 3) {
                p[0] = colour.r;
                p[1] = colour.g;
                p[2] = colour.b;
            }
        }
        return;
    }
    const BlendTable table(colour, opacity);
    for (int y = y0; y < y1; ++y) {
        // blendRun takes an inclusive end, hence x1 - 1; an empty rectangle gives a run that ends
        // before it starts, which it ignores.
        canvas.blendRun(x0, x1 - 1, y, table);
    }
}

}  // namespace talvik::cli
