// Replays the seed corpora and every crash the fuzzers found through the
// fuzz targets, so that the normal test run keeps them fixed. A target that
// finds its promise broken aborts, which fails this test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_targets.h"

namespace talvik::fuzz {
namespace {

namespace fs = std::filesystem;

using Target = int (*)(const uint8_t*, size_t);

std::vector<fs::path> inputsIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::is_directory(folder)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The seeds of the target, then its crashers; the number of seeds.
size_t replay(const std::string& name, Target target) {
    const fs::path root = TALVIK_FUZZ_DIR;
    const std::vector<fs::path> seeds = inputsIn(root / "corpus" / name);
    std::vector<fs::path> all = seeds;
    const std::vector<fs::path> crashers = inputsIn(root / "crashers" / name);
    all.insert(all.end(), crashers.begin(), crashers.end());
    for (const fs::path& file : all) {
        SCOPED_TRACE(file.string());
        std::ifstream stream(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)),
                                         std::istreambuf_iterator<char>());
        EXPECT_EQ(target(bytes.data(), bytes.size()), 0);
    }
    return seeds.size();
}

TEST(FuzzReplay, Segmentation) { EXPECT_GT(replay("segmentation", segmentationTarget), 0u); }

TEST(FuzzReplay, Extraction) { EXPECT_GT(replay("extraction", extractionTarget), 0u); }

TEST(FuzzReplay, Calibration) { EXPECT_GT(replay("calibration", calibrationTarget), 0u); }

#if defined(TALVIK_FUZZ_IMAGE_READER)
TEST(FuzzReplay, ImageReader) { EXPECT_GT(replay("image_reader", imageReaderTarget), 0u); }

TEST(FuzzReplay, Jp2Header) { EXPECT_GT(replay("jp2_header", jp2HeaderTarget), 0u); }

TEST(FuzzReplay, Wsq) { EXPECT_GT(replay("wsq", wsqTarget), 0u); }

TEST(FuzzReplay, Transactions) { EXPECT_GT(replay("an2k", an2kTarget), 0u); }
#endif

#if defined(TALVIK_FUZZ_TRUTH_READER)
TEST(FuzzReplay, TruthReader) { EXPECT_GT(replay("truth_reader", truthReaderTarget), 0u); }
#endif

// Inputs too short for any value still mean something.
TEST(FuzzReplay, EmptyAndTinyInputs) {
    const uint8_t bytes[3] = {0xFF, 0xFF, 0xFF};
    for (size_t size = 0; size <= sizeof bytes; ++size) {
        EXPECT_EQ(segmentationTarget(bytes, size), 0);
        EXPECT_EQ(extractionTarget(bytes, size), 0);
        EXPECT_EQ(calibrationTarget(bytes, size), 0);
#if defined(TALVIK_FUZZ_IMAGE_READER)
        EXPECT_EQ(imageReaderTarget(bytes, size), 0);
        EXPECT_EQ(jp2HeaderTarget(bytes, size), 0);
        EXPECT_EQ(wsqTarget(bytes, size), 0);
        EXPECT_EQ(an2kTarget(bytes, size), 0);
#endif
#if defined(TALVIK_FUZZ_TRUTH_READER)
        EXPECT_EQ(truthReaderTarget(bytes, size), 0);
#endif
    }
}

}  // namespace
}  // namespace talvik::fuzz
