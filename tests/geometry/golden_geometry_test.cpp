// The work raster and the cut-out of the golden images against the
// checkpoints of an independent reference computation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "geometry/cut_rotated_rectangle.h"
#include "geometry/scale_into_work_raster.h"
#include "pipeline/kernel_selection.h"
#include "support/images.h"
#include "support/json.h"
#include "support/sha256.h"

namespace talvik {
namespace {

constexpr int kTargetWidth = 1001;
constexpr int kTargetHeight = 251;

class GoldenGeometry : public ::testing::TestWithParam<const char*> {
protected:
    // The parameter is a base name that picks both files: "right_1200x1500" loads
    // golden/right_1200x1500.pgm as the input and the .json beside it as the expected values, so
    // image and checkpoints must keep the same name.
    void SetUp() override {
        const std::string name = GetParam();
        image_ = test::readPgm(test::testDataPath("golden/" + name + ".pgm"));
        expected_ = test::readJsonFile(test::testDataPath("golden/" + name + ".json"));
    }

    test::GreyImage image_;
    test::JsonValue expected_;
};

TEST_P(GoldenGeometry, WorkRasterMatchesCheckpoint) {
    const test::JsonValue* stage = nullptr;
    // The loop variable has to be a reference: stage keeps its address after the loop, so it must
    // point into expected_, which the fixture keeps alive for the whole test.
    for (const test::JsonValue& s : expected_["stages"].items) {
        if (s["stage"].text == "workRaster") {
            stage = &s;
        }
    }
    ASSERT_NE(stage, nullptr);

    std::vector<uint8_t> raster(static_cast<size_t>(kTargetWidth) * kTargetHeight, 0);
    ASSERT_TRUE(scaleIntoWorkRaster(selectedKernels(), image_.pixels.data(), image_.width,
                                    image_.height, raster.data(), kTargetWidth, kTargetHeight));
    EXPECT_EQ(test::sha256Hex(raster.data(), raster.size()), (*stage)["sha256"].text);
}

TEST_P(GoldenGeometry, ExtractOfCornersMatchesCheckpoint) {
    // The corners are held in the export's order: bottom-right, bottom-left,
    // top-left, top-right.
    const test::JsonValue& corners = expected_["corners"];
    ASSERT_EQ(corners.size(), 8u);
    // Maps corner k to the number pair at 2k and 2k + 1, so point(2), the top-left corner, reads
    // values 4 and 5.
    const auto point = [&](int k) {
        return CornerPoint{corners[2 * k].number, corners[2 * k + 1].number};
    };
    const test::JsonValue& expected = expected_["extractOfCorners"];

    uint8_t* cutOut = nullptr;
    int outW = 0;
    int outH = 0;
    // The arguments go top-left, top-right, bottom-left, bottom-right, hence the indices 2, 3, 1,
    // 0 into the export's order. Swapping two of them would turn or mirror the cut-out and change
    // its hash.
    const Outcome status = extractRectangle(selectedKernels(), image_.pixels.data(), image_.width,
                                            image_.height, &cutOut, &outW, &outH, point(2),
                                            point(3), point(1), point(0));
    // The checkpoints record 0 for a cut-out and nothing else.
    ASSERT_EQ(status == Outcome::Ok ? 0 : -1, expected["status"].asInt());
    // Size and hash are compared only for a successful cut; otherwise the status comparison above
    // is the whole test.
    if (status == Outcome::Ok) {
        ASSERT_NE(cutOut, nullptr);
        EXPECT_EQ(outW, expected["outW"].asInt());
        EXPECT_EQ(outH, expected["outH"].asInt());
        EXPECT_EQ(test::sha256Hex(cutOut, static_cast<size_t>(outW) * outH),
                  expected["cutoutSha256"].text);
    }
    // The cut-out arrives through a pointer to pointer and belongs to the caller, who releases it
    // with free. A null pointer is harmless here.
    std::free(cutOut);
}

INSTANTIATE_TEST_SUITE_P(Images, GoldenGeometry,
                         ::testing::Values("right_1200x1500", "left_tilted_1600x2000",
                                           "right_band_800x1000", "right_drawn_1200x1500",
                                           "right_tall_1200x2800"));

}  // namespace
}  // namespace talvik
