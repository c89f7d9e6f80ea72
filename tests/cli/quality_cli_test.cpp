// The tool's quality, polarity and declared hand: the JSON members, the
// options and the summary line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_fixture.h"

namespace talvik::cli_test {
namespace {

using test::JsonValue;
using Quality = CliTest;

// Keeps the order of the report, so comparing two lists checks the order of the fingers as well as
// their codes.
std::vector<int> codesOf(const JsonValue& report) {
    std::vector<int> codes;
    for (const JsonValue& finger : report["fingers"].items) codes.push_back(finger["code"].asInt());
    return codes;
}

// Works on its own copy, so the caller's image stays as it was. Applying it twice restores each
// pixel, as 255 - (255 - p) = p, which is why a negative inverted by the tool can be held to the
// very same corners as the print.
io::GreyImage negative(io::GreyImage image) {
    for (uint8_t& p : image.pixels) p = static_cast<uint8_t>(255 - p);
    return image;
}

TEST_F(Quality, EveryReportHasAQualityAndSaysWhetherItWasInverted) {
    writePng("print.png", hand(2, false));
    writePng("dark.png", negative(hand(2, false)));
    writePng("white.png", io::GreyImage{300, 400, std::vector<uint8_t>(300 * 400, 255)});
    // One run takes all three files, and the checks below rely on the reports coming in the order
    // of the arguments.
    const RunResult result = run({"segment", "print.png", "dark.png", "white.png", "-o", "out"});
    const std::vector<JsonValue> reports = result.reports();
    ASSERT_EQ(reports.size(), 3u) << result.err;

    const JsonValue& print = reports[0];
    EXPECT_EQ(print["inverted"].kind, JsonValue::Kind::Bool);
    EXPECT_FALSE(print["inverted"].boolean);
    const JsonValue& quality = print["quality"];
    // The score is given a floor and not an exact value, and reasons may be present as long as
    // none of them leads to a review.
    EXPECT_GE(quality["score"].asInt(), 90);
    EXPECT_FALSE(quality["review"].boolean);
    for (const JsonValue& reason : quality["reasons"].items) {
        EXPECT_FALSE(reason["id"].text.empty());
        EXPECT_FALSE(reason["message"].text.empty());
    }

    // The tool decides the polarity from the border: the negative is
    // inverted and then segmented as the print is.
    const JsonValue& dark = reports[1];
    EXPECT_TRUE(dark["inverted"].boolean);
    EXPECT_EQ(dark["hand"].text, "right");
    EXPECT_EQ(codesOf(dark), codesOf(print));
    EXPECT_EQ(withoutTime(dark["corners"]), withoutTime(print["corners"]));

    const JsonValue& none = reports[2];
    // A page without a hand still gets a quality: score 0, a review and exactly one reason.
    EXPECT_EQ(none["quality"]["score"].asInt(), 0);
    EXPECT_TRUE(none["quality"]["review"].boolean);
    ASSERT_EQ(none["quality"]["reasons"].size(), 1u);
    EXPECT_EQ(none["quality"]["reasons"][0]["id"].text, "no-hand");
    EXPECT_FALSE(none["quality"]["reasons"][0]["message"].text.empty());
    // The four outcomes add up to the images, 2 + 1 + 0 + 0 = 3, while the review count overlaps
    // them. It is 1 for the white page alone, so the inverted negative must not be counted.
    EXPECT_TRUE(contains(result.err, "3 images: 2 segmented, 1 no hand found, 0 failed, 0 unreadable, 1 to review"))
        << result.err;
}

TEST_F(Quality, AsGivenLeavesTheNegativeAloneAndReviewsIt) {
    writePng("dark.png", negative(hand(2, false)));
    const RunResult result = run({"segment", "dark.png", "--polarity", "as-given", "-o", "out"});
    const JsonValue report = result.reports().at(0);
    EXPECT_FALSE(report["inverted"].boolean);
    EXPECT_TRUE(report["quality"]["review"].boolean);
    // The reasons are searched because others may stand beside this one, in an order the test
    // leaves open.
    bool dark = false;
    for (const JsonValue& reason : report["quality"]["reasons"].items) {
        dark = dark || reason["id"].text == "dark-background";
    }
    EXPECT_TRUE(dark);
    // The detection still finds something to call a hand on the negative.
    ASSERT_EQ(report["status"].text, "segmented");
    EXPECT_TRUE(contains(result.err, "1 to review")) << result.err;
    // The same file with the inversion forced, which also covers the form of the option with an
    // equals sign. Its output goes to a folder of its own.
    const RunResult forced = run({"segment", "dark.png", "--polarity=inverted", "-o", "out2"});
    EXPECT_TRUE(forced.reports().at(0)["inverted"].boolean);
}

TEST_F(Quality, ADeclaredHandNumbersTheFingersForItsSide) {
    writePng("left.png", hand(4, true));
    const RunResult result = run({"segment", "left.png", "--hand", "right", "-o", "out"});
    const JsonValue report = result.reports().at(0);
    // The declared side wins and decides the numbering, while fingersHand keeps the side that the
    // fingers themselves suggest.
    EXPECT_EQ(report["hand"].text, "right");
    EXPECT_EQ(report["fingersHand"].text, "left");
    EXPECT_EQ(codesOf(report), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_TRUE(report["quality"]["review"].boolean);
    // The disagreement has to be the first reason listed, not merely one of them.
    EXPECT_EQ(report["quality"]["reasons"][0]["id"].text, "declared-hand-disagrees");
    EXPECT_TRUE(contains(result.err, "1 to review")) << result.err;

    const RunResult agreeing = run({"segment", "left.png", "--hand=left", "-o", "out2"});
    const JsonValue same = agreeing.reports().at(0);
    EXPECT_EQ(same["hand"].text, "left");
    // The left hand's codes run downwards, 10 to 7, where the same picture declared as right gave
    // 2 to 5.
    EXPECT_EQ(codesOf(same), (std::vector<int>{10, 9, 8, 7}));
    EXPECT_FALSE(same["quality"]["review"].boolean);
    // Without a declared hand there is no second opinion to report.
    const RunResult plain = run({"segment", "left.png", "-o", "out3"});
    // The member must be absent altogether, not present and empty.
    EXPECT_FALSE(plain.reports().at(0).has("fingersHand"));
}

// Covers an unknown value for each option and an option left without its value at the end of the
// line. No a.png is created: the message has to name an option, so a complaint about the file
// alone would fail.
TEST_F(Quality, UnknownSidesAndPolaritiesAreUsageErrors) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"segment", "a.png", "--hand", "both"},
          std::vector<std::string>{"segment", "a.png", "--hand"},
          std::vector<std::string>{"segment", "a.png", "--polarity", "negative"}}) {
        const RunResult result = run(arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(contains(result.err, "--hand") || contains(result.err, "--polarity"))
            << result.err;
        // Standard output is kept for reports, so a usage error must leave it empty.
        EXPECT_TRUE(result.out.empty());
    }
    const RunResult help = run({"help", "segment"});
    EXPECT_TRUE(contains(help.out, "--hand"));
    EXPECT_TRUE(contains(help.out, "--polarity"));
}

}  // namespace
}  // namespace talvik::cli_test
