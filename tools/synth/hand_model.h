// The synthetic hand's model in its reference frame of 1200 x 1500 units:
// the shapes its outline is made of (tapered capsules, a convex polygon),
// the frame's placement in the picture, the crease mask, and the hand's
// layout for a seed with the variations of SynthOptions. synth_hand.cpp
// draws the picture from it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "synth/synth_hand.h"
#include "synth/synth_math.h"

namespace talvik::synth::detail {

constexpr double kReferenceWidth = 1200;
constexpr double kReferenceHeight = 1500;

// Smooth noise in [0, 1]: random values on a square lattice over the
// reference frame, blended with a smooth step.
class ValueNoise {
public:
    ValueNoise(SplitMix64& rng, double cell) : inverseCell_(1.0 / cell) {
        columns_ = toInt((kReferenceWidth + 2 * kMargin) / cell, 1, 4096) + 3;
        rows_ = toInt((kReferenceHeight + 2 * kMargin) / cell, 1, 4096) + 3;
        values_.resize(static_cast<size_t>(columns_) * rows_);
        for (float& v : values_) v = static_cast<float>(rng.unit());
    }

    double operator()(double x, double y) const {
        const double gx = (x + kMargin) * inverseCell_;
        const double gy = (y + kMargin) * inverseCell_;
        const int ix = floorToInt(gx, 0, columns_ - 2);
        const int iy = floorToInt(gy, 0, rows_ - 2);
        const double fx = smooth(clamp01(gx - ix));
        const double fy = smooth(clamp01(gy - iy));
        const float* row = values_.data() + static_cast<size_t>(iy) * columns_ + ix;
        const double top = row[0] + fx * (row[1] - row[0]);
        const double bottom = row[columns_] + fx * (row[columns_ + 1] - row[columns_]);
        return top + fy * (bottom - top);
    }

private:
    static constexpr double kMargin = 400;
    static double smooth(double t) { return t * t * (3 - 2 * t); }
    double inverseCell_;
    int columns_ = 0;
    int rows_ = 0;
    std::vector<float> values_;
};

// ---- Shapes in the reference frame ---------------------------------------

// A capsule from a to b whose radius runs from ra to rb.
struct Capsule {
    double ax = 0, ay = 0, bx = 0, by = 0, ra = 0, rb = 0;
    double inverseLengthSquared = 0;

    void finish() { inverseLengthSquared = 1.0 / ((bx - ax) * (bx - ax) + (by - ay) * (by - ay)); }

    double distance(double x, double y) const {
        const double dx = bx - ax;
        const double dy = by - ay;
        const double px = x - ax;
        const double py = y - ay;
        const double h = clamp01((px * dx + py * dy) * inverseLengthSquared);
        const double qx = px - h * dx;
        const double qy = py - h * dy;
        return std::sqrt(qx * qx + qy * qy) - (ra + h * (rb - ra));
    }
};

// A convex polygon, clockwise in image coordinates (y down). The distance
// is the largest distance beyond an edge line: exact near the edges, which
// is all the outline's soft edge needs.
struct ConvexPolygon {
    int count = 0;
    double nx[16] = {}, ny[16] = {}, offset[16] = {};

    void build(const double (*points)[2], int n) {
        count = n;
        for (int i = 0; i < n; ++i) {
            const double* p = points[i];
            const double* q = points[(i + 1) % n];
            const double ex = q[0] - p[0];
            const double ey = q[1] - p[1];
            const double length = std::sqrt(ex * ex + ey * ey);
            // Outward normal of a clockwise (y down) polygon.
            nx[i] = ey / length;
            ny[i] = -ex / length;
            offset[i] = nx[i] * p[0] + ny[i] * p[1];
        }
    }

    double edgeDistance(int i, double x, double y) const { return nx[i] * x + ny[i] * y - offset[i]; }

    double distance(double x, double y) const {
        double d = -1e30;
        for (int i = 0; i < count; ++i) d = std::max(d, edgeDistance(i, x, y));
        return d;
    }

    // The same over some of the edges only.
    double distance(const int* edges, int edgeCount, double x, double y) const {
        double d = -1e30;
        for (int i = 0; i < edgeCount; ++i) d = std::max(d, edgeDistance(edges[i], x, y));
        return d;
    }
};

struct Digit {
    double baseX = 0, baseY = 0;  // middle of the crease where it joins the palm
    double dirX = 0, dirY = -1;   // unit vector from the base toward the tip
    double length = 0;            // base to tip
    double width = 0;
    double creases[2] = {};       // distances of the flexion creases from the tip
    double coreAcross = 0, coreAlong = 0, coreStretch = 1;  // whorl of the tip
    double bend = 0;              // curvature of the ridges across the digit, over the width
    double angleDegrees = 0;      // of the direction, positive toward the right
    Capsule outline;
};

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels, x1 and y1 exclusive
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The frame: pixel (x, y) -> reference (X, Y) and back.
struct Placement {
    double scale = 1;    // pixels per reference unit
    double inverseScale = 1;
    double cosA = 1, sinA = 0;
    double pivotX = 600, pivotY = 900;
    double shiftX = 0, shiftY = 0;
    double imageCentreX = 0, imageCentreY = 0;

