/*
 * Two separate measures that share no state. quadIoU turns both shapes counter-clockwise, cuts the
 * first by each edge of the second and compares the areas. rocArea sorts the wrong scores and
 * counts pairs by binary search.
 */
#include "synth/scoring.h"

#include <algorithm>
#include <cstddef>

namespace talvik::synth {
namespace {

struct P {
    double x, y;
};

// Shoelace sum: positive when the corners run counter-clockwise with y up. (0,0), (1,0), (1,1),
// (0,1) gives 1, the reverse order -1.
double signedArea(const std::vector<P>& polygon) {
    double sum = 0;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const P& p = polygon[i];
        const P& q = polygon[(i + 1) % polygon.size()];
        sum += p.x * q.y - q.x * p.y;
    }
    return sum * 0.5;
}

std::vector<P> counterClockwise(const double (&corners)[4][2]) {
    std::vector<P> polygon;
    for (const auto& c : corners) polygon.push_back({c[0], c[1]});
    // clip keeps the left of each edge, so a clockwise polygon would keep the outside.
    if (signedArea(polygon) < 0) std::reverse(polygon.begin(), polygon.end());
    return polygon;
}

// The part of a polygon on the left of the directed line a -> b (the inside
// of a counter-clockwise polygon's edge).
std::vector<P> clip(const std::vector<P>& polygon, P a, P b) {
    std::vector<P> out;
    auto side = [&](P p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
    for (size_t i = 0; i < polygon.size(); ++i) {
        const P p = polygon[i];
        const P q = polygon[(i + 1) % polygon.size()];
        const double sp = side(p);
        const double sq = side(q);
        if (sp >= 0) out.push_back(p);
        if ((sp >= 0) != (sq >= 0)) {
            // The signs differ here, so the divisor is not zero: sp = 3 and sq = -1 give t = 0.75.
            const double t = sp / (sp - sq);
            out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
        }
    }
    return out;
}

}  // namespace

double quadIoU(const double (&a)[4][2], const double (&b)[4][2]) {
    const std::vector<P> pa = counterClockwise(a);
    const std::vector<P> pb = counterClockwise(b);
    const double areaA = signedArea(pa);
    const double areaB = signedArea(pb);
    // Written as a negation so that a NaN area also returns 0.
    if (!(areaA > 0) || !(areaB > 0)) return 0;
    std::vector<P> inside = pa;
    for (size_t i = 0; i < pb.size() && inside.size() >= 3; ++i) inside = clip(inside, pb[i], pb[(i + 1) % pb.size()]);
    const double overlap = inside.size() >= 3 ? signedArea(inside) : 0;
    if (!(overlap > 0)) return 0;
    // Rounding could lift equal shapes just above 1.
    return std::min(1.0, overlap / (areaA + areaB - overlap));
}

double rocArea(const std::vector<double>& rightScores, const std::vector<double>& wrongScores) {
    if (rightScores.empty() || wrongScores.empty()) return -1;
    std::vector<double> wrong = wrongScores;
    std::sort(wrong.begin(), wrong.end());
    double pairs = 0;
    for (const double s : rightScores) {
        // For s = 2 against 1, 2, 2, 3: below is 1 and upTo 3, so pairs gains 1 + 0.5 * 2 = 2.
        const auto below = std::lower_bound(wrong.begin(), wrong.end(), s) - wrong.begin();
        const auto upTo = std::upper_bound(wrong.begin(), wrong.end(), s) - wrong.begin();
        pairs += static_cast<double>(below) + 0.5 * static_cast<double>(upTo - below);
    }
    return pairs / (static_cast<double>(rightScores.size()) * static_cast<double>(wrong.size()));
}

}  // namespace talvik::synth
