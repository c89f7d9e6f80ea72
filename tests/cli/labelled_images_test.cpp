// Labelled images through the tool: synth writes the truth beside each
// picture, and evaluate on a small labelled folder tells which answers
// count as right and wrong, how the folders become groups, and what it
// refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "synth/synth_hand.h"
#include "synth/truth_file.h"

namespace talvik::cli_test {
namespace {

using test::JsonValue;

// Runs the tool's evaluate and synth commands on pictures made in the test and checks exit codes,
// messages, the JSON report and the truth files. The hands for evaluate come from the synthesizer
// at 400 x 500 pixels with a fixed seed, so a test gets the same picture on each run. Each is
// written as a PNG with its truth in a JSON file of the same stem, and the tool finds that pair by
// name. A test must therefore write its folder before it runs the tool, and results are looked up
// by file name, not by position.
io::GreyImage smallHand(uint32_t seed, bool cameraLayout, synth::SynthTruth* truth) {
    synth::SynthOptions options;
    options.seed = seed;
    options.width = 400;
    options.height = 500;
    options.cameraLayout = cameraLayout;
    return synth::synthesizeHand(options, truth);
}

class Evaluate : public CliTest {
protected:
    // Takes the name without an extension: "set/prints/right" becomes right.png with
    // right.truth.json beside it. An empty truth writes no JSON at all, which is how a picture
    // without a label is made.
    void labelled(const std::string& name, const io::GreyImage& image, const std::string& truth) const {
        // Does nothing when the folder is already there, so several pictures can go into one
        // folder in any order.
        std::filesystem::create_directories(path(name).parent_path());
        writePng(name + ".png", image);
        if (!truth.empty()) writeBytes(name + ".truth.json", truth);
    }

    // The folder of the cases below.
    void writeSet() const {
        synth::SynthTruth truth;
        // This one picture goes in under five names, with different truths or none. The tool sees
        // the same pixels each time, so only the truth decides whether its answer counts as right.
        const io::GreyImage right = smallHand(3, false, &truth);
        labelled("set/prints/right", right, synth::truthJson(truth));
        labelled("set/prints/labelled-left", right, R"({"hand": "left"})");
        io::GreyImage blank;
        blank.width = 400;
        blank.height = 500;
        // One byte a pixel, 400 x 500 = 200000 of them. The count must match the width and height
        // set above.
        blank.pixels.assign(400 * 500, 240);
        labelled("set/prints/blank", blank, R"({"hand": "none"})");
        labelled("set/other/labelled-none", right, R"({"hand": "none"})");
        labelled("set/other/no-truth", right, "");
        // The side is true but the palm is not: the square runs from 10 to 60 both ways, 2500 of
        // the picture's 200000 pixels, up in a corner away from the hand's palm. This makes an
        // answer that is wrong by its palm alone.
        labelled("set/other/far-off", right,
                 R"({"hand": "right", "palm_corners": [[60, 60], [10, 60], [10, 10], [60, 10]]})");
        synth::SynthTruth cameraTruth;
        const io::GreyImage camera = smallHand(4, true, &cameraTruth);
        labelled("set/camera/right", camera, synth::truthJson(cameraTruth));
    }

