// The road back from the review page: talvik apply turns the saved
// decisions into truth files and cuts corrected rectangles again as the
// run cut them; evaluate and calibrate read those truth files, and a
// calibration changes the score and the flag of segment, nothing else.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "synth/synth_hand.h"

namespace talvik::cli_test {
namespace {

using test::JsonValue;

io::GreyImage smallHand(uint32_t seed, bool left) {
    synth::SynthOptions options;
    options.seed = seed;
    options.width = 400;
    options.height = 500;
    options.leftHand = left;
    return synth::synthesizeHand(options, nullptr);
}

std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The corners of a report moved by (dx, dy): still the same rectangle.
std::string shiftedCorners(const JsonValue& corners, double dx, double dy) {
    std::string out = "[";
    for (size_t c = 0; c < 4; ++c) {
        if (c) out += ", ";
        out += "[" + number(corners[c][0].number + dx) + ", " + number(corners[c][1].number + dy) + "]";
    }
    return out + "]";
}

std::string cornerArgument(const std::string& cornersJson) {
    const JsonValue corners = test::parseJson(cornersJson);
    std::string out;
    for (size_t c = 0; c < 4; ++c) {
        if (c) out += ",";
        out += number(corners[c][0].number) + "," + number(corners[c][1].number);
    }
    return out;
}

class Apply : public CliTest {
protected:
    // Two hands, one in a subfolder, segmented into out/ (the second run
    // mirrored, as a camera photo would be), and their reports by file.
    std::map<std::string, JsonValue> segmentBoth() {
        std::filesystem::create_directories(path("in/sub"));
        writePng("in/a.png", smallHand(3, false));
        writePng("in/sub/b.png", smallHand(5, true));
        std::map<std::string, JsonValue> reports;
        RunResult plain = run({"segment", "in/a.png", "-o", "out", "-q", "--json"});
        EXPECT_EQ(plain.exitCode, 0) << plain.err;
        RunResult mirrored = run({"segment", "in/sub/b.png", "-o", "out/sub", "--mirror", "-q"});
        EXPECT_EQ(mirrored.exitCode, 0) << mirrored.err;
        for (const RunResult* r : {&plain, &mirrored}) {
            for (const JsonValue& report : r->reports()) reports[report["file"].text] = report;
        }
        return reports;
    }

