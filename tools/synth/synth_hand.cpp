// Drawing a synthetic palm print.
//
// The hand is laid out in a reference frame of 1200 x 1500 units (a right
// hand, fingers up), turned and shifted slightly by the seed, and scaled
// into the image keeping its aspect. Every pixel of the hand's bounding box
// is mapped back into that frame, where the outline is a union of distance
// fields (tapered capsules for the fingers and the thumb, a convex polygon
// for the palm) and the ridges are the bands of a phase field of each part.
// Creases are stamped into a mask first and brighten the hand where they
// run.
//
// Reproducibility: only +, -, *, / and square roots, which IEEE arithmetic
// gives the same on every machine; sines come from a table built with a
// fixed polynomial; random numbers from splitmix64; no standard
// distributions, whose output differs between standard libraries.
#include "synth/synth_hand.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "synth/synth_capture.h"
#include "synth/synth_math.h"

namespace talvik::synth {

namespace {

using namespace detail;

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

Box capsuleBox(const Capsule& c, const Placement& placement, int width, int height) {
    const double r = std::max(c.ra, c.rb) + 8;
    return placement.pixelBox(std::min(c.ax, c.bx) - r, std::min(c.ay, c.by) - r,
                              std::max(c.ax, c.bx) + r, std::max(c.ay, c.by) + r, width, height);
}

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

// A quadratic curve p0 - p1 - p2 in the reference frame, stamped with a
// half-thickness that the noise varies along it.
void stampCurve(CreaseMask& mask, const Placement& placement, const double p0[2],
                const double p1[2], const double p2[2], double halfThickness, double strength,
                SplitMix64& rng) {
    const double chord = std::sqrt((p2[0] - p0[0]) * (p2[0] - p0[0]) + (p2[1] - p0[1]) * (p2[1] - p0[1])) +
                         std::sqrt((p1[0] - p0[0]) * (p1[0] - p0[0]) + (p1[1] - p0[1]) * (p1[1] - p0[1]));
    const double radiusPixels = halfThickness * placement.scale;
    const double step = std::max(0.35, radiusPixels * 0.4) / placement.scale;
    const int steps = toInt(chord / step, 4, 100000);
    const double wobblePhase = rng.unit();
    const double wobbleRate = rng.range(1.5, 3.5);
    const CosineTable& cosineOf = cosineTable();
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double a = (1 - t) * (1 - t);
        const double b = 2 * (1 - t) * t;
        const double c = t * t;
        const double X = a * p0[0] + b * p1[0] + c * p2[0];
        const double Y = a * p0[1] + b * p1[1] + c * p2[1];
        double x, y;
        placement.toPixel(X, Y, x, y);
        // Thinner toward the ends, and irregular along the way.
        const double taper = std::min(1.0, std::min(t, 1 - t) * 8 + 0.35);
        const double wobble = 1 + 0.25 * cosineOf(wobbleRate * t + wobblePhase);
        mask.disc(x, y, radiusPixels * taper * wobble, strength);
    }
}

// A crease straight across a digit, a distance `fromTip` below its tip,
// slightly tilted and bowed, reaching a little beyond both edges.
void stampDigitCrease(CreaseMask& mask, const Placement& placement, const Digit& digit,
                      double fromTip, double halfThickness, double strength, SplitMix64& rng) {
    const double along = digit.length - fromTip;
    const double nx = -digit.dirY;  // across the digit, toward the right
    const double ny = digit.dirX;
    const double cx = digit.baseX + digit.dirX * along;
    const double cy = digit.baseY + digit.dirY * along;
    const double half = digit.width * 0.5 + 10;
    const double tilt = rng.jitter(0.07) * half;
    const double bow = rng.range(-2.0, 6.0);
    const double p0[2] = {cx - nx * half - digit.dirX * tilt, cy - ny * half - digit.dirY * tilt};
    const double p2[2] = {cx + nx * half + digit.dirX * tilt, cy + ny * half + digit.dirY * tilt};
    const double p1[2] = {cx - digit.dirX * bow, cy - digit.dirY * bow};
    stampCurve(mask, placement, p0, p1, p2, halfThickness, strength, rng);
}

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

// The direction and the outline of a digit from its base, angle, length
// and width.
void shapeDigit(Digit& digit, double baseX, double baseY, double angleDegrees, double length) {
    const double angle = angleDegrees * kPi / 180;
    digit.angleDegrees = angleDegrees;
    digit.baseX = baseX;
    digit.baseY = baseY;
    digit.dirX = sine(angle);
    digit.dirY = -cosine(angle);
    digit.length = length;
    const double width = digit.width;
    const double tipRadius = width * 0.5 * 0.9;
    // Reaching into the palm, so that the union has no seam.
    const double into = width * 0.7;
    digit.outline.ax = baseX - digit.dirX * into;
    digit.outline.ay = baseY - digit.dirY * into;
    digit.outline.bx = baseX + digit.dirX * (length - tipRadius);
    digit.outline.by = baseY + digit.dirY * (length - tipRadius);
    digit.outline.ra = width * 0.5 * 1.02;
    digit.outline.rb = tipRadius;
    digit.outline.finish();
}

void buildDigit(Digit& digit, double baseX, double baseY, double angleDegrees, double length,
                double width, double crease1, double crease2, SplitMix64& rng) {
    digit.width = width;
    shapeDigit(digit, baseX, baseY, angleDegrees, length);
    digit.creases[0] = crease1 * length;
    digit.creases[1] = crease2 * length;
    digit.coreAcross = rng.jitter(0.12) * width;
    digit.coreAlong = length - digit.creases[0] * rng.range(0.42, 0.55);
    digit.coreStretch = rng.range(1.1, 1.6);
    digit.bend = rng.range(-0.5, 0.5) / width;
}

Hand layOutHand(SplitMix64& rng) {
    Hand hand;
    // Index, middle, ring, little: base x, base y, angle (degrees, positive
    // toward the right), length, width, then the two creases as fractions of
    // the length from the tip.
    struct FingerPlan {
        double x, y, angle, length, width, crease1, crease2;
    };
    const FingerPlan plans[4] = {
        {325, 705, -3.0, 490, 128, 0.40, 0.66},
        {505, 668, 0.0, 560, 142, 0.345, 0.655},
        {682, 690, 3.0, 530, 136, 0.335, 0.65},
        {838, 760, 11.0, 400, 116, 0.30, 0.64},
    };
    // One common spread of the fingers and independent small changes.
    const double spread = rng.range(-4.0, 5.0);
    for (int f = 0; f < 4; ++f) {
        const FingerPlan& p = plans[f];
        // One draw per statement: the order of evaluation of function
        // arguments is unspecified, and the draws must come in a fixed order.
        const double angle = p.angle + spread * (f - 1.5) / 1.5 + rng.jitter(1.5);
        const double length = p.length * rng.range(0.93, 1.07);
        const double width = p.width * rng.range(0.95, 1.05);
        const double x = p.x + rng.jitter(10);
        const double y = p.y + rng.jitter(12);
        const double crease1 = p.crease1 + rng.jitter(0.02);
        const double crease2 = p.crease2 + rng.jitter(0.02);
        buildDigit(hand.fingers[f], x, y, angle, length, width, crease1, crease2, rng);
    }
    // The thumb, from the thenar toward the upper left.
    const double thumbX = 300 + rng.jitter(10);
    const double thumbY = 990 + rng.jitter(20);
    const double thumbAngle = -52 + rng.jitter(5);
    const double thumbLength = 300 * rng.range(0.92, 1.08);
    const double thumbWidth = 158 * rng.range(0.95, 1.05);
    buildDigit(hand.thumb, thumbX, thumbY, thumbAngle, thumbLength, thumbWidth, 0.48, 0.95, rng);
    // The palm, clockwise from below the index finger.
    const double grow = rng.jitter(12);
    const double palm[][2] = {
        {262 - grow, 700},  {510, 650},          {905 + grow, 735},  {922 + grow, 900},
        {912 + grow, 1180}, {868 + grow, 1420},  {700, 1470},        {430, 1462},
        {262 - grow, 1330}, {212 - grow, 1100},  {228 - grow, 880},
    };
    hand.palm.build(palm, static_cast<int>(sizeof palm / sizeof palm[0]));
    hand.palmLeft = 212 - grow;
    hand.palmRight = 922 + grow;
    hand.palmBottom = 1470;
    hand.palmBox[0] = 200 - 30;
    hand.palmBox[1] = 640;
    hand.palmBox[2] = 940 + 30;
    hand.palmBox[3] = 1480;
    hand.ridgePeriod = rng.range(5.2, 6.0);
    hand.palmFlow[0] = rng.range(0.10, 0.30);     // slant of the palm ridges
    hand.palmFlow[1] = rng.range(2e-4, 5e-4);     // their bow
    hand.palmFlow[2] = rng.range(12.0, 24.0);     // wave amplitude
    hand.palmFlow[3] = rng.unit();                // wave phase
    return hand;
}

// A digit moved, turned or shortened after the layout; its creases and the
// core of its tip keep their places relative to the tip and the length.
void reshapeDigit(Digit& digit, double baseX, double baseY, double angleDegrees, double length) {
    const double ratio = length / digit.length;
    digit.creases[0] = digit.creases[0] * ratio;
    digit.creases[1] = digit.creases[1] * ratio;
    digit.coreAlong = digit.coreAlong * ratio;
    shapeDigit(digit, baseX, baseY, angleDegrees, length);
}

// The variations of the hand itself, on the layout of the seed.
void varyHand(Hand& hand, const SynthOptions& options) {
    Digit* fingers = hand.fingers;
    if (options.pose == FingerPose::Closed) {
        // Side by side from the middle finger outward with a hair's gap at
        // the base, and nearly parallel, so that the gaps close to the tips.
        double x[4];
        x[1] = fingers[1].baseX;
        x[0] = x[1] - (fingers[0].width + fingers[1].width) * 0.5 - 4;
        x[2] = x[1] + (fingers[1].width + fingers[2].width) * 0.5 + 4;
        x[3] = x[2] + (fingers[2].width + fingers[3].width) * 0.5 + 4;
        for (int f = 0; f < 4; ++f) {
            Digit& d = fingers[f];
            reshapeDigit(d, x[f], d.baseY, d.angleDegrees * 0.2, d.length);
        }
    } else if (options.pose == FingerPose::Spread) {
        for (int f = 0; f < 4; ++f) {
            Digit& d = fingers[f];
            const double outward = f - 1.5;
            reshapeDigit(d, d.baseX + outward * 22, d.baseY, d.angleDegrees + outward * 11, d.length);
        }
    }
    if (options.bentFinger >= 0 && options.bentFinger < 4) {
        // A curled finger prints shorter and leans aside: the index and
        // middle finger to the left, the ring and little finger to the right.
        Digit& d = fingers[options.bentFinger];
        const double lean = options.bentFinger < 2 ? -16 : 16;
        reshapeDigit(d, d.baseX, d.baseY, d.angleDegrees + lean, d.length * 0.58);
    }
    if (options.missingFinger >= 0 && options.missingFinger < 4) {
        Digit& d = fingers[options.missingFinger];
        reshapeDigit(d, d.baseX, d.baseY, d.angleDegrees, d.length * 0.16);
    }
    if (options.forearm) {
        // Down from the wrist and out of the picture, a little wider below.
        Capsule& c = hand.forearm;
        c.ax = (hand.palmLeft + hand.palmRight) * 0.5;
        c.ay = hand.palmBottom - 120;
        c.bx = c.ax + 40;
        c.by = hand.palmBottom + 1500;
        c.ra = (hand.palmRight - hand.palmLeft) * 0.36;
        c.rb = c.ra * 1.25;
        c.finish();
    }
    if (options.thumbAcross) {
        // From the thenar over the palm toward the little finger's side.
        Digit& d = hand.thumb;
        reshapeDigit(d, d.baseX + 40, d.baseY + 70, 72, d.length * 1.05);
    }
}

// Ridge phase of a digit at a point, in reference units.
double digitPhase(const Digit& digit, double X, double Y) {
    const double px = X - digit.baseX;
    const double py = Y - digit.baseY;
    const double along = px * digit.dirX + py * digit.dirY;
    const double across = px * -digit.dirY + py * digit.dirX;
    if (along > digit.length - digit.creases[0]) {
        // The tip: closed loops round a core.
        const double u = across - digit.coreAcross;
        const double v = (along - digit.coreAlong) * digit.coreStretch;
        return std::sqrt(u * u + v * v);
    }
    return along + digit.bend * across * across;
}

}  // namespace