    void toReference(double x, double y, double& X, double& Y) const {
        const double qx = (x - imageCentreX) * inverseScale + kReferenceWidth / 2 - pivotX - shiftX;
        const double qy = (y - imageCentreY) * inverseScale + kReferenceHeight / 2 - pivotY - shiftY;
        X = pivotX + cosA * qx + sinA * qy;
        Y = pivotY - sinA * qx + cosA * qy;
    }

    void toPixel(double X, double Y, double& x, double& y) const {
        const double px = X - pivotX;
        const double py = Y - pivotY;
        const double qx = cosA * px - sinA * py;
        const double qy = sinA * px + cosA * py;
        x = (qx + pivotX + shiftX - kReferenceWidth / 2) * scale + imageCentreX;
        y = (qy + pivotY + shiftY - kReferenceHeight / 2) * scale + imageCentreY;
    }

    Box pixelBox(double x0, double y0, double x1, double y1, int width, int height) const {
        double minX = 1e30, minY = 1e30, maxX = -1e30, maxY = -1e30;
        const double corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
        for (const auto& c : corners) {
            double x, y;
            toPixel(c[0], c[1], x, y);
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
        }
        Box box;
        box.x0 = toInt(minX - 2, 0, width);
        box.y0 = toInt(minY - 2, 0, height);
        box.x1 = toInt(maxX + 3, 0, width);
        box.y1 = toInt(maxY + 3, 0, height);
        return box;
    }
};

// ---- Creases --------------------------------------------------------------

// Max-blended soft discs along curves, in pixels.
class CreaseMask {
public:
    CreaseMask(int width, int height)
        : width_(width), height_(height), mask_(static_cast<size_t>(width) * height, 0) {}

    void disc(double cx, double cy, double radius, double strength) {
        if (radius < 0.5) radius = 0.5;
        const int x0 = toInt(cx - radius - 1, 0, width_);
        const int x1 = toInt(cx + radius + 2, 0, width_);
        const int y0 = toInt(cy - radius - 1, 0, height_);
        const int y1 = toInt(cy + radius + 2, 0, height_);
        for (int y = y0; y < y1; ++y) {
            uint8_t* row = mask_.data() + static_cast<size_t>(y) * width_;
            const double dy = y - cy;
            for (int x = x0; x < x1; ++x) {
                const double dx = x - cx;
                const double d = std::sqrt(dx * dx + dy * dy);
                const double edge = clamp01(radius - d + 0.5);
                const int v = toInt(edge * strength * 255.0 + 0.5, 0, 255);
                if (v > row[x]) row[x] = static_cast<uint8_t>(v);
            }
        }
    }

    uint8_t at(size_t index) const { return mask_[index]; }

private:
    int width_;
    int height_;
    std::vector<uint8_t> mask_;
};

// ---- The hand -------------------------------------------------------------

struct Hand {
    Digit fingers[4];  // index, middle, ring, little: left to right
    Digit thumb;
    ConvexPolygon palm;
    double palmBox[4] = {};  // reference bounding box of the palm
    double ridgePeriod = 5.5;
    double palmFlow[4] = {};  // phase field of the palm
    double palmLeft = 0, palmRight = 0, palmBottom = 0;  // extremes of the palm polygon
    Capsule forearm;  // from the wrist down, drawn only when asked for
};

Box capsuleBox(const Capsule& c, const Placement& placement, int width, int height);

// A quadratic curve p0 - p1 - p2 in the reference frame, stamped with a
// half-thickness that the noise varies along it.
void stampCurve(CreaseMask& mask, const Placement& placement, const double p0[2],
                const double p1[2], const double p2[2], double halfThickness, double strength,
                SplitMix64& rng);

// A crease straight across a digit, a distance `fromTip` below its tip,
// slightly tilted and bowed, reaching a little beyond both edges.
void stampDigitCrease(CreaseMask& mask, const Placement& placement, const Digit& digit,
                      double fromTip, double halfThickness, double strength, SplitMix64& rng);

// The direction and the outline of a digit from its base, angle, length
// and width.
void shapeDigit(Digit& digit, double baseX, double baseY, double angleDegrees, double length);

void buildDigit(Digit& digit, double baseX, double baseY, double angleDegrees, double length,
                double width, double crease1, double crease2, SplitMix64& rng);

Hand layOutHand(SplitMix64& rng);

// A digit moved, turned or shortened after the layout; its creases and the
// core of its tip keep their places relative to the tip and the length.
void reshapeDigit(Digit& digit, double baseX, double baseY, double angleDegrees, double length);

// The variations of the hand itself, on the layout of the seed.
void varyHand(Hand& hand, const SynthOptions& options);

// Ridge phase of a digit at a point, in reference units.
double digitPhase(const Digit& digit, double X, double Y);

}  // namespace talvik::synth::detail
