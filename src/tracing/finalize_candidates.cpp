/*
 * Gives each candidate a finger slot, drops implausible candidates and joins pieces of the same
 * line, all in place on one array and its count. assignFingerSlots has to run first, because
 * filterCandidates and mergeCandidates both read the slot it writes. The filter and the merge
 * shrink the list through compact, which keeps the order of the survivors.
 */
#include "tracing/finalize_candidates.h"

#include <cmath>
#include <cstdint>

namespace talvik {

namespace {

// x of a guide line at height y; a horizontal guide (a = 0) stands for its
// midpoint.
double guideXAt(const LineSegment& g, double y) {
    // A zero a would make the division below fail.
    if (g.a == 0.0) {
        return g.midX;
    }
    return -(g.b * y + g.c) / g.a;
}

// This is a true distance only when (a, b) has length 1, since nothing is divided by its norm.
double distanceTo(const LineSegment& g, double x, double y) {
    return std::fabs(g.a * x + g.b * y + g.c);
}

// Moves the candidates that pass keep() to the front in their order.
template <typename Keep>
void compact(TrackRecord* candidates, int32_t* candidateCount, Keep keep) {
    // kept never passes i, so a record is overwritten only after it has been tested and, if kept,
    // copied.
    int kept = 0;
    const int count = *candidateCount;
    for (int i = 0; i < count; ++i) {
        if (!keep(candidates[i])) {
            continue;
        }
        if (kept < i) {
            candidates[kept] = candidates[i];
        }
        ++kept;
    }
    *candidateCount = kept;
}

// Keeps a count read from the workspace within the number of guides that may be indexed.
int clampCount(int count, int capacity) {
    if (count < 0) {
        return 0;
    }
    return count < capacity ? count : capacity;
}

}  // namespace

void assignFingerSlots(int32_t* candidateCount, TrackRecord* candidates,
                       const DetectionWorkspace& workspace,
                       const TrackRecord* fingerGuides,
                       const TrackRecord* gapGuides) {
    const double width = static_cast<double>(workspace.inputWidth);
    const double near = 0.1 * width;
    const int fingerCount = clampCount(workspace.fingerLineCount, 4);
    const int gapCount = clampCount(workspace.gapLineCount, 5);

    for (int n = 0; n < *candidateCount; ++n) {
        TrackRecord& candidate = candidates[n];
        const LineSegment& s = candidate.segment;
        // Slots are 1-based and 0 means no finger, so a slot from an earlier call never survives.
        candidate.fingerSlot = 0;
        for (int j = 0; j < fingerCount; ++j) {
            // Both ends must be near the guide; one far end is enough to reject a slanted piece.
            const LineSegment& g = fingerGuides[j].segment;
            if (!(distanceTo(g, s.x1, s.y1) < near && distanceTo(g, s.x2, s.y2) < near)) {
                continue;
            }
            // A gap guide beyond the count holds whatever an earlier image
            // left there, so it bounds neither side.
            const bool leftBounded = j > 0 && j - 1 < gapCount;
            // Finger j lies between gaps j - 1 and j. At width 300 an open side becomes -300 or
            // 600. Each bound is taken at the height of the end being tested, so slanted gap
            // guides work too.
            const bool rightBounded = j < gapCount;
            auto left = [&](double y) {
                return leftBounded ? guideXAt(gapGuides[j - 1].segment, y) : -width;
            };
            auto right = [&](double y) {
                return rightBounded ? guideXAt(gapGuides[j].segment, y) : 2.0 * width;
            };
            if (left(s.y1) <= s.x1 && s.x1 <= right(s.y1) && left(s.y2) <= s.x2 &&
                s.x2 <= right(s.y2)) {
                // The first matching finger wins, also for an end that lies exactly on a shared
                // gap guide.
                candidate.fingerSlot = j + 1;
                break;
            }
        }
    }
}

void filterCandidates(TrackRecord* candidates, const DetectionWorkspace& workspace,
                      int32_t* candidateCount) {
    const double lowerPart = 0.4 * static_cast<double>(workspace.inputHeight);
    compact(candidates, candidateCount, [&](const TrackRecord& candidate) {
        const LineSegment& s = candidate.segment;
        if (!(s.length > 0.0)) {
            return false;
        }
        if (!(std::fabs(s.y1 - s.y2) > 5.0)) {
            return false;
        }
        // Steep means closer to vertical than to horizontal. At height 200, a piece with midY
        // above 80 stays whatever its slope or slot; the others must be steep and have a slot.
        const bool steep = std::fabs(s.b) < std::fabs(s.a);
        return s.midY > lowerPart || (steep && candidate.fingerSlot != 0);
    });
}

void mergeCandidates(const DetectionWorkspace& workspace, TrackRecord* candidates,
                     int32_t* candidateCount) {
    const double mean = static_cast<double>(workspace.meanInputSize);
    const double minLength = 0.03 * mean;
    const double tolerance = 0.02 * mean;
    const double upperHalf = static_cast<double>(workspace.halfInputHeight);
    const int n = *candidateCount;

    // With a mean size of 300, only pieces longer than 9 in the upper half of the input are
    // joined.
    auto takesPart = [&](const TrackRecord& c) {
        return c.segment.length > minLength && c.segment.midY < upperHalf;
    };

    for (int i = 0; i < n; ++i) {
        TrackRecord& outer = candidates[i];
        if (!(takesPart(outer) && outer.fingerSlot != 0 && i + 1 < n)) {
            continue;
        }
        // Later pieces are compared with outer as it stands after earlier joins, so a chain of
        // pieces can grow into one.
        for (int r = i + 1; r < n; ++r) {
            TrackRecord& inner = candidates[r];
            if (!(takesPart(inner) && inner.fingerSlot == outer.fingerSlot)) {
                continue;
            }
            const bool outerIsUpper = outer.segment.midY < inner.segment.midY;
            TrackRecord& upper = outerIsUpper ? outer : inner;
            TrackRecord& lower = outerIsUpper ? inner : outer;
            const LineSegment& e = upper.segment;
            const LineSegment& f = lower.segment;

            const double dx = f.midX - e.midX;
            const double dy = f.midY - e.midY;
            const double dist = std::sqrt(dx * dx + dy * dy);
            if (!(dist < 2.5 * e.length || dist < 2.5 * f.length)) {
                continue;
            }
            // Both values are divisors in the ratios below.
            if (f.halfWidth == 0.0 || f.length == 0.0) {
                continue;
            }
            // L(x, y) is the signed distance from the line through both
            // midpoints, times dist.
            auto lineValue = [&](double x, double y) {
                return x * (e.midY - f.midY) + y * (f.midX - e.midX) +
                       (e.midX * f.midY - e.midY * f.midX);
            };
            // Scaling the limit by dist avoids a division: with tolerance 6 and dist 50, a line
            // value of 240 passes against 300, being 4.8 away. One end per piece is enough, as the
            // line runs through the midpoint and the other end lies equally far off.
            const double limit = tolerance * dist;
            if (!(std::fabs(lineValue(e.x1, e.y1)) < limit &&
                  std::fabs(lineValue(f.x1, f.y1)) < limit)) {
                continue;
            }
            // The limits are exclusive: lengths 40 and 10 give 4.0 and are rejected.
            const double widthRatio = e.halfWidth / f.halfWidth;
            const double lengthRatio = e.length / f.length;
            if (!(0.5 < widthRatio && widthRatio < 2.0 && 0.25 < lengthRatio &&
                  lengthRatio < 4.0)) {
                continue;
            }
            // The line joining the midpoints must be steep as well, so pieces lying side by side
            // are not joined.
            if (!(std::fabs(f.midX - e.midX) < std::fabs(e.midY - f.midY) && dist != 0.0)) {
                continue;
            }

            // Everything is taken from both pieces before the refit
            // rewrites the upper one.
            const double ux = (f.midX - e.midX) / dist;
            const double uy = (f.midY - e.midY) / dist;
            // The joined piece runs from the upper piece's far end to the lower one's. Midpoints
            // (50, 20) and (50, 60) with lengths 20 and 30 give y from 10 to 75.
            const double topX = e.midX - (e.length / 2) * ux;
            const double topY = e.midY - (e.length / 2) * uy;
            const double bottomX = f.midX + (f.length / 2) * ux;
            const double bottomY = f.midY + (f.length / 2) * uy;
            const double halfWidth = (e.halfWidth + f.halfWidth) / 2;
            refitTrack(topX, topY, bottomX, bottomY, halfWidth, upper);

            if (upper.pointCount > 0 && lower.pointCount > 0) {
                // The two points at the joint become one at their mean height, so 3 and 4 points
                // make 6.
                TrackPoint& joint = upper.points[upper.pointCount - 1];
                joint.y = (joint.y + lower.points[0].y) / 2;
            }
            // Points past the list's capacity are dropped.
            for (int p = 1; p < lower.pointCount; ++p) {
                if (upper.pointCount >= kTrackPointCapacity) {
                    break;
                }
                upper.points[upper.pointCount++] = lower.points[p];
            }
            // Zero length marks the piece as absorbed while the indices stay valid. If that piece
            // is outer, the inner loop goes on, but the zero-length test or a length ratio of 0
            // rejects its remaining pairs; the grown piece gets its own turn as outer later.
            lower.segment.length = 0.0;
        }
    }

    compact(candidates, candidateCount,
            [](const TrackRecord& c) { return c.segment.length > 0.0; });
}

}  // namespace talvik