talvik::io::GreyImage synthesizeHand(const SynthOptions& options, SynthTruth* truth) {
    int width = std::clamp(options.width, 16, talvik::io::kMaxImageSide);
    int height = std::clamp(options.height, 16, talvik::io::kMaxImageSide);
    while (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > talvik::io::kMaxImagePixels) {
        width = std::max(16, width - width / 8);
        height = std::max(16, height - height / 8);
    }

    if (options.scene != Scene::Hand) {
        io::GreyImage image = drawScene(options.scene, options.seed, width, height);
        finishCapture(image, options);
        if (truth) *truth = SynthTruth{};
        return image;
    }

    SplitMix64 rng{0x7a1b5eedull ^ (static_cast<uint64_t>(options.seed) << 20)};
    rng.next();
    Hand hand = layOutHand(rng);
    // The palm as the hand is laid out, before any finger moves: from the
    // mean line of the finger bases down to the wrist.
    const double palmTop = (hand.fingers[0].baseY + hand.fingers[1].baseY + hand.fingers[2].baseY +
                            hand.fingers[3].baseY) * 0.25;
    varyHand(hand, options);

    Placement placement;
    placement.scale = std::min(width / kReferenceWidth, height / kReferenceHeight) * rng.range(0.95, 1.0);
    // Each variation of the placement only where asked for, so that the
    // plain print keeps its bits.
    if (options.zoom != 1) placement.scale *= options.zoom;
    placement.inverseScale = 1.0 / placement.scale;
    double turnDegrees = rng.jitter(3.0);
    if (options.turnDegrees != 0) turnDegrees += options.turnDegrees;
    const double turn = turnDegrees * kPi / 180;
    placement.cosA = cosine(turn);
    placement.sinA = sine(turn);
    placement.shiftX = rng.jitter(20);
    placement.shiftY = rng.jitter(12);
    placement.imageCentreX = width * 0.5;
    placement.imageCentreY = height * 0.5;
    if (options.offsetX != 0) placement.imageCentreX += options.offsetX * width;
    if (options.offsetY != 0) placement.imageCentreY += options.offsetY * height;

    const ValueNoise warp(rng, 34);
    const ValueNoise ink(rng, 120);
    const ValueNoise edge(rng, 14);
    const uint32_t grainSeed = static_cast<uint32_t>(rng.next());

    // Things beside the hand: pens, cables, the edge of a sleeve or a
    // table, in pixels, from numbers of their own.
    struct Clutter {
        Capsule bar;
        double darkness;
    };
    std::vector<Clutter> clutter;
    if (options.clutter > 0) {
        SplitMix64 things{0xc1077e4ull ^ (static_cast<uint64_t>(options.seed) << 12)};
        const double side = std::min(width, height);
        for (int k = 0; k < std::min(options.clutter, 12); ++k) {
            Clutter c;
            c.bar.ax = things.range(-0.1, 1.1) * width;
            c.bar.ay = things.range(-0.1, 1.1) * height;
            const double angle = things.range(0.0, 2 * kPi);
            const double length = things.range(0.3, 0.9) * side;
            c.bar.bx = c.bar.ax + cosine(angle) * length;
            c.bar.by = c.bar.ay + sine(angle) * length;
            c.bar.ra = c.bar.rb = things.range(0.008, 0.05) * side;
            c.bar.finish();
            c.darkness = things.range(40.0, 150.0);
            clutter.push_back(c);
        }
    }

    // Creases: two flexion creases and the base crease of each finger, one
    // across the thumb, and the three main lines of the palm.
    CreaseMask creases(width, height);
    for (const Digit& finger : hand.fingers) {
        stampDigitCrease(creases, placement, finger, finger.creases[0], 4.2, 1.0, rng);
        stampDigitCrease(creases, placement, finger, finger.creases[1], 4.6, 1.0, rng);
        stampDigitCrease(creases, placement, finger, finger.length, 4.0, 0.9, rng);
    }
    stampDigitCrease(creases, placement, hand.thumb, hand.thumb.creases[0], 4.0, 0.9, rng);
    {
        const double heart0[2] = {930, 905 + rng.jitter(20)};
        const double heart1[2] = {700, 780 + rng.jitter(25)};
        const double heart2[2] = {455 + rng.jitter(25), 760 + rng.jitter(20)};
        stampCurve(creases, placement, heart0, heart1, heart2, 3.2, 0.85, rng);
        const double head0[2] = {250, 905 + rng.jitter(20)};
        const double head1[2] = {520, 930 + rng.jitter(30)};
        const double head2[2] = {890, 1060 + rng.jitter(40)};
        stampCurve(creases, placement, head0, head1, head2, 3.0, 0.8, rng);
        const double life0[2] = {262, 900 + rng.jitter(15)};
        const double life1[2] = {470 + rng.jitter(30), 1060};
        const double life2[2] = {430 + rng.jitter(30), 1460};
        stampCurve(creases, placement, life0, life1, life2, 3.4, 0.85, rng);
    }

    // The hand's box in pixels: the blocks outside it are background.
    Box fingerBoxes[4];
    for (int f = 0; f < 4; ++f) fingerBoxes[f] = capsuleBox(hand.fingers[f].outline, placement, width, height);
    const Box thumbBox = capsuleBox(hand.thumb.outline, placement, width, height);
    const Box palmBox = placement.pixelBox(hand.palmBox[0], hand.palmBox[1], hand.palmBox[2],
                                           hand.palmBox[3], width, height);
    Box all = palmBox;
    for (const Box& b : fingerBoxes) {
        all.x0 = std::min(all.x0, b.x0);
        all.y0 = std::min(all.y0, b.y0);
        all.x1 = std::max(all.x1, b.x1);
        all.y1 = std::max(all.y1, b.y1);
    }
    all.x0 = std::min(all.x0, thumbBox.x0);
    all.y0 = std::min(all.y0, thumbBox.y0);
    all.x1 = std::max(all.x1, thumbBox.x1);
    all.y1 = std::max(all.y1, thumbBox.y1);
    const int partTotal = options.forearm ? 7 : 6;
    if (options.forearm) {
        const Box armBox = capsuleBox(hand.forearm, placement, width, height);
        all.x0 = std::min(all.x0, armBox.x0);
        all.y0 = std::min(all.y0, armBox.y0);
        all.x1 = std::max(all.x1, armBox.x1);
        all.y1 = std::max(all.y1, armBox.y1);
    }
    // Parts 0-3 the fingers, 4 the thumb, 5 the palm, 6 the forearm.
    auto partDistance = [&](int p, double X, double Y) {
        return p < 4 ? hand.fingers[p].outline.distance(X, Y)
               : p == 4 ? hand.thumb.outline.distance(X, Y)
               : p == 5 ? hand.palm.distance(X, Y)
                        : hand.forearm.distance(X, Y);
    };

    talvik::io::GreyImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height);
    const CosineTable& cosineOf = cosineTable();
    const double pixel = 1.0 / placement.scale;  // reference units per pixel
    const double inverseTurns = 1.0 / hand.ridgePeriod;

    // The image in blocks: a block far from every part is background, and
    // only the parts that can be nearest somewhere in a block are measured
    // in it. The distance fields change by at most about one unit per unit
    // of distance, which bounds what a block's centre says about its pixels.
    constexpr int kBlock = 16;
    const double blockReach = (kBlock * 0.7072 + 1) * pixel * 1.1;
    for (int by = 0; by < height; by += kBlock) {
        for (int bx = 0; bx < width; bx += kBlock) {
            const int xEnd = std::min(width, bx + kBlock);
            const int yEnd = std::min(height, by + kBlock);
            int parts[7];
            int partCount = 0;
            int palmEdges[16];
            int palmEdgeCount = 0;
            const bool nearHand = bx < all.x1 && xEnd > all.x0 && by < all.y1 && yEnd > all.y0;
            if (nearHand) {
                double X, Y;
                placement.toReference(bx + kBlock * 0.5, by + kBlock * 0.5, X, Y);
                double centreDistance[7];
                double nearest = 1e30;
                for (int p = 0; p < partTotal; ++p) {
                    centreDistance[p] = partDistance(p, X, Y);
                    nearest = std::min(nearest, centreDistance[p]);
                }
                if (nearest <= blockReach + 16) {
                    for (int p = 0; p < partTotal; ++p) {
                        // A thumb across the palm lies on top of it, so it
                        // counts wherever it is near.
                        const bool onTop = p == 4 && options.thumbAcross &&
                                           centreDistance[p] <= blockReach + 16;
                        if (centreDistance[p] <= nearest + 2 * blockReach || onTop) parts[partCount++] = p;
                    }
                }
                // Of the palm's edges, only those that can give the largest
                // edge distance somewhere in the block.
                palmEdgeCount = 0;
                for (int e = 0; e < hand.palm.count; ++e) {
                    if (hand.palm.edgeDistance(e, X, Y) >= centreDistance[5] - 2 * blockReach)
                        palmEdges[palmEdgeCount++] = e;
                }
            }
            for (int y = by; y < yEnd; ++y) {
                uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * width;
                for (int x = bx; x < xEnd; ++x) {
                    const uint32_t grain =
                        hash32(static_cast<uint32_t>(x), static_cast<uint32_t>(y), grainSeed);
                    double background = 244.0 + static_cast<double>(grain & 7u) * 0.5;
                    if (options.style == Style::Ink) {
                        // A card, greyer than the scanner's glass, with fibres.
                        background = 224.0 + static_cast<double>(grain & 15u) * 0.75;
                    } else if (options.style == Style::Photo) {
                        // A wall, lit more at the top than at the bottom.
                        background = 232.0 - 30.0 * y / height + static_cast<double>(grain & 7u);
                    } else if (options.style == Style::Binary) {
                        background = 255.0;
                    }
                    for (const Clutter& c : clutter) {
                        const double cover = clamp01(0.5 - c.bar.distance(x, y));
                        background += cover * (c.darkness - background);
                    }
                    row[x] = static_cast<uint8_t>(toInt(background + 0.5, 0, 255));
                    if (partCount == 0) continue;
                    double X, Y;
                    placement.toReference(x, y, X, Y);
                    // The part the pixel lies deepest in.
                    double best = 1e30;
                    int part = -1;
                    double thumbDistance = 1e30;
                    for (int i = 0; i < partCount; ++i) {
                        const int p = parts[i];
                        const double d = p == 5 ? hand.palm.distance(palmEdges, palmEdgeCount, X, Y)
                                                : partDistance(p, X, Y);
                        if (p == 4) thumbDistance = d;
                        if (d < best) {
                            best = d;
                            part = p;
                        }
                    }
                    // Where the thumb lies over the palm, its edge parts from
                    // the palm as a bright line, which is how it prints.
                    double thumbEdge = 0;
                    if (options.thumbAcross && part >= 0 && thumbDistance < 10) {
                        if (thumbDistance < 0) part = 4;
                        const double off = thumbDistance - 3;
                        thumbEdge = clamp01(1 - (off < 0 ? -off : off) / 6) * 0.85;
                    }
                    if (part < 0 || best > 12) continue;
                    // A ragged outline: the edge moves by a few units.
                    if (best > -12) best += (edge(X, Y) - 0.5) * 5.0;
                    // A photo's outline is out of focus over a few pixels.
                    const double cover = options.style == Style::Photo
                                             ? clamp01(0.5 - best * placement.scale * 0.3)
                                             : clamp01(0.5 - best * placement.scale);
                    if (cover <= 0) continue;
                    if (part == 6) {
                        // Skin without ridges; on the glass the arm barely
                        // touches, so a print shows it faint.
                        double skin = 88.0 + 45.0 * ink(X, Y) + 10.0 * warp(X, Y);
                        if (options.style != Style::Photo) skin = skin + 0.6 * (background - skin);
                        skin += static_cast<double>(static_cast<int>((grain >> 8) & 7u) - 4);
                        row[x] = static_cast<uint8_t>(toInt(background + cover * (skin - background) + 0.5, 0, 255));
                        continue;
                    }
                    double phase;
                    if (part < 4) {
                        phase = digitPhase(hand.fingers[part], X, Y);
                    } else if (part == 4) {
                        phase = digitPhase(hand.thumb, X, Y);
                    } else {
                        const double dx = X - 640;
                        phase = Y + hand.palmFlow[0] * X + hand.palmFlow[1] * dx * dx +
                                hand.palmFlow[2] * cosineOf(X * (1 / 380.0) + Y * (1 / 520.0) + hand.palmFlow[3]);
                    }
                    phase += (warp(X, Y) - 0.5) * 7.0;
                    double ridge = cosineOf(phase * inverseTurns) * 1.5;
                    ridge = ridge > 1 ? 1 : (ridge < -1 ? -1 : ridge);
                    double value = 112.0 + 50.0 * ridge;
                    const double crease = creases.at(static_cast<size_t>(y) * width + x) * (1.0 / 255.0);
                    if (options.style == Style::Photo) {
                        // Skin without ridges, shaded by the hand's relief;
                        // the creases are folds, darker than the skin.
                        value = 88.0 + 45.0 * ink(X, Y) + 10.0 * warp(X, Y);
                        value += static_cast<double>(static_cast<int>((grain >> 8) & 7u) - 4);
                        value -= crease * 30.0;
                        if (thumbEdge > 0) value -= thumbEdge * 30.0;
                    } else {
                        if (options.style == Style::Ink) {
                            // Ink: hard ridges, blotches where it ran thin,
                            // and specks where it did not take.
                            ridge = cosineOf(phase * inverseTurns) * 4.0;
                            ridge = ridge > 1 ? 1 : (ridge < -1 ? -1 : ridge);
                            value = 95.0 + 75.0 * ridge;
                            if (((grain >> 12) & 31u) == 0) value = 230.0;
                        }
                        // Patches of light inking.
                        const double thin = options.style == Style::Ink ? 0.45 : 0.6;
                        const double light = clamp01((ink(X, Y) - thin) * 3.5) * 0.55;
                        value += light * (228.0 - value);
                        value += static_cast<double>(static_cast<int>((grain >> 8) & 15u) - 8);
                        value += crease * (238.0 - value);
                        if (thumbEdge > 0) value += thumbEdge * (238.0 - value);
                    }
                    double out = background + cover * (value - background);
                    // A scanner that delivers its print thresholded: ridges
                    // black, the rest white.
                    if (options.style == Style::Binary) out = out < 150 ? 0.0 : 255.0;
                    row[x] = static_cast<uint8_t>(toInt(out + 0.5, 0, 255));
                }
            }
        }
    }

    // A camera shows the hand the other way round from a print.
    const bool mirror = options.leftHand != options.cameraLayout;
    if (mirror) mirrorRows(image);
    if (truth) {
        SynthTruth t;
        t.hand = options.leftHand ? TruthHand::Left : TruthHand::Right;
        t.cameraLayout = options.cameraLayout;
        t.hasPalm = true;
        // Bottom-right, bottom-left, top-left, top-right of the right hand
        // upright; a mirror image swaps right and left.
        const double corners[4][2] = {{hand.palmRight, hand.palmBottom},
                                      {hand.palmLeft, hand.palmBottom},
                                      {hand.palmLeft, palmTop},
                                      {hand.palmRight, palmTop}};
        for (int c = 0; c < 4; ++c) {
            const int from = mirror ? (c ^ 1) : c;
            double x, y;
            placement.toPixel(corners[from][0], corners[from][1], x, y);
            t.palmCorners[c][0] = mirror ? (width - 1) - x : x;
            t.palmCorners[c][1] = y;
        }
        if (options.quarterTurns % 4 == 0) {
            // Whole fingers, by the place of their bases in the picture.
            double order[4];
            int codes[4];
            int count = 0;
            for (int f = 0; f < 4; ++f) {
                if (f == options.missingFinger) continue;
                double x, y;
                placement.toPixel(hand.fingers[f].baseX, hand.fingers[f].baseY, x, y);
                order[count] = mirror ? (width - 1) - x : x;
                codes[count] = (t.hand == TruthHand::Right ? 2 : 7) + f;
                ++count;
            }
            for (int i = 0; i < count; ++i) {
                int first = i;
                for (int j = i + 1; j < count; ++j) {
                    if (order[j] < order[first]) first = j;
                }
                std::swap(order[i], order[first]);
                std::swap(codes[i], codes[first]);
                t.fingerCodes.push_back(codes[i]);
            }
        }
        for (int q = 0; q < options.quarterTurns % 4; ++q) {
            // Clockwise: (x, y) goes to (h - 1 - y, x) of a picture h high.
            const int h = (q % 2 == 0) ? height : width;
            for (auto& corner : t.palmCorners) {
                const double x = corner[0];
                corner[0] = (h - 1) - corner[1];
                corner[1] = x;
            }
        }
        *truth = t;
    }
    finishCapture(image, options);
    return image;
}

}  // namespace talvik::synth
