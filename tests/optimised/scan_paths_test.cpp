// The candidate scan with its run marking sixteen bytes at a time and its
// narrowed count clearing against the plain scan: the same marks, counts,
// runs and candidates, byte for byte, from forks and noise to a full list.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "optimised/raster_fixture.h"
#include "tracing/trace_component.h"

namespace talvik {
namespace {

constexpr int kCandidates = 1000;

struct ScanResult {
    std::unique_ptr<DetectionWorkspace> workspace;
    std::vector<TrackRecord> candidates;
    int32_t count = 0;
};

ScanResult scan(const DetectionWorkspace& start, const std::vector<TrackRecord>& initial,
                bool plain) {
    ScanResult result{test::copyOf(start), initial, 0};
    if (plain) {
        scanCandidatesReference(*result.workspace, result.candidates.data(), &result.count);
    } else {
        scanCandidates(*result.workspace, result.candidates.data(), &result.count);
    }
    return result;
}

void expectSameScan(const DetectionWorkspace& start, const char* what) {
    // Candidate records start with the same stale content in both runs.
    std::vector<TrackRecord> initial(kCandidates);
    std::memset(initial.data(), 0x5A, initial.size() * sizeof(TrackRecord));
    const ScanResult plain = scan(start, initial, true);
    const ScanResult fast = scan(start, initial, false);
    ASSERT_EQ(fast.count, plain.count) << what;
    EXPECT_TRUE(test::sameBytes(fast.candidates.data(), plain.candidates.data(),
                                kCandidates * sizeof(TrackRecord)))
        << what;
    const DetectionWorkspace& a = *plain.workspace;
    const DetectionWorkspace& b = *fast.workspace;
    EXPECT_TRUE(test::sameBytes(a.byteRaster, b.byteRaster, sizeof a.byteRaster)) << what;
    EXPECT_TRUE(test::sameBytes(a.rowRunCounts, b.rowRunCounts, sizeof a.rowRunCounts)) << what;
    EXPECT_TRUE(test::sameBytes(a.runGrid, b.runGrid, sizeof a.runGrid)) << what;
    EXPECT_EQ(a.spanQueue.head, b.spanQueue.head) << what;
    EXPECT_EQ(a.spanQueue.tail, b.spanQueue.tail) << what;
}

// A marking raster as the second background fill leaves it: bright frame
// and background, dark pieces; branches, forks and runs of every width.
void fillPieces(DetectionWorkspace& workspace, double noise, std::mt19937& generator) {
    std::memset(workspace.byteRaster, 1, sizeof workspace.byteRaster);
    std::uniform_int_distribution<int> column(-30, kRasterWidth + 30);
    std::uniform_int_distribution<int> row(0, kRasterHeight + 20);
    std::uniform_int_distribution<int> width(1, 90);
    std::uniform_int_distribution<int> length(1, 200);
    std::uniform_int_distribution<int> slant(-2, 2);
    for (int piece = 0; piece < 30; ++piece) {
        int centre = column(generator);
        const int bottom = row(generator);
        const int half = width(generator) / 2;
        const int rows = length(generator);
        const int drift = slant(generator);
        for (int r = bottom; r > bottom - rows && r >= 0; --r) {
            if (r < kRasterHeight) {
                for (int x = centre - half; x <= centre + half; ++x) {
                    if (x >= 0 && x < kRasterWidth) {
                        workspace.byteRaster[r * kRasterWidth + x] = 0;
                    }
                }
            }
            centre += (r % 4 == 0) ? drift : 0;
        }
    }
    std::bernoulli_distribution flip(noise);
    for (int i = 0; i < kRasterSize; ++i) {
        if (flip(generator)) {
            workspace.byteRaster[i] = static_cast<uint8_t>(1 - workspace.byteRaster[i]);
        }
    }
    // Rows 0 and 1 are bright after the fill.
    std::memset(workspace.byteRaster, 1, 2 * kRasterWidth);
}

TEST(ScanPaths, PiecesWithAndWithoutNoise) {
    std::mt19937 generator(101);
    for (double noise : {0.0, 0.0, 0.01, 0.2, 0.5}) {
        auto workspace = test::emptyWorkspace(2000, 2500);
        fillPieces(*workspace, noise, generator);
        expectSameScan(*workspace, "pieces");
    }
}

// Fingers joined by a palm: forks that cut rows, traced again from above.
TEST(ScanPaths, HandShapes) {
    auto workspace = test::emptyWorkspace(1000, 250);
    std::memset(workspace->byteRaster, 1, sizeof workspace->byteRaster);
    auto box = [&](int x0, int y0, int x1, int y1) {
        for (int r = y0; r < y1; ++r) {
            for (int x = x0; x < x1; ++x) {
                workspace->byteRaster[r * kRasterWidth + x] = 0;
            }
        }
    };
    box(200, 150, 800, 249);
    for (int finger = 0; finger < 4; ++finger) {
        box(220 + 150 * finger, 20 + 15 * finger, 300 + 150 * finger, 150);
    }
    box(0, 100, 40, 249);    // dark at the left border
    box(960, 5, 1000, 60);   // and at the right one
    expectSameScan(*workspace, "hand");
}

// Enough pieces to fill the candidate list: the scan goes on without
// adding any.
TEST(ScanPaths, FullCandidateList) {
    auto workspace = test::emptyWorkspace(1000, 250);
    std::memset(workspace->byteRaster, 1, sizeof workspace->byteRaster);
    for (int r = 3; r < kRasterHeight; r += 4) {
        for (int x = 1; x < kRasterWidth; x += 3) {
            workspace->byteRaster[r * kRasterWidth + x] = 0;
            workspace->byteRaster[(r - 1) * kRasterWidth + x] = 0;
        }
    }
    expectSameScan(*workspace, "full list");
}

}  // namespace
}  // namespace talvik
