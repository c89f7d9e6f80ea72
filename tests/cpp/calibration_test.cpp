// talvik::Calibration: what its reader refuses, the score it gives, and
// that it changes the score and the flag of a segmentation and nothing else.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <talvik/talvik.hpp>

#include "synth/synth_hand.h"

namespace {

using talvik::Calibration;

TEST(Calibration, RefusesWhatIsNotACalibration) {
    // 40 lists inside each other, placed in an object below. The text is well formed, so only the
    // limit on depth can refuse it.
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    const struct {
        std::string text;
        // A piece of the expected message, not the whole of it. Each text breaks one rule, and the
        // reason shows that this rule refused it and not some other. 102 is just out of range for
        // reviewBelow: 101 is accepted in the last test. 1e999 is written correctly but is too
        // large for a double.
        const char* reason;
    } cases[] = {
        {"", "the text ends early"},
        {"[1, 2]", "one JSON object"},
        {"{\"reviewBelow\": 50, \"terms\": []}", "\"intercept\" must be a number"},
        {"{\"intercept\": 0, \"reviewBelow\": 50.5, \"terms\": []}", "whole number"},
        {"{\"intercept\": 0, \"reviewBelow\": 102, \"terms\": []}", "whole number"},
        {"{\"intercept\": 0, \"reviewBelow\": 50}", "\"terms\" must be a list"},
        {"{\"intercept\": 0, \"reviewBelow\": 50, \"terms\": [{\"measure\": \"size\", \"centre\": 0, \"scale\": 1, "
         "\"weight\": 1}]}",
         "unknown measure"},
        {"{\"intercept\": 0, \"reviewBelow\": 50, \"terms\": [{\"measure\": \"contrast\", \"centre\": 0, \"scale\": 0, "
         "\"weight\": 1}]}",
         "must be above 0"},
        {"{\"intercept\": 1e999, \"reviewBelow\": 50, \"terms\": []}", "a broken number"},
        {"{\"intercept\": 0, \"reviewBelow\": 50, \"terms\": []} x", "text after"},
        {"{\"a\": " + deep + "}", "nested too deep"},
        {"{\"intercept\": 0", "an object without its closing brace"},
        {"{\"intercept\": 0 \"reviewBelow\": 50}", "an object without its closing brace"},
        {"{\"terms\": [1, 2}", "a list without its closing bracket"},
        {"{\"terms\": [1 2]}", "a list without its closing bracket"},
        {"{\"intercept\": 0,}", "an object member without a name"},
        {"{1: 2}", "an object member without a name"},
        {"{\"intercept\" 0}", "a member without ':'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new object and a new message for each text, so nothing is carried over from the case
        // before.
        Calibration out;
        std::string error;
        EXPECT_FALSE(Calibration::parse(c.text, out, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    std::string error;
    Calibration out;
    // A file that cannot be opened is refused through the same false return as a broken text.
    EXPECT_FALSE(Calibration::readFile("/nonexistent/calibration.json", out, error));
}

TEST(Calibration, ScoresTheFittedChanceAndFlagsBelowItsThreshold) {
    Calibration c;
    std::string error;
    // Members it does not know (the fit's figures) are passed over.
    ASSERT_TRUE(Calibration::parse(R"({"talvikCalibration": 1, "intercept": 0.5, "reviewBelow": 70,
        "terms": [{"measure": "fingerTilt", "centre": 10, "scale": 5, "weight": -1}],
        "set": {"images": 3}})", c, error)) << error;
    // The result is filled by hand, so the measures are known exactly. The status and handFound
    // have to be set, because apply leaves a result without a hand as it is, which the end of this
    // test checks.
    talvik::Result result;
    result.status = TALVIK_OK;
    result.handFound = true;
    // The tilt is taken by its size: -20 degrees as 20.
    result.quality.measures.fingerTilt = -20;
    c.apply(result);
    // The sum is the intercept plus weight * (value - centre) / scale: 0.5 - (20 - 10) / 5 = -1.5.
    // The logistic function turns it into 0.182, which gives a score of 18. Had the sign of the
    // tilt been kept, -20 would have given 0.5 + 6 and a score near 100.
    const double chance = 1 / (1 + std::exp(-(0.5 - 2.0)));
    EXPECT_EQ(result.quality.score, static_cast<int>(std::lround(100 * chance)));
    EXPECT_TRUE(result.quality.review);  // 18 < 70
    // With no tilt the term is -1 * (0 - 10) / 5 = 2, so the sum is 2.5. The score of 92 is not
    // below 70 and the flag goes away, which shows that apply also clears an earlier flag.
    result.quality.measures.fingerTilt = 0;
    c.apply(result);
    EXPECT_EQ(result.quality.score, 92);  // round(100 / (1 + e^-2.5))
    EXPECT_FALSE(result.quality.review);
    // A serious reason flags whatever the score.
    result.quality.reasons.push_back({"side-by-fallback", "", true});
    // The score is still 92, so the flag can come only from the serious reason.
    c.apply(result);
    EXPECT_TRUE(result.quality.review);

    // A measure that is not a number gives no trust, never a score outside
    // 0 to 100; so do terms that cancel to no number.
    result.quality.measures.fingerTilt = std::nan("");
    c.apply(result);
    EXPECT_EQ(result.quality.score, 0);
    EXPECT_TRUE(result.quality.review);
    // Each term overflows: 1 / 1e-300 * 1e300 is infinite. With both measures at 1 the sum is
    // infinity minus infinity, which is not a number.
    Calibration huge;
    ASSERT_TRUE(Calibration::parse(R"({"intercept": 0, "reviewBelow": 0, "terms": [
        {"measure": "contrast", "centre": 0, "scale": 1e-300, "weight": 1e300},
        {"measure": "range", "centre": 0, "scale": 1e-300, "weight": -1e300}]})", huge, error)) << error;
    // The serious reason added above would flag any score, so it has to go before the last check
    // here, which expects no flag.
    result.quality.reasons.clear();
    result.quality.measures.contrast = 1;
    result.quality.measures.range = 1;
    huge.apply(result);
    EXPECT_EQ(result.quality.score, 0);
    // The second term is now 0 and the sum is plus infinity. That is a usable value: the chance is
    // exactly 1 and the score 100. No score is below a threshold of 0, so nothing is flagged.
    result.quality.measures.range = 0;
    huge.apply(result);
    EXPECT_EQ(result.quality.score, 100);
    EXPECT_FALSE(result.quality.review);

    // No hand, or a failure: the built-in verdict stays.
    talvik::Result none;
    // Only the status is set. handFound stays false, and that is what keeps apply from scoring.
    // The flag expected below is the one a new Result starts with.
    none.status = TALVIK_OK;
    none.quality.score = 0;
    c.apply(none);
    EXPECT_EQ(none.quality.score, 0);
    EXPECT_TRUE(none.quality.review);
}

TEST(Calibration, ChangesOnlyTheScoreAndTheFlagOfASegmentation) {
    talvik::synth::SynthOptions options;
    options.seed = 8;
    options.width = 400;
    options.height = 500;
    const auto image = talvik::synth::synthesizeHand(options, nullptr);
    Calibration c;
    std::string error;
    // Without terms the sum is -3 for every image, so the score is known beforehand. Scores end at
    // 100, so a threshold of 101 flags them all.
    ASSERT_TRUE(Calibration::parse(R"({"intercept": -3, "reviewBelow": 101, "terms": []})", c, error));
    talvik::Segmenter segmenter;
    const talvik::Result plain = segmenter.segment(image.pixels.data(), image.width, image.height);
    talvik::SegmentationOptions calibrated;
    // The options hold the address of the calibration, so it has to live until segment has
    // returned.
    calibrated.calibration = &c;
    const talvik::Result with = segmenter.segment(image.pixels.data(), image.width, image.height, calibrated);
    // A result without a hand is not scored by the calibration, and the checks below would then
    // say nothing about it.
    ASSERT_TRUE(plain.handFound);
    EXPECT_EQ(with.quality.score, 5);  // round(100 / (1 + e^3))
    EXPECT_TRUE(with.quality.review);
    EXPECT_EQ(with.palm.pixels, plain.palm.pixels);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(with.corners.points[i].x, plain.corners.points[i].x);
    // The sizes must agree before the loop reads both lists by the same index.
    ASSERT_EQ(with.quality.reasons.size(), plain.quality.reasons.size());
    for (size_t i = 0; i < plain.quality.reasons.size(); ++i) {
        EXPECT_EQ(with.quality.reasons[i].id, plain.quality.reasons[i].id);
    }
    // The measures are the input of the score, so they have to come through the calibration
    // unchanged.
    EXPECT_EQ(with.quality.measures.sideSupport, plain.quality.measures.sideSupport);
}

}  // namespace
