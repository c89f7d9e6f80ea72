// The truth file of a labelled image, read and written, and the measures of
// an answer against it.
#include "synth/truth_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "synth/scoring.h"
#include "test_files.h"

namespace talvik::synth {
namespace {

// The corners are compared with EXPECT_EQ, so the JSON text must carry enough digits to give back
// the very same double. 847.1761590330907 written with six digits would come back as 847.176 and
// fail.
TEST(TruthFile, ReadsBackWhatItWrote) {
    SynthTruth truth;
    truth.hand = TruthHand::Left;
    truth.cameraLayout = true;
    truth.fingerCodes = {7, 8, 10};
    truth.hasPalm = true;
    truth.verdict = -1;
    const double corners[4][2] = {{847.1761590330907, 1587.4371944128866}, {-53.91874081935197, 1354.96},
                                  {147.6, 573.7628055871136}, {1048.718740819352, 0.1}};
    for (int c = 0; c < 4; ++c) {
        truth.palmCorners[c][0] = corners[c][0];
        truth.palmCorners[c][1] = corners[c][1];
    }
    SynthTruth back;
    std::string error;
    ASSERT_TRUE(parseTruth(truthJson(truth), back, error)) << error;
    EXPECT_EQ(back.hand, truth.hand);
    EXPECT_EQ(back.cameraLayout, truth.cameraLayout);
    EXPECT_EQ(back.fingerCodes, truth.fingerCodes);
    EXPECT_EQ(back.verdict, -1);
    ASSERT_TRUE(back.hasPalm);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(back.palmCorners[c][0], corners[c][0]);
        EXPECT_EQ(back.palmCorners[c][1], corners[c][1]);
    }

    // A picture without a hand: nothing but the hand is written.
    const std::string none = truthJson(SynthTruth{});
    EXPECT_EQ(none, "{\n  \"hand\": \"none\",\n  \"layout\": \"print\"\n}\n");
    // back still holds the left hand, its codes and its palm from the first parse. A parse that
    // set only the members it found would keep them and fail the checks on hasPalm and
    // fingerCodes.
    ASSERT_TRUE(parseTruth(none, back, error)) << error;
    EXPECT_EQ(back.hand, TruthHand::None);
    EXPECT_FALSE(back.hasPalm);
    EXPECT_TRUE(back.fingerCodes.empty());
}

TEST(TruthFile, TakesWhatALabellingToolWritesAndRefusesTheRest) {
    SynthTruth truth;
    std::string error;
    // The hand alone, members in any order, other members ignored.
    ASSERT_TRUE(parseTruth(R"({"source": "by hand", "hand": "right", "finger_codes": null})", truth, error))
        << error;
    EXPECT_EQ(truth.hand, TruthHand::Right);
    EXPECT_FALSE(truth.cameraLayout);

    // Each text is paired with a fragment of its message, so the wording around it may change. The
    // list of 7 and 11 shows that one bad code refuses the whole text, and 7.5 must not be cut to
    // 7.
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"", "unexpected end"},
        {"[1]", "one JSON object"},
        {R"({"hand": "both"})", "\"hand\""},
        {R"({"layout": "print"})", "\"hand\""},
        {R"({"hand": "left", "layout": "photo"})", "\"layout\""},
        {R"({"hand": "left", "finger_codes": [7, 11]})", "finger code"},
        {R"({"hand": "left", "finger_codes": [7.5]})", "finger code"},
        {R"({"hand": "left", "palm_corners": [[1, 2], [3, 4], [5, 6]]})", "\"palm_corners\""},
        {R"({"hand": "left", "palm_corners": [[1, 2], [3, 4], [5, 6], [7, "8"]]})", "\"palm_corners\""},
        {R"({"hand": "left"} x)", "text after"},
        {R"({"hand": "left", "verdict": "unsure"})", "\"verdict\""},
        {R"({"hand": "left)", "unterminated"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(parseTruth(c.text, truth, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(TruthFile, IsReadLikeAnImage) {
    // Only a regular file of at most 1 MB, and no nesting beyond what a
    // truth file has: a FIFO would hang the run, /dev/zero fill memory.
    SynthTruth truth;
    std::string error;
    // A FIFO left under this name by an earlier run would make mkfifo fail with EEXIST, so it is
    // unlinked first; mostly there is nothing to remove, and the result is not looked at.
    const std::string fifo = test::tempPath("fifo.truth.json");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = test::tempPath("zero.truth.json");
    ::unlink(zero.c_str());
    // The refusal has to judge what the link leads to: the expected message names a character
    // device, not a link.
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    const std::string folder = test::tempPath("folder.truth.json");
    std::filesystem::create_directories(folder);
    const std::string large = test::tempPath("large.truth.json");
    // Valid JSON, so that only its size can refuse it: the text around the padding has 28
    // characters, which puts the file 28 bytes over kTruthFileLimit.
    const std::string padded = R"({"hand": "left", "note": ")" + std::string(kTruthFileLimit, 'x') + "\"}";
    test::writeBytes(large, std::vector<uint8_t>(padded.begin(), padded.end()));
    const std::string deep = test::tempPath("deep.truth.json");
    // The brackets are balanced and unknown members are ignored, so the depth of 100 is the one
    // reason to refuse this file. The three levels in the good file below still pass.
    const std::string nested = R"({"hand": "left", "x": )" + std::string(100, '[') + std::string(100, ']') + "}";
    test::writeBytes(deep, std::vector<uint8_t>(nested.begin(), nested.end()));
    const std::string good = test::tempPath("good.truth.json");
    const std::string plain = R"({"hand": "left", "x": [[[1]]]})";
    test::writeBytes(good, std::vector<uint8_t>(plain.begin(), plain.end()));

    const struct {
        std::string path;
        const char* error;
    } refused[] = {
        {fifo, "not a regular file (a FIFO)"},
        {zero, "not a regular file (a character device)"},
        {folder, "Is a directory"},
        {large, "larger than the 1 MB a truth file may have"},
        {deep, "nested too deeply"},
        {test::tempPath("absent.truth.json"), "cannot open"},
    };
    // Nothing writes to the FIFO, so a plain blocking open for reading would never return: that
    // this loop comes to its end is part of the test.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(readTruthFile(c.path, truth, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.rfind(c.path, 0), 0u) << error;  // the error names the file
    }
    ASSERT_TRUE(readTruthFile(good, truth, error)) << error;
    EXPECT_EQ(truth.hand, TruthHand::Left);
}

