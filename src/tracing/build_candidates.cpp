/*
 * Groups neighbouring rows with the same positive run count into bands and turns each run slot of
 * a band into a candidate, until the list is full. buildCandidatesInRows finds the bands; for each
 * slot k, buildCandidate fits a line to the run centres and then has findWidthMinima fill in the
 * points. Row counts 0, 2, 2, 2, 1, 1 give two candidates from rows 1 to 3 and one from rows 4 to
 * 5. The counts and the run grid must be filled beforehand, as they are only read here.
 */
#include "tracing/build_candidates.h"

#include <cmath>
#include <cstdint>

namespace talvik {

namespace {

// The caller's candidate array must have room for this many records.
constexpr int kCandidateCapacity = 1000;

const RunRecord& runAt(const DetectionWorkspace& workspace, int row, int k) {
    return workspace.runGrid[row * kRasterWidth + k];
}

void buildCandidate(const DetectionWorkspace& workspace, TrackRecord& candidate,
                    int k, int i, int j) {
    const int m = j - i + 1;
    // Integer sums: rows below 250 and centres below 1000 keep every sum far
    // inside 64 bits.
    int64_t sy = 0;
    int64_t syy = 0;
    int64_t sx = 0;
    int64_t sxy = 0;
    double sh = 0.0;
    int lo = 1000;
    int hi = 0;
    for (int y = i; y <= j; ++y) {
        const RunRecord& run = runAt(workspace, y, k);
        sy += y;
        syy += static_cast<int64_t>(y) * y;
        sx += run.centre;
        sxy += static_cast<int64_t>(run.centre) * y;
        sh += static_cast<double>(run.halfLength);
        const int left = run.centre - run.halfLength;
        const int right = run.centre + run.halfLength;
        if (left < lo) {
            lo = left;
        }
        if (right > hi) {
            hi = right;
        }
    }

    // Least squares for X = p + q*y, solved on the eigenvectors of the normal
    // matrix [[m, Sy], [Sy, Syy]].
    const double md = static_cast<double>(m);
    const double syd = static_cast<double>(sy);
    const double syyd = static_cast<double>(syy);
    const double sxd = static_cast<double>(sx);
    const double sxyd = static_cast<double>(sxy);
    // This angle makes the off-diagonal term of the rotated matrix vanish, so u and v are solved
    // separately and then turned back into p and q. Centres 10 and 12 at rows 4 and 5 give q = 2
    // and p = 2.
    const double theta =
        0.5 * std::atan2(static_cast<double>(2 * sy), static_cast<double>(syy - m));
    const double co = std::cos(theta);
    const double si = std::sin(theta);
    const double lambda1 = ((md * co) * co + (syyd * si) * si) - ((2.0 * co) * si) * syd;
    const double lambda2 = ((syyd * co) * co + (md * si) * si) + ((2.0 * co) * si) * syd;
    // A zero eigenvalue leaves its component at 0 instead of dividing by it.
    const double u = lambda1 == 0.0 ? 0.0 : (sxd * co - sxyd * si) / lambda1;
    const double v = lambda2 == 0.0 ? 0.0 : (sxyd * co + sxd * si) / lambda2;
    const double p = u * co + v * si;
    const double q = v * co - u * si;

    const double scaleX = workspace.scaleX;
    const double scaleY = workspace.scaleY;
    // The ends lie on the fitted line at rows i and j, not on the end runs' centres. Half lengths
    // 4 and 6 average 5, so 6 * scaleX is passed.
    buildLineSegment((p + q * i) * scaleX, i * scaleY, (p + q * j) * scaleX,
                     j * scaleY, (sh / md) * (scaleX * 1.2), candidate.segment);
    candidate.segment.leftX = lo * scaleX;
    candidate.segment.rightX = hi * scaleX;

    // The row below the band is the trace's seed row. A band reaching the
    // last row has no row below it; its last row stands in for it.
    const int end = j + 1 < kRasterHeight ? j + 1 : j;
    findWidthMinima(workspace, candidate, k, i, end);
}

}  // namespace

void buildCandidatesInRows(DetectionWorkspace& workspace, TrackRecord* candidates,
                           int32_t* candidateCount, int firstRow, int lastRow) {
    const int32_t* counts = workspace.rowRunCounts;
    const int end = lastRow + 1 < kRasterHeight ? lastRow + 1 : kRasterHeight;
    int i = firstRow > 0 ? firstRow : 0;
    while (i < end) {
        const int c = counts[i];
        if (c <= 0) {
            ++i;
            continue;
        }
        int j = i;
        // The band may look past lastRow, but the counts there are zero and c is positive, so it
        // stops.
        while (j + 1 < kRasterHeight && counts[j + 1] == c) {
            ++j;
        }
        // A single row leaves the slope undetermined, so it yields no candidate.
        if (j == i) {
            ++i;
            continue;
        }
        // A slot past the grid's width would read the next row's runs.
        const int slots = c < kRasterWidth ? c : kRasterWidth;
        for (int k = 0; k < slots; ++k) {
            // A full list takes no more candidates; the scan goes on.
            if (*candidateCount >= kCandidateCapacity) {
                break;
            }
            buildCandidate(workspace, candidates[*candidateCount], k, i, j);
            *candidateCount += 1;
        }
        i = j + 1;
    }
}

void buildCandidates(DetectionWorkspace& workspace, TrackRecord* candidates,
                     int32_t* candidateCount) {
    buildCandidatesInRows(workspace, candidates, candidateCount, 0, kRasterHeight - 1);
}

// For rows 10 to 15 with widths 6, 5, 3, 3, 4, 6 the points are rows 11, 12 and 15, times scaleY:
// the fixed first point, the minimum and the end row.
void findWidthMinima(const DetectionWorkspace& workspace, TrackRecord& candidate,
                     int k, int start, int end) {
    auto width = [&](int r) { return runAt(workspace, r, k).halfLength; };
    const double scaleY = workspace.scaleY;

    int count = 0;
    candidate.points[count++].y = (start + 1) * scaleY;
    int lastAccepted = start;

    for (int i = start; i <= end; ++i) {
        const int limit = i == start ? start + 5 : i + 15;
        const int last = limit < end ? limit : end;
        int f = i;
        int w = width(i);
        for (int r = i + 1; r <= last; ++r) {
            // Strictly less, so the topmost of equally narrow rows wins.
            if (width(r) < w) {
                w = width(r);
                f = r;
            }
        }
        // Both window ends only move down, so the minimum never moves back up and comparing with
        // the last accepted row is enough to avoid repeats.
        if (f == lastAccepted) {
            continue;
        }
        // The end row needs no further test. Any other minimum must lie below the window's first
        // row and have a wider row after it, which rules out a width that is still shrinking or
        // flat.
        bool accept = f == end;
        if (!accept && f != i) {
            for (int r = f + 1; r <= last; ++r) {
                if (width(r) > w) {
                    accept = true;
                    break;
                }
            }
        }
        if (accept && count < kTrackPointCapacity) {
            candidate.points[count++].y = f * scaleY;
            lastAccepted = f;
        }
    }
    candidate.pointCount = count;
}

}  // namespace talvik
