// The image-file library from several threads at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "imageio/image_io.h"
#include "test_files.h"

namespace talvik::io {
namespace {

using test::kWrittenExtensions;
using test::pictureImage;
using test::tempPath;

// Reads made on one thread before the others start are the reference: eight threads then decode
// the same files in overlapping order and count each result that differs.
TEST(Threads, ReadersRunSideBySide) {
    std::vector<std::string> paths;
    const GreyImage image = pictureImage(200, 150);
    for (const char* extension : kWrittenExtensions) {
        paths.push_back(tempPath(std::string("threads.") + extension));
        std::string error;
        ASSERT_TRUE(writeImage(paths.back(), image, error)) << error;
    }
    std::vector<ReadResult> first;
    for (const std::string& p : paths) first.push_back(readImage(p));
    // One counter per thread, so the increments need no lock; paths and first are only read once
    // the threads run.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is copied because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                // Thread 2 in round 3 takes index 5, modulo the number of files.
                const size_t k = static_cast<size_t>(t + round) % paths.size();
                const ReadResult r = readImage(paths[k]);
                if (!r.ok || r.image.pixels != first[k].image.pixels) ++mismatches[t];
                // A damaged file between the good ones.
                const std::vector<uint8_t> junk = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0};
                // The TIFF directory at offset 8 promises one entry but the bytes end there, so a
                // successful decode counts as a mismatch.
                if (decodeImage(junk.data(), junk.size()).ok) ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace talvik::io