TEST(TruthFile, LiesBesideItsImage) {
    EXPECT_EQ(truthPathFor("set/plain/004.png"), std::filesystem::path("set/plain/004.truth.json"));
    EXPECT_EQ(truthPathFor("scan.tiff"), std::filesystem::path("scan.truth.json"));
    EXPECT_EQ(truthPathFor("a.b/hand.jpg"), std::filesystem::path("a.b/hand.truth.json"));
}

TEST(Scoring, OverlapOfTwoRectangles) {
    // The corners run round the rectangle. reversed runs the other way and starts elsewhere, which
    // flips the sign of a shoelace area, yet the overlap must stay 1.
    const double square[4][2] = {{10, 10}, {0, 10}, {0, 0}, {10, 0}};
    const double reversed[4][2] = {{10, 0}, {0, 0}, {0, 10}, {10, 10}};
    const double halfOver[4][2] = {{15, 10}, {5, 10}, {5, 0}, {15, 0}};
    const double inside[4][2] = {{7.5, 7.5}, {2.5, 7.5}, {2.5, 2.5}, {7.5, 2.5}};
    const double apart[4][2] = {{30, 10}, {20, 10}, {20, 0}, {30, 0}};
    const double diamond[4][2] = {{5, 10}, {0, 5}, {5, 0}, {10, 5}};
    const double flat[4][2] = {{10, 0}, {0, 0}, {0, 0}, {10, 0}};
    EXPECT_DOUBLE_EQ(quadIoU(square, square), 1);
    EXPECT_DOUBLE_EQ(quadIoU(square, reversed), 1);
    // Shared 5 x 10 = 50, together 100 + 100 - 50 = 150. Swapping the arguments must not matter.
    EXPECT_DOUBLE_EQ(quadIoU(square, halfOver), 50.0 / 150.0);
    EXPECT_DOUBLE_EQ(quadIoU(halfOver, square), 50.0 / 150.0);
    EXPECT_DOUBLE_EQ(quadIoU(square, inside), 0.25);
    EXPECT_DOUBLE_EQ(quadIoU(square, diamond), 0.5);
    // The unit square and itself turned by 45 degrees about its middle
    // share a regular octagon: the overlap is 1 / sqrt(2).
    const double h = 0.5 * std::sqrt(2.0);
    const double unit[4][2] = {{0.5, 0.5}, {-0.5, 0.5}, {-0.5, -0.5}, {0.5, -0.5}};
    const double turned[4][2] = {{0, h}, {-h, 0}, {0, -h}, {h, 0}};
    // The octagon has the area 2 * (sqrt(2) - 1) = 0.8284, the union 2 - 0.8284 = 1.1716, and
    // their ratio is 0.7071. Rounding of the irrational corners calls for a tolerance.
    EXPECT_NEAR(quadIoU(unit, turned), 1 / std::sqrt(2.0), 1e-12);
    EXPECT_EQ(quadIoU(square, apart), 0);
    EXPECT_EQ(quadIoU(square, flat), 0);
}

TEST(Scoring, RocAreaOfAScore) {
    // The area is the share of pairs, one score from each list, in which the first list's score is
    // higher; a tie counts half. Here all 3 x 2 = 6 pairs are in order.
    EXPECT_DOUBLE_EQ(rocArea({90, 80, 70}, {10, 20}), 1);
    EXPECT_DOUBLE_EQ(rocArea({10, 20}, {90, 80, 70}), 0);
    EXPECT_DOUBLE_EQ(rocArea({50, 50}, {50}), 0.5);
    // Of the four pairs three are in order and one is a tie.
    EXPECT_DOUBLE_EQ(rocArea({60, 40}, {40, 20}), 3.5 / 4);
    // With an empty list there is no pair to count. -1 lies outside the range 0 to 1 of a real
    // area, so a caller can tell the two apart.
    EXPECT_EQ(rocArea({}, {1}), -1);
    EXPECT_EQ(rocArea({1}, {}), -1);
}

}  // namespace
}  // namespace talvik::synth
