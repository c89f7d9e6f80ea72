/*
 * Finds the rule that turns down an image size or a set of corners by going through the checks in
 * a fixed order and returning a sentence at the first that fails. sizeRefusal expects a size that
 * was already refused and has a sentence for it in any case, while cornersRefusal returns an empty
 * text when its checks all pass. The order in cornersRefusal also protects its arithmetic: the
 * test for zero products comes before the divisions by them.
 */
#include "output/refusals.h"

#include <cmath>
#include <cstdio>

namespace talvik::cli {

namespace {

// Four significant digits keep the messages short: 1.0609 becomes "1.061". Even with a sign and a
// three-digit exponent the text fits the buffer.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

// |a / b| within the extraction's tolerance of 5 %, bounds included.
bool nearOne(double ratio) { return ratio >= 0.95 && ratio <= 1.05; }

}  // namespace

std::string sizeRefusal(int width, int height) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width < 1 || height < 1 || width > TALVIK_MAX_DIMENSION || height > TALVIK_MAX_DIMENSION) {
        return "an image of " + size + " is refused: each side must be 1 ... " +
               std::to_string(TALVIK_MAX_DIMENSION) + " pixels";
    }
    // Both sides are within bounds by now, which keeps the product small enough for an int. A
    // width of 100 allows a height of 2000; 2001 is too tall.
    if (height > TALVIK_MAX_ASPECT_RATIO * width) {
        return "an image of " + size + " is refused: it is more than " +
               std::to_string(TALVIK_MAX_ASPECT_RATIO) + " times taller than wide (the 20:1 rule)";
    }
    return "an image of " + size + " is refused";
}

std::string cornersRefusal(const Corners& corners) {
    // c0 top-left, c1 top-right, c2 bottom-left, c3 bottom-right.
    const Point c0 = corners.points[2];
    const Point c1 = corners.points[3];
    const Point c2 = corners.points[1];
    const Point c3 = corners.points[0];
    // Products of the x differences along the two sides that meet at the bottom-right and at the
    // top-left corner. One is zero when such a side is vertical, and both are divisors below.
    const double p3 = (c3.x - c1.x) * (c3.x - c2.x);
    const double p0 = (c0.x - c1.x) * (c0.x - c2.x);
    if (p3 == 0 || p0 == 0) {
        const bool axisAligned = c0.y == c1.y && c2.y == c3.y && c0.x == c2.x && c1.x == c3.x;
        if (axisAligned) {
            return "the corners form an axis-aligned rectangle, which the extraction refuses: "
                   "it is a plain crop (x " + number(std::fmin(c0.x, c1.x)) + " ... " +
                   number(std::fmax(c0.x, c1.x)) + ", y " + number(std::fmin(c0.y, c2.y)) +
                   " ... " + number(std::fmax(c0.y, c2.y)) + "), not a rotated cut";
        }
        return "a side of the rectangle is exactly vertical (the x of two neighbouring corners "
               "are equal), which the extraction refuses; tilt it slightly";
    }
    // Perpendicular sides have x and y products of equal size and opposite sign. Sides of (3, -4)
    // and (-4, -3) from the corner give 12 / -12, so 1. A NaN coordinate fails nearOne and is
    // reported here.
    const double angle3 = std::fabs((c3.y - c1.y) * (c3.y - c2.y) / p3);
    const double angle0 = std::fabs((c0.y - c1.y) * (c0.y - c2.y) / p0);
    if (!nearOne(angle3) || !nearOne(angle0)) {
        const bool atBottom = !nearOne(angle3);
        return std::string("the corners do not meet at a right angle at the ") +
               (atBottom ? "bottom-right" : "top-left") + " corner (ratio " +
               number(atBottom ? angle3 : angle0) +
               ", 0.95 ... 1.05 accepted); are they in the order bottom-right, bottom-left, "
               "top-left, top-right?";
    }
    const auto squared = [](Point a, Point b) {
        return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
    };
    // Ratios of squared lengths need no root: 103 against 100 gives 1.0609. The divisors are not
    // zero, because p0 and p3 were not.
    const double horizontal = squared(c2, c3) / squared(c0, c1);
    const double vertical = squared(c0, c2) / squared(c1, c3);
    if (!nearOne(horizontal) || !nearOne(vertical)) {
        return "opposite sides of the rectangle differ in length by more than the 5 % the "
               "extraction accepts (squared ratio " +
               number(nearOne(horizontal) ? vertical : horizontal) + ")";
    }
    // One is added to both differences, and 0.5 before truncating rounds to the nearest whole
    // number: differences of 3 and 2 give sqrt(16 + 9) + 0.5, so 5.
    const double outW = std::trunc(
        std::sqrt((c1.x - c0.x + 1) * (c1.x - c0.x + 1) + (c1.y - c0.y + 1) * (c1.y - c0.y + 1)) + 0.5);
    const double outH = std::trunc(
        std::sqrt((c2.x - c0.x + 1) * (c2.x - c0.x + 1) + (c2.y - c0.y + 1) * (c2.y - c0.y + 1)) + 0.5);
    if (!(outW >= 1) || !(outH >= 1)) {
        return "the rectangle is smaller than one pixel";
    }
    return std::string();
}

}  // namespace talvik::cli
