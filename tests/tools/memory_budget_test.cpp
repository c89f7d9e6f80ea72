// The batch memory budget: what its holders reserve never exceeds it, an
// image above it runs alone, and nobody waits for ever.
#include "batch/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "imageio/codec_table.h"
#include "imageio/image_claim.h"
#include "imageio/image_io.h"
#include "test_files.h"

namespace talvik::cli {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// Sixteen threads take jobs of mixed sizes, some above the whole budget;
// the bytes held at once (counted by the jobs themselves) stay within it,
// and a job above it holds the budget alone.
TEST(MemoryBudget, HoldersNeverExceedItAndLargeJobsRunAlone) {
    MemoryBudget budget(100 * kMiB);
    budget.setAside(20 * kMiB);
    std::atomic<uint64_t> held{0};
    std::atomic<int> holders{0};
    std::atomic<bool> broken{false};
    const uint64_t sizes[] = {10 * kMiB, 30 * kMiB, 79 * kMiB, 200 * kMiB, 1 * kMiB, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                const uint64_t bytes = sizes[(t + i) % 6];
                const MemoryBudget::Reservation reservation = budget.acquire(bytes);
                const uint64_t now = held += bytes;
                const int together = ++holders;
                if (bytes > 80 * kMiB ? together != 1 : now > 80 * kMiB) broken = true;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                held -= bytes;
                --holders;
                budget.release(reservation);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(broken);
    EXPECT_GE(budget.peak(), 200 * kMiB);  // the large job, alone
}

TEST(MemoryBudget, SizesAreReadAsWritten) {
    const struct {
        const char* text;
        uint64_t bytes;
    } good[] = {{"512M", 512 * kMiB},       {"2G", 2048 * kMiB}, {"1.5G", 1536 * kMiB},
                {"1.5GiB", 1536 * kMiB},    {"64MB", 64 * kMiB}, {"3000000", 3000000},
                {"1T", uint64_t{1} << 40},  {"4096k", 4 * kMiB}};
    for (const auto& c : good) {
        const auto parsed = parseMemorySize(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.bytes) << c.text;
    }
    for (const char* bad : {"", "G", "12", "1.2.3G", ".5G", "5.G", "-1G", "1e9", "5Q", "1 G"}) {
        EXPECT_FALSE(parseMemorySize(bad).has_value()) << bad;
    }
    EXPECT_GE(defaultMemoryBudget(), 16 * kMiB);
}

// The header's claim, read without decoding, for each format written.
TEST(ImageClaim, GivesTheSizeFromTheHeaderOfEachFormat) {
    const io::GreyImage image{123, 45, test::testPicture(123, 45)};
    for (const std::string& key : io::writtenKeys()) {
        SCOPED_TRACE(key);
        const std::string path = test::tempPath("claim." + key);
        std::string error;
        ASSERT_TRUE(io::writeImage(path, image, error)) << error;
        const io::ImageClaim claim = io::claimImage(path);
        EXPECT_TRUE(claim.recognised);
        EXPECT_TRUE(claim.known);
        EXPECT_EQ(claim.width, 123u);
        EXPECT_EQ(claim.height, 45u);
        const uint64_t reading = io::readingBytes(claim, io::ReadLimits{});
        EXPECT_GE(reading, claim.fileBytes + 123 * 45);
        EXPECT_LT(reading, 8 * kMiB);
    }
    const std::string text = test::tempPath("claim.txt");
    test::writeBytes(text, {'h', 'e', 'l', 'l', 'o'});
    EXPECT_FALSE(io::claimImage(text).recognised);
    EXPECT_EQ(io::readingBytes(io::claimImage(text), io::ReadLimits{}), 5u);
    // A special file is never opened for reading by the claim either.
    EXPECT_FALSE(io::claimImage("/dev/zero").recognised);
}

// An image the limit refuses costs only its file; one the header does not
// size is taken as the largest the limit lets through.
TEST(ImageClaim, EstimatesFollowTheLimits) {
    io::ImageClaim claim;
    claim.recognised = true;
    claim.known = true;
    claim.fileBytes = 1000;
    claim.width = 20000;
    claim.height = 20000;
    EXPECT_EQ(io::readingBytes(claim, io::ReadLimits{}), 1000u);
    claim.known = false;
    io::ReadLimits limits;
    limits.maxPixels = kMiB;
    EXPECT_GE(io::readingBytes(claim, limits), 1000 + kMiB);
}

}  // namespace
}  // namespace talvik::cli