    // Indexes the results by their path from "set/" on, dropping whatever the tool puts before it.
    // The map holds pointers into the report, so the report must be a named value that outlives
    // the map. A file without "set/" in its path makes substr throw, and of two results for one
    // file the later one stays.
    static std::map<std::string, const JsonValue*> byFile(const JsonValue& report) {
        std::map<std::string, const JsonValue*> out;
        for (const JsonValue& r : report["results"].items) {
            const std::string file = r["file"].text;
            out[file.substr(file.find("set/"))] = &r;
        }
        return out;
    }
};

TEST_F(Evaluate, TellsRightFromWrongAnswersPerFolder) {
    writeSet();
    // Two threads may finish the pictures in either order, which the lookup by name below does not
    // mind.
    const RunResult result = run({"evaluate", "set", "--json", "-j", "2"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const JsonValue report = test::parseJson(result.out);
    // Seven pictures are written: three in prints, three in other and one in camera. Only no-truth
    // lacks its JSON, which leaves six to judge.
    EXPECT_EQ(report["withoutTruth"].asInt(), 1);
    EXPECT_EQ(report["overall"]["images"].asInt(), 6);

    // The answer column is what the tool is expected to say, not what the truth says. A row is
    // wrong when the two disagree on the hand, or when they agree but the palm lies elsewhere, as
    // for far-off.
    const struct {
        const char* file;
        const char* answer;
        bool wrong;
        const char* why;
    } cases[] = {
        {"set/prints/right.png", "right", false, ""},
        {"set/prints/labelled-left.png", "right", true, "wrong hand side"},
        {"set/prints/blank.png", "none", false, ""},
        {"set/other/labelled-none.png", "right", true, "hand on a picture without one"},
        {"set/other/far-off.png", "right", true, "palm far off"},
        // Segmented mirrored, as its truth says it is a camera photo.
        {"set/camera/right.png", "right", false, ""},
    };
    const auto results = byFile(report);
    ASSERT_EQ(results.size(), 6u);
    size_t wrong = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Stops the test before at() would throw on a file that is not in the report.
        ASSERT_EQ(results.count(c.file), 1u);
        const JsonValue& r = *results.at(c.file);
        EXPECT_EQ(r["answer"].text, c.answer);
        EXPECT_EQ(r["wrong"].boolean, c.wrong);
        EXPECT_EQ(r["why"].text, c.why);
        // Score and review have their type in every row, the blank picture included, so a reader
        // of the report need not handle them as missing.
        EXPECT_EQ(r["score"].kind, JsonValue::Kind::Number);
        EXPECT_EQ(r["review"].kind, JsonValue::Kind::Bool);
        // A bool adds 0 or 1, so the sum ends at 3 and follows the table when rows are added.
        wrong += c.wrong;
    }
    const JsonValue& right = *results.at("set/prints/right.png");
    EXPECT_TRUE(right["fingerCodesRight"].boolean);
    EXPECT_GT(right["iou"].number, 0.5);
    EXPECT_TRUE((*results.at("set/camera/right.png"))["fingerCodesRight"].boolean);
    // Far below the 0.5 the report names as its limit, so the verdict on this picture does not
    // hang on a small shift of the palm.
    EXPECT_LT((*results.at("set/other/far-off.png"))["iou"].number, 0.05);
    EXPECT_EQ(report["minIoU"].number, 0.5);
    // The handwritten truth gives a side but no palm corners. There is nothing to compare, and the
    // report says null rather than 0, which would read as a complete miss.
    EXPECT_EQ((*results.at("set/prints/labelled-left.png"))["iou"].kind, JsonValue::Kind::Null);

    const JsonValue& overall = report["overall"];
    EXPECT_EQ(overall["wrong"].asInt(), static_cast<int>(wrong));
    // The pictures whose answer equals the hand in their truth: prints/right, blank, far-off and
    // camera/right. Blank counts, as "none" is the true answer there, and far-off counts although
    // its palm makes it wrong overall.
    EXPECT_EQ(overall["handSide"]["right"].asInt(), 4);
    // Only the two truths written by the synthesizer carry finger codes; the handwritten ones are
    // left out of the total instead of counting as misses.
    EXPECT_EQ(overall["fingerCodes"]["of"].asInt(), 2);
    // The two synthesized truths and far-off are the ones with a palm to compare.
    EXPECT_EQ(overall["palmIoU"]["of"].asInt(), 3);
    // The review's split: every wrong answer, and the right ones that
    // report a hand (a right "no hand found" says so itself).
    EXPECT_EQ(overall["review"]["wrong"].asInt(), 3);
    // Six judged, less three wrong, less the blank picture, leaves prints/right and camera/right.
    EXPECT_EQ(overall["review"]["right"].asInt(), 2);
    // The reasons of the judged answers: a hand on a picture without one is
    // a wrong answer with reasons of its own, and counts once per reason.
    size_t onWrong = 0;
    for (const JsonValue& reason : overall["review"]["reasons"].items) onWrong += reason["wrong"].asInt();
    size_t given = 0;
    for (const auto& c : cases) {
        // Counts the same thing from the other side, out of the single results: a wrong answer
        // with two reasons adds 2 here and 1 to each of two rows in the summary.
        if (c.wrong) given += (*results.at(c.file))["reasons"].size();
    }
    EXPECT_EQ(onWrong, given);

    std::vector<std::string> groups;
    for (const JsonValue& g : report["groups"].items) groups.push_back(g["group"].text);
    // Groups come sorted by name, not in the order they were written, so index 2 below is prints
    // with its three pictures.
    EXPECT_EQ(groups, (std::vector<std::string>{"camera", "other", "prints"}));
    EXPECT_EQ(report["groups"][2]["images"].asInt(), 3);

    // The table for a person: a row per folder and one for all.
    const RunResult table = run({"evaluate", "set", "--reasons"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("6 labelled images in 3 groups, 1 without a truth file left out"), std::string::npos)
        << table.out;
    // The line break in front ties each name to the start of a line and the space ends it, so a
    // name inside a path or another word does not pass for a row.
    for (const char* row : {"\ncamera ", "\nother ", "\nprints ", "\nall ", "\nreason "}) {
        EXPECT_NE(table.out.find(row), std::string::npos) << row << "\n" << table.out;
    }
}

TEST_F(Evaluate, DeclaresTheTrueHandOnRequest) {
    writeSet();
    // The two runs differ in --hand truth alone, so a difference between their reports comes from
    // declaring the side.
    const RunResult plain = run({"evaluate", "set/prints", "--json"});
    const RunResult declared = run({"evaluate", "set/prints", "--hand", "truth", "--json"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(declared.exitCode, 0) << declared.err;
    const JsonValue plainReport = test::parseJson(plain.out);
    const JsonValue declaredReport = test::parseJson(declared.out);
    const auto before = byFile(plainReport);
    const auto after = byFile(declaredReport);
    // The right hand declared left: the segmentation runs with the left
    // side, or at least says that the fingers disagree with the declared
    // hand, which costs the answer its trust.
    auto reasons = [](const JsonValue& result) {
        std::vector<std::string> ids;
        for (const JsonValue& id : result["reasons"].items) ids.push_back(id.text);
        return ids;
    };
    const JsonValue& was = *before.at("set/prints/labelled-left.png");
    const JsonValue& is = *after.at("set/prints/labelled-left.png");
    const std::string disagrees = "declared-hand-disagrees";
    EXPECT_EQ(std::count(reasons(was).begin(), reasons(was).end(), disagrees), 0);
    const std::vector<std::string> now = reasons(is);
    EXPECT_TRUE(is["answer"].text == "left" || std::count(now.begin(), now.end(), disagrees) == 1)
        << is["answer"].text;
    EXPECT_TRUE(is["review"].boolean);
    // Declaring the side the fingers give changes nothing.
    EXPECT_EQ((*after.at("set/prints/right.png"))["answer"].text, "right");
    // Compared exactly, without a tolerance: the same picture with the same side must give the
    // very same score.
    EXPECT_EQ((*after.at("set/prints/right.png"))["score"].number, (*before.at("set/prints/right.png"))["score"].number);
    // Images directly in the folder named on the command line: its name is
    // the group.
    EXPECT_EQ((*after.at("set/prints/right.png"))["group"].text, "prints");
}

TEST_F(Evaluate, RefusesBrokenTruthAndFoldersWithoutLabels) {
    synth::SynthTruth truth;
    const io::GreyImage hand = smallHand(5, false, &truth);
    // Misspelt on purpose: the word is none of the accepted ones, and the message must name the
    // file that holds it.
    labelled("broken/a", hand, R"({"hand": "rigth"})");
    labelled("broken/b", hand, synth::truthJson(truth));
    const RunResult broken = run({"evaluate", "broken"});
    // One broken truth file makes the exit code 1 but does not end the run: picture b is still
    // evaluated, as the count of 1 below shows.
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_NE(broken.err.find("a.truth.json: \"hand\" must be"), std::string::npos) << broken.err;
    EXPECT_NE(broken.out.find("1 labelled images"), std::string::npos) << broken.out;

    // A picture can be named directly instead of its folder. The path that does not exist is
    // reported and again costs only the exit code, not the result of b.
    const RunResult missing = run({"evaluate", "broken/b.png", "nowhere"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("nowhere: "), std::string::npos) << missing.err;
    EXPECT_NE(missing.out.find("1 labelled images"), std::string::npos) << missing.out;

    labelled("unlabelled/a", hand, "");
    const RunResult unlabelled = run({"evaluate", "unlabelled"});
    EXPECT_EQ(unlabelled.exitCode, 1);
    EXPECT_NE(unlabelled.err.find("no image with a truth file"), std::string::npos) << unlabelled.err;

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"evaluate"}, {"evaluate", "set", "--hand", "both"},
          {"evaluate", "set", "--polarity", "dark"}, {"evaluate", "set", "-j", "0"},
          {"evaluate", "set", "--min-iou", "1.5"}}) {
        // This test never writes "set". A missing path gives 1 above, so a 2 here shows that the
        // arguments themselves were refused.
        EXPECT_EQ(run(arguments).exitCode, 2) << arguments.back();
    }
}

// The images of a folder as segment finds them: by their first bytes, not
// their names.
TEST_F(Evaluate, TakesTheImagesSegmentTakes) {
    synth::SynthTruth truth;
    const io::GreyImage hand = smallHand(6, false, &truth);
    std::filesystem::create_directories(path("content"));
    // A real picture under a name that does not say so. Its truth is still scan.truth.json, the
    // stem with the extension replaced.
    writePng("content/scan.data", hand);
    writeBytes("content/scan.truth.json", synth::truthJson(truth));
    writeBytes("content/notes.png", "not a picture, whatever its name says");
    // With a truth file beside it, notes.png would be judged if pictures were picked by name.
    writeBytes("content/notes.truth.json", R"({"hand": "right"})");
    const RunResult result = run({"evaluate", "content", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const JsonValue report = test::parseJson(result.out);
    ASSERT_EQ(report["results"].items.size(), 1u) << result.out;
    EXPECT_NE(report["results"].items[0]["file"].text.find("scan.data"), std::string::npos);
    // The text file is passed over, not counted as a picture that failed.
    EXPECT_EQ(report["overall"]["failed"].asInt(), 0);
}

using SynthTruthFile = CliTest;

TEST_F(SynthTruthFile, LiesBesideThePictureAndSaysWhatItShows) {
    const RunResult camera =
        run({"synth", "--seed", "2", "--size", "300x375", "--camera", "--missing-finger", "ring", "-o", "a/hand.png"});
    ASSERT_EQ(camera.exitCode, 0) << camera.err;
    synth::SynthTruth truth;
    std::string error;
    ASSERT_TRUE(synth::readTruthFile(path("a/hand.truth.json"), truth, error)) << error;
    EXPECT_EQ(truth.hand, synth::TruthHand::Right);
    EXPECT_TRUE(truth.cameraLayout);
    // The missing finger leaves no code behind, so three remain.
    EXPECT_EQ(truth.fingerCodes, (std::vector<int>{5, 3, 2}));
    EXPECT_TRUE(truth.hasPalm);

    const RunResult text = run({"synth", "--scene", "text", "--size", "300x375", "-o", "text.pgm"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("without a hand (text)"), std::string::npos) << text.out;
    // Reads into the truth already used above, which held a right hand, so None can only come from
    // this file.
    ASSERT_TRUE(synth::readTruthFile(path("text.truth.json"), truth, error)) << error;
    EXPECT_EQ(truth.hand, synth::TruthHand::None);

    ASSERT_EQ(run({"synth", "--no-truth", "--size", "300x375", "-o", "bare.png"}).exitCode, 0);
    // The picture must be there, or the missing truth file would prove nothing.
    EXPECT_TRUE(std::filesystem::exists(path("bare.png")));
    EXPECT_FALSE(std::filesystem::exists(path("bare.truth.json")));
}

TEST_F(SynthTruthFile, BadVariationsAreUsageErrors) {
    // Each row is an option and a value it must refuse, either out of range, such as 181 for
    // --turn, or not of the right form, such as x for --noise. The option's name is also what the
    // message must contain.
    const std::vector<std::string> cases[] = {
        {"--missing-finger", "thumb"}, {"--bent-finger", "5"},   {"--fingers", "crossed"},
        {"--turn", "181"},             {"--quarter-turns", "4"}, {"--zoom", "0.1"},
        {"--offset", "0.5"},           {"--offset", "2,0"},      {"--contrast", "1.5"},
        {"--uneven-light", "-0.1"},    {"--blur", "41"},         {"--noise", "x"},
        {"--scene", "face"},           {"--style", "oil"},
    };
    for (const std::vector<std::string>& c : cases) {
        std::vector<std::string> arguments = {"synth", "-o", "a.png"};
        arguments.insert(arguments.end(), c.begin(), c.end());
        const RunResult result = run(arguments);
        EXPECT_EQ(result.exitCode, 2) << c[0] << " " << c[1];
        EXPECT_NE(result.err.find(c[0]), std::string::npos) << result.err;
    }
    // One look at the end covers all the runs: they share the output name and nothing removes it
    // in between.
    EXPECT_FALSE(std::filesystem::exists(path("a.png")));
}

}  // namespace
}  // namespace talvik::cli_test