    static std::string entry(const std::string& file, const char* verdict, const char* hand,
                             const std::string& corners, const JsonValue& run, const std::string& palm) {
        std::string text = "{\"file\": \"" + file + "\", \"verdict\": \"" + verdict + "\", \"hand\": \"" + hand +
                           "\", \"corners\": " + corners + ", \"note\": \"\", \"time\": \"2027-01-01T12:00:00Z\"";
        text += ", \"run\": {\"mirrored\": " + std::string(run.has("mirrored") ? "true" : "false") +
                ", \"inverted\": " + (run["inverted"].boolean ? "true" : "false") +
                ", \"corners\": " + shiftedCorners(run["corners"], 0, 0) + ", \"palm\": \"" + palm + "\"}}";
        return text;
    }
};

TEST_F(Apply, WritesTruthAndCutsCorrectedRectanglesAsTheRunDid) {
    auto reports = segmentBoth();
    ASSERT_EQ(reports.size(), 2u);
    const JsonValue& a = reports["in/a.png"];
    const JsonValue& b = reports["in/sub/b.png"];
    const std::string aCorners = shiftedCorners(a["corners"], 4, -3);
    const std::string bCorners = shiftedCorners(b["corners"], -2, 5);
    const std::string review =
        "{\"talvikReview\": 1, \"folder\": \"out\", \"images\": [\n" +
        entry("in/a.png", "right", a["hand"].text.c_str(), aCorners, a, "a-palm.png") + ",\n" +
        entry("in/sub/b.png", "wrong", "left", bCorners, b, "sub/b-palm.png") + ",\n" +
        entry("in/missing.png", "wrong", "none", "null", a, "") + ",\n" +
        entry("in/a.png", "right", "right", "[[0, 0], [10, 0], [10, 50], [3, 40]]", a, "") + "\n]}";
    writeBytes("talvik-review.json", review);

    const RunResult applied = run({"apply", "talvik-review.json"});
    // The two bad entries get a line each; the rest is applied.
    EXPECT_EQ(applied.exitCode, 1);
    EXPECT_TRUE(contains(applied.err, "in/missing.png: no such image")) << applied.err;
    EXPECT_TRUE(contains(applied.err, "entry 4: the corrected corners are not a rectangle")) << applied.err;
    const std::vector<JsonValue> lines = applied.reports();
    ASSERT_EQ(lines.size(), 2u) << applied.out;
    for (const JsonValue& line : lines) EXPECT_TRUE(line["corrected"].boolean);

    // Named after the path below the inputs' common folder, in out/truth.
    const JsonValue truthA = test::readJsonFile(path("out/truth/a.truth.json").string());
    EXPECT_EQ(truthA["verdict"].text, "right");
    EXPECT_EQ(truthA["palm_corners"][0][0].number, a["corners"][0][0].number + 4);
    const JsonValue truthB = test::readJsonFile(path("out/truth/sub/b.truth.json").string());
    EXPECT_EQ(truthB["verdict"].text, "wrong");
    EXPECT_EQ(truthB["hand"].text, "left");

    // The re-cut is what the extraction gives for those corners: of the
    // image as given for a, of its mirror image with the corners mirrored
    // for b.
    ASSERT_EQ(run({"extract", "in/a.png", "--corners", cornerArgument(aCorners), "-o", "a-check.png"}).exitCode, 0);
    const io::GreyImage aPalm = readGrey(path("out/a-palm.png"));
    EXPECT_EQ(aPalm.pixels, readGrey(path("a-check.png")).pixels);
    // The run's JSON file of a (segment --json) tells of the correction;
    // b's run wrote none, and none is made.
    const JsonValue aJson = test::readJsonFile(path("out/a.json").string());
    EXPECT_TRUE(aJson["corrected"].boolean);
    EXPECT_EQ(aJson["corners"][2][0].number, a["corners"][2][0].number + 4);
    EXPECT_EQ(aJson["palm"]["width"].asInt(), aPalm.width);
    EXPECT_EQ(aJson["palm"]["file"].text, a["palm"]["file"].text);
    EXPECT_EQ(aJson["quality"]["score"].asInt(), a["quality"]["score"].asInt());
    EXPECT_EQ(aJson["fingers"].size(), a["fingers"].size());
    EXPECT_FALSE(std::filesystem::exists(path("out/sub/b.json")));
    const io::GreyImage bImage = readGrey(path("in/sub/b.png"));
    writePng("b-mirror.png", mirrored(bImage));
    const JsonValue bc = test::parseJson(bCorners);
    const double w = bImage.width - 1;
    std::string mirroredCorners;
    for (const int c : {1, 0, 3, 2}) {
        if (!mirroredCorners.empty()) mirroredCorners += ",";
        mirroredCorners += number(w - bc[c][0].number) + "," + number(bc[c][1].number);
    }
    ASSERT_EQ(run({"extract", "b-mirror.png", "--corners", mirroredCorners, "-o", "b-check.png"}).exitCode, 0);
    EXPECT_EQ(readGrey(path("out/sub/b-palm.png")).pixels, readGrey(path("b-check.png")).pixels);

    // evaluate reads them from there; the wrong verdict makes b wrong.
    const RunResult evaluated = run({"evaluate", "in", "--truth-dir", "out/truth", "--json", "-j", "1"});
    ASSERT_EQ(evaluated.exitCode, 0) << evaluated.err;
    const JsonValue report = test::parseJson(evaluated.out);
    ASSERT_EQ(report["results"].size(), 2u);
    std::map<std::string, std::string> why;
    for (const JsonValue& r : report["results"].items) why[r["file"].text] = r["why"].text;
    EXPECT_EQ(why["in/a.png"], "");
    EXPECT_EQ(why["in/sub/b.png"], "reviewed as wrong");
}

TEST_F(Apply, CutsAnAxisAlignedRectangleAndRefusesBadFiles) {
    auto reports = segmentBoth();
    const JsonValue& a = reports["in/a.png"];
    writeBytes("upright.json", "{\"folder\": \"out\", \"images\": [" +
                                   entry("in/a.png", "right", "right",
                                         "[[300, 400], [100, 400], [100, 200], [300, 200]]", a, "a-palm.png") +
                                   "]}");
    const RunResult upright = run({"apply", "upright.json", "--truth-dir", "elsewhere"});
    EXPECT_EQ(upright.exitCode, 0) << upright.err;
    EXPECT_TRUE(std::filesystem::exists(path("elsewhere/a.truth.json")));
    const io::GreyImage palm = readGrey(path("out/a-palm.png"));
    // Sized as the extraction sizes every cut: a side of 200 gives 201.
    EXPECT_EQ(palm.width, 201);
    EXPECT_EQ(palm.height, 201);
    const io::GreyImage image = readGrey(path("in/a.png"));
    // Upright: the cut-out's first row is the rectangle's top row.
    EXPECT_EQ(palm.pixels[0], image.pixels[200 * image.width + 100]);

    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"not json", "talvik apply: bad.json:"},
        {"{\"images\": 3}", "not a review file"},
        {"{\"images\": [{\"file\": \"in/a.png\", \"verdict\": \"maybe\", \"hand\": \"left\"}]}", "\"verdict\" must be"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        writeBytes("bad.json", c.text);
        const RunResult r = run({"apply", "bad.json"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
    EXPECT_EQ(run({"apply"}).exitCode, 2);
    // A review file is read as an image is: a FIFO is refused at once
    // instead of blocking the command, a device instead of reading forever.
    ASSERT_EQ(::mkfifo(path("fifo.json").c_str(), 0600), 0);
    const RunResult fifo = run({"apply", "fifo.json"});
    EXPECT_EQ(fifo.exitCode, 1);
    EXPECT_TRUE(contains(fifo.err, "not a regular file (a FIFO)")) << fifo.err;
    std::filesystem::create_symlink("/dev/zero", path("zero.json"));
    const RunResult zero = run({"apply", "zero.json"});
    EXPECT_EQ(zero.exitCode, 1);
    EXPECT_TRUE(contains(zero.err, "not a regular file (a character device)")) << zero.err;
}

class Calibrate : public CliTest {};

TEST_F(Calibrate, FitsWritesAndChangesOnlyTheScoreAndFlag) {
    // A labelled set whose wrong answers come from wrong labels: the fit
    // has two of each at least.
    for (int i = 0; i < 12; ++i) {
        const bool left = i % 2 != 0;
        const std::string name = "set/p" + std::to_string(i / 4) + "/" + std::to_string(i);
        std::filesystem::create_directories(path(name).parent_path());
        writePng(name + ".png", smallHand(40 + i, left));
        const bool labelledWrong = i % 3 == 0;
        writeBytes(name + ".truth.json",
                   std::string("{\"hand\": \"") + ((left != labelledWrong) ? "left" : "right") + "\"}");
    }
    const RunResult fitted = run({"calibrate", "set", "-o", "cal.json", "--folds-by", "set/(p[0-9])/", "-j", "2"});
    ASSERT_EQ(fitted.exitCode, 0) << fitted.err;
    EXPECT_TRUE(contains(fitted.out, "3 folds by group")) << fitted.out;
    const JsonValue calibration = test::readJsonFile(path("cal.json").string());
    EXPECT_EQ(calibration["set"]["images"].asInt(), 12);
    EXPECT_EQ(calibration["catch"].number, 0.9);
    EXPECT_EQ(calibration["set"]["folds"].asInt(), 3);

    const RunResult plain = run({"segment", "set/p0/0.png", "--no-palm", "-q"});
    const RunResult calibrated = run({"segment", "set/p0/0.png", "--no-palm", "-q", "--calibration", "cal.json"});
    ASSERT_EQ(calibrated.exitCode, 0) << calibrated.err;
    JsonValue before = plain.reports().at(0);
    JsonValue after = calibrated.reports().at(0);
    EXPECT_EQ(after["corners"][2][1].number, before["corners"][2][1].number);
    EXPECT_EQ(after["quality"]["reasons"].size(), before["quality"]["reasons"].size());
    EXPECT_EQ(after["hand"].text, before["hand"].text);

    const RunResult evaluated = run({"evaluate", "set", "--calibration", "cal.json"});
    EXPECT_TRUE(contains(evaluated.out, "with the calibration cal.json")) << evaluated.out;

    writeBytes("broken.json", "{\"intercept\": 1, \"reviewBelow\": 50, \"terms\": [{\"measure\": \"shoeSize\"}]}");
    const RunResult broken = run({"segment", "set/p0/0.png", "--calibration", "broken.json"});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_TRUE(contains(broken.err, "unknown measure \"shoeSize\"")) << broken.err;
    EXPECT_EQ(run({"calibrate", "set", "--catch", "0"}).exitCode, 2);
    EXPECT_EQ(run({"calibrate", "set", "--folds-by", "("}).exitCode, 2);

    // The calibration never replaces what it was fitted on.
    for (const char* taken : {"set/p0/0.png", "set/p0/0.truth.json"}) {
        SCOPED_TRACE(taken);
        const std::string before = readBytes(taken);
        const RunResult over = run({"calibrate", "set", "-o", taken});
        EXPECT_EQ(over.exitCode, 2) << over.err;
        EXPECT_TRUE(contains(over.err, "is an input of this run")) << over.err;
        EXPECT_EQ(readBytes(taken), before);
    }
}

TEST_F(Apply, WritesNothingOutsideTheRunOrTwice) {
    // A review file is outside input: the cut-out it names may not climb out
    // of the run's folder, and two entries may not write one truth file.
    auto reports = segmentBoth();
    const JsonValue& a = reports["in/a.png"];
    const std::string corners = shiftedCorners(a["corners"], 4, -3);
    writeBytes("climb.json", "{\"folder\": \"out\", \"images\": [" +
                                 entry("in/a.png", "right", a["hand"].text.c_str(), corners, a,
                                       "../escaped-palm.png") + ",\n" +
                                 entry("in/a.png", "wrong", a["hand"].text.c_str(), "null", a, "a-palm.png") +
                                 "]}");
    const RunResult applied = run({"apply", "climb.json"});
    EXPECT_EQ(applied.exitCode, 1);
    EXPECT_TRUE(contains(applied.err, "is outside the output folder")) << applied.err;
    EXPECT_FALSE(std::filesystem::exists(path("escaped-palm.png")));
    EXPECT_TRUE(contains(applied.err, "the truth file out/truth/a.truth.json is also the truth file")) << applied.err;
}

TEST_F(Apply, ATransactionsRecordsHaveTruthFilesOfTheirOwnAndAreCutAgain) {
    ASSERT_EQ(run({"synth", "--an2k", "--size", "400x500", "--no-truth", "-o", "in/hand.an2"}).exitCode, 0);
    const RunResult segmented = run({"segment", "in/hand.an2", "-o", "out", "-q", "--records", "3,4"});
    ASSERT_EQ(segmented.exitCode, 0) << segmented.err;
    const std::vector<JsonValue> reports = segmented.reports();
    ASSERT_EQ(reports.size(), 2u);
    const std::string corners = shiftedCorners(reports[1]["corners"], 4, -3);
    // As the page saves them: the transaction's file, the record's number;
    // record 4 without the run's cut-out named.
    const auto withRecord = [](std::string text, const std::string& record) {
        return text.insert(1, "\"record\": \"" + record + "\", ");
    };
    const auto reviewOf = [&](const std::string& first) {
        return "{\"folder\": \"out\", \"images\": [" +
               withRecord(entry("in/hand.an2", "wrong", "left", "null", reports[0], "hand-r3-p21-palm.png"), first) +
               ",\n" + withRecord(entry("in/hand.an2", "right", "right", corners, reports[1], ""), "4") + "]}";
    };
    const std::string review = reviewOf("3");
    writeBytes("review.json", review);
    const RunResult applied = run({"apply", "review.json"});
    ASSERT_EQ(applied.exitCode, 0) << applied.err << review;
    EXPECT_EQ(test::readJsonFile(path("out/truth/hand-r3.truth.json").string())["verdict"].text, "wrong");
    EXPECT_EQ(test::readJsonFile(path("out/truth/hand-r4.truth.json").string())["verdict"].text, "right");
    // Record 4 cut again under the run's name for it, from its own pixels.
    ASSERT_EQ(run({"convert", "in/hand.an2", "--record", "4", "-o", "r4.png"}).exitCode, 0);
    ASSERT_EQ(run({"extract", "r4.png", "--corners", cornerArgument(corners), "-o", "r4-check.png"}).exitCode, 0);
    EXPECT_EQ(readGrey(path("out/hand-r4-p21-palm.png")).pixels, readGrey(path("r4-check.png")).pixels);

    // evaluate finds both.
    const RunResult evaluated = run({"evaluate", "in", "--truth-dir", "out/truth", "--json", "-j", "1"});
    ASSERT_EQ(evaluated.exitCode, 0) << evaluated.err;
    const JsonValue report = test::parseJson(evaluated.out);
    ASSERT_EQ(report["results"].size(), 2u) << evaluated.out;
    std::vector<std::string> why;
    for (const JsonValue& r : report["results"].items) why.push_back(r["why"].text);
    EXPECT_EQ(why, (std::vector<std::string>{"reviewed as wrong", ""}));

    // A record that is not a number is refused with its entry.
    writeBytes("bad.json", reviewOf("x"));
    const RunResult refused = run({"apply", "bad.json"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(contains(refused.err, "entry 1: \"record\" must be a record's number, not 'x'")) << refused.err;
}

}  // namespace
}  // namespace talvik::cli_test
