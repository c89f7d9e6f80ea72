#include "synth/hand_model.h"

#include <algorithm>
#include <cmath>

namespace talvik::synth::detail {

Box capsuleBox(const Capsule& c, const Placement& placement, int width, int height) {
    const double r = std::max(c.ra, c.rb) + 8;
    return placement.pixelBox(std::min(c.ax, c.bx) - r, std::min(c.ay, c.by) - r,
                              std::max(c.ax, c.bx) + r, std::max(c.ay, c.by) + r, width, height);
}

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

}  // namespace talvik::synth::detail
