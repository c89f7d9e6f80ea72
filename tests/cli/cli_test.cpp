// The talvik tool through its binary: what a person at a terminal and a
// script calling it rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace talvik::cli_test {
namespace {

namespace fs = std::filesystem;
using test::JsonValue;

// Keeps the order of the report's finger array, so comparing the result with a fixed list checks
// the left-to-right order along with the codes.
std::vector<int> codesOf(const JsonValue& report) {
    std::vector<int> codes;
    for (const JsonValue& finger : report["fingers"].items) {
        codes.push_back(finger["code"].asInt());
    }
    return codes;
}

// Flattens the points into x0, y0, x1, y1 and so on: corner k has its x at 2k and its y at 2k + 1.
// Four corners give eight values.
std::vector<double> cornersOf(const JsonValue& report) {
    std::vector<double> values;
    for (const JsonValue& point : report["corners"].items) {
        values.push_back(point[0].number);
        values.push_back(point[1].number);
    }
    return values;
}

using Demo = CliTest;

// No input is written first: demo makes its own two hands. The side word picks the file names, so
// right leads to out/right-hand.png, out/right-hand-palm.png and so on, and the same word has to
// appear in the report and in the printed text.
TEST_F(Demo, WritesItsFilesAndReportsARightAndALeftHand) {
    const RunResult result = run({"demo", "-o", "out"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::pair<const char*, int> hands[] = {{"right", 4}, {"left", 5}};
    for (const auto& [side, code] : hands) {
        SCOPED_TRACE(side);
        const std::string stem = std::string(side) + "-hand";
        for (const char* suffix : {".png", "-palm.png", "-overlay.png", ".json"}) {
            EXPECT_TRUE(fs::is_regular_file(path("out/" + stem + suffix))) << stem << suffix;
        }
        const JsonValue report = test::readJsonFile(path("out/" + stem + ".json").string());
        EXPECT_EQ(report["hand"].text, side);
        EXPECT_EQ(report["handCode"].asInt(), code);
        EXPECT_EQ(report["fingers"].size(), 4u);
        EXPECT_TRUE(contains(result.out, std::string("found a ") + side + " hand"));
        // The cut-out has the size the report gives.
        const io::GreyImage palm = readGrey(path("out/" + stem + "-palm.png"));
        EXPECT_EQ(palm.width, report["palm"]["width"].asInt());
        EXPECT_EQ(palm.height, report["palm"]["height"].asInt());
    }
    EXPECT_TRUE(contains(result.out, "out/right-hand-overlay.png"));
}

using Segment = CliTest;

// A right hand and its mirror image: the hand codes and the finger codes
// of each side, left to right in the image.
TEST_F(Segment, ARightHandAndItsMirrorGiveBothHandSides) {
    const io::GreyImage right = hand(1, false);
    writePng("right.png", right);
    writePng("mirror.png", mirrored(right));
    const RunResult result = run({"segment", "right.png", "mirror.png", "-o", "out"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<JsonValue> reports = result.reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0]["file"].text, "right.png");
    EXPECT_EQ(reports[0]["status"].text, "segmented");
    EXPECT_EQ(reports[0]["hand"].text, "right");
    EXPECT_EQ(reports[0]["handCode"].asInt(), 4);
    EXPECT_EQ(codesOf(reports[0]), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(reports[1]["hand"].text, "left");
    EXPECT_EQ(reports[1]["handCode"].asInt(), 5);
    // Mirroring reverses the order and turns the right-hand codes into those 5 higher: 2, 3, 4, 5
    // is read backwards as 5, 4, 3, 2 and becomes 10, 9, 8, 7.
    EXPECT_EQ(codesOf(reports[1]), (std::vector<int>{10, 9, 8, 7}));
    EXPECT_TRUE(fs::is_regular_file(path("out/right-palm.png")));
    EXPECT_TRUE(fs::is_regular_file(path("out/mirror-palm.png")));
    EXPECT_TRUE(contains(result.err, "2 images: 2 segmented, 0 no hand found, 0 failed, 0 unreadable"));
}

// Makes the hands through the tool's own --left and --seed options and not through the fixture's
// hand(), so synth and segment are checked together; the loop leaves left1.png and left5.png for
// the second command.
TEST_F(Segment, SyntheticLeftHandsAreLeftHands) {
    for (uint32_t seed : {1u, 5u}) {
        const RunResult result = run({"synth", "--left", "--seed", std::to_string(seed), "-o",
                                      "left" + std::to_string(seed) + ".png"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    const RunResult result = run({"segment", "left1.png", "left5.png"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const JsonValue& report : result.reports()) {
        EXPECT_EQ(report["handCode"].asInt(), 5) << report["file"].text;
        EXPECT_EQ(codesOf(report), (std::vector<int>{10, 9, 8, 7})) << report["file"].text;
    }
}

// --mirror segments the mirror image but reports in the original: the
// same rectangle as segmenting the mirrored file, mapped back, with each
// corner keeping its place on the rectangle, and the fingers left to right.
TEST_F(Segment, MirrorReportsCoordinatesOfTheOriginalImage) {
    const io::GreyImage right = hand(3, false);
    writePng("right.png", right);
    writePng("mirror.png", mirrored(right));
    const RunResult direct = run({"segment", "mirror.png", "-o", "out"});
    const RunResult viaFlag = run({"segment", "right.png", "--mirror", "--overlay", "-o", "out"});
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    ASSERT_EQ(viaFlag.exitCode, 0) << viaFlag.err;
    const JsonValue a = direct.reports().at(0);
    const JsonValue b = viaFlag.reports().at(0);
    EXPECT_TRUE(b["mirrored"].boolean);
    // The code describes the picture that was segmented, so the flagged run on a right hand
    // reports the same side as the mirrored file.
    EXPECT_EQ(b["handCode"].asInt(), a["handCode"].asInt());
    // Column x lands on width - 1 - x: in a picture 500 wide, column 0 becomes 499 and 499 becomes
    // 0.
    const double last = right.width - 1;
    const std::vector<double> ca = cornersOf(a);
    const std::vector<double> cb = cornersOf(b);
    ASSERT_EQ(ca.size(), 8u);
    ASSERT_EQ(cb.size(), 8u);
    // Point 0 (bottom-right) of the original is point 1 (bottom-left) of
    // the mirror, 2 and 3 likewise.
    const int partner[4] = {1, 0, 3, 2};
    for (int k = 0; k < 4; ++k) {
        // For k = 0 this compares cb[0] with last - ca[2] and, on the next line, cb[1] with ca[3]:
        // x is flipped, y stays, and the partner supplies the corner with the same place on the
        // rectangle.
        EXPECT_DOUBLE_EQ(cb[2 * k], last - ca[2 * partner[k]]) << "corner " << k;
        EXPECT_DOUBLE_EQ(cb[2 * k + 1], ca[2 * partner[k] + 1]) << "corner " << k;
    }
    // The bottom-right corner lies right of the bottom-left one again.
    EXPECT_GT(cb[0], cb[2]);
    const size_t n = a["fingers"].size();
    ASSERT_EQ(b["fingers"].size(), n);
    for (size_t f = 0; f < n; ++f) {
        // Flipping also reverses the finger order, so finger f pairs with n - 1 - f; with four
        // fingers, 0 pairs with 3 and 1 with 2.
        const JsonValue& fa = a["fingers"][n - 1 - f];
        const JsonValue& fb = b["fingers"][f];
        EXPECT_EQ(fb["code"].asInt(), fa["code"].asInt());
        EXPECT_DOUBLE_EQ(fb["tip"][0].number, last - fa["tip"][0].number);
        EXPECT_DOUBLE_EQ(fb["tip"][1].number, fa["tip"][1].number);
        if (f > 0) {
            EXPECT_LT(b["fingers"][f - 1]["base"][0].number, fb["base"][0].number);
        }
    }
    // The cut-out is the one of the mirror image, as segmented.
    EXPECT_EQ(readGrey(path("out/right-palm.png")).pixels, readGrey(path("out/mirror-palm.png")).pixels);
    EXPECT_TRUE(fs::is_regular_file(path("out/right-overlay.png")));
}

// A picture flat in every 8 x 8 block survives a JPEG at quality 100
// unchanged (each block is its DC coefficient alone, quantised by 1), so
// the lossy format can be held to the same corners as the others.
io::GreyImage flatInBlocks(const io::GreyImage& image) {
    io::GreyImage out = image;
    for (int by = 0; by < image.height; by += 8) {
        for (int bx = 0; bx < image.width; bx += 8) {
            int sum = 0;
            int count = 0;
            // Clips the blocks at the right and lower edge: at width 20 the third block covers
            // columns 16 to 19, and count holds the pixels really summed, so it is at least 1.
            for (int y = by; y < std::min(by + 8, image.height); ++y) {
                for (int x = bx; x < std::min(bx + 8, image.width); ++x) {
                    sum += image.pixels[static_cast<size_t>(y) * image.width + x];
                    ++count;
                }
            }
            for (int y = by; y < std::min(by + 8, image.height); ++y) {
                for (int x = bx; x < std::min(bx + 8, image.width); ++x) {
                    // Adding half the count rounds to nearest where plain division would cut off:
                    // a sum of 96 over 64 pixels gives (96 + 32) / 64 = 2 instead of 1. A block of
                    // pure 255 stays 255, so the cast loses nothing.
                    out.pixels[static_cast<size_t>(y) * image.width + x] =
                        static_cast<uint8_t>((sum + count / 2) / count);
                }
            }
        }
    }
    return out;
}

TEST_F(Segment, EveryFormatOfOnePictureGivesTheSameCorners) {
    const io::GreyImage picture = flatInBlocks(hand(2, false));
    writePng("hand.png", picture);
    writePgm("hand.pgm", picture);
    writeTiff("hand.tif", picture);
    writeJpeg("hand.jpg", picture, 100);
    // Confirms the premise before the tool runs: the JPEG decodes to the very pixels of the
    // source. Without this, a difference in the corners could come from the lossy format.
    ASSERT_EQ(readGrey(path("hand.jpg")).pixels, picture.pixels);
    std::vector<std::string> arguments = {"segment", "hand.png", "hand.pgm", "hand.jpg"};
    if (TALVIK_HAVE_TIFF) arguments.push_back("hand.tif");
    arguments.insert(arguments.end(), {"-o", "out"});
    const RunResult result = run(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<JsonValue> reports = result.reports();
    // Three of the arguments are no images: segment, -o and out. With the TIFF that makes 7 - 3 =
    // 4 reports, without it 6 - 3 = 3.
    ASSERT_EQ(reports.size(), arguments.size() - 3);
    // The PNG is the yardstick. Checking its size before the loop guards against empty lists,
    // which would compare as equal.
    const std::vector<double> reference = cornersOf(reports[0]);
    ASSERT_EQ(reference.size(), 8u);
    for (const JsonValue& report : reports) {
        SCOPED_TRACE(report["file"].text);
        EXPECT_EQ(report["width"].asInt(), picture.width);
        EXPECT_EQ(report["height"].asInt(), picture.height);
        EXPECT_EQ(report["handCode"].asInt(), 4);
        EXPECT_EQ(cornersOf(report), reference);
        EXPECT_FALSE(report.has("conversion")) << "8-bit grey needs no conversion";
    }
    // Four inputs of one stem: four cut-outs, none replacing another.
    std::set<std::string> palms;
    for (const JsonValue& report : reports) {
        palms.insert(report["palm"]["file"].text);
        EXPECT_TRUE(fs::is_regular_file(path(report["palm"]["file"].text)));
    }
    // The set drops duplicates, so equal sizes mean that no two reports name the same file.
    EXPECT_EQ(palms.size(), reports.size());
}

// A build without libtiff names the format it lacks instead of calling the
// file damaged or unknown.
TEST_F(Segment, ATiffInABuildWithoutLibtiffNamesTheMissingFormat) {
    if (TALVIK_HAVE_TIFF) GTEST_SKIP() << "this build reads TIFF";
    writeTiff("hand.tif", hand(2, false));
    const RunResult result = run({"segment", "hand.tif", "-o", "out"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(contains(result.err, "built without libtiff")) << result.err;
}

// A photograph-like JPEG loses detail: the corners move by a pixel or so,
// never by more than a few.
TEST_F(Segment, AnOrdinaryJpegGivesNearlyTheSameCorners) {
    const io::GreyImage picture = hand(2, false);
    writePng("hand.png", picture);
    writeJpeg("hand.jpg", picture, 90);
    const RunResult result = run({"segment", "hand.png", "hand.jpg", "-o", "out"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<JsonValue> reports = result.reports();
    ASSERT_EQ(reports.size(), 2u);
    const std::vector<double> png = cornersOf(reports[0]);
    const std::vector<double> jpeg = cornersOf(reports[1]);
    ASSERT_EQ(jpeg.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(jpeg[i], png[i], 4.0) << "corner value " << i;
    }
}

// Colour becomes grey by the BT.601 weights, and the report says so.
TEST_F(Segment, ColourPicturesAreSegmentedAsGreyAndSaySo) {
    const io::GreyImage picture = hand(6, true);
    std::vector<uint8_t> rgb(picture.pixels.size() * 3);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        // With r = g = b = v the weighted sum is v again, because the weights add up to 1. So the
        // colour file holds the same grey picture and the corners can be compared exactly.
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = picture.pixels[i];
    }
    std::string error;
    ASSERT_TRUE(io::writePng(path("colour.png").string(), rgb.data(), picture.width, picture.height, 3, error));
    writePng("grey.png", picture);
    const RunResult result = run({"segment", "colour.png", "grey.png", "-o", "out"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<JsonValue> reports = result.reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(contains(reports[0]["conversion"].text, "grey")) << reports[0]["conversion"].text;
    EXPECT_EQ(cornersOf(reports[0]), cornersOf(reports[1]));
    EXPECT_EQ(reports[0]["handCode"].asInt(), 5);
}

// Broken inputs in the middle of a batch: each gets one clear error line
// naming it, the good images are still written, and the status is 1.
TEST_F(Segment, BrokenFilesFailAloneInABatch) {
    const io::GreyImage picture = hand(4, false);
    writePng("good.png", picture);
    writePgm("good2.pgm", picture);
    const std::string png = readBytes("good.png");
    // A third of the bytes keeps the PNG signature and loses the end of the data, while the empty
    // file and the text file have no signature to begin with.
    writeBytes("truncated.png", png.substr(0, png.size() / 3));
    writeBytes("empty.png", "");
    writeBytes("notes.txt", "This is a text file, not a picture.\n");
    // Four bad names stand between two good ones. With three threads the files can finish in a
    // different order, yet the checks below count on the reports following the arguments.
    const RunResult result = run({"segment", "good.png", "truncated.png", "empty.png", "notes.txt",
                                  "missing.png", "good2.pgm", "-o", "out", "-j", "3"});
    EXPECT_EQ(result.exitCode, 1);
    const std::vector<JsonValue> reports = result.reports();
    ASSERT_EQ(reports.size(), 6u);
    EXPECT_EQ(reports[0]["status"].text, "segmented");
    EXPECT_EQ(reports[5]["status"].text, "segmented");
    EXPECT_TRUE(fs::is_regular_file(path("out/good-palm.png")));
    EXPECT_TRUE(fs::is_regular_file(path("out/good2-palm.png")));
    for (size_t i = 1; i <= 4; ++i) {
        const JsonValue& report = reports[i];
        const std::string file = report["file"].text;
        SCOPED_TRACE(file);
        EXPECT_EQ(report["status"].text, "unreadable");
        EXPECT_FALSE(report["error"].text.empty());
        EXPECT_EQ(report["palm"].kind, JsonValue::Kind::Null);
        // One line on stderr names the file and the reason.
        const std::string line = "talvik: " + file + ": " + report["error"].text + "\n";
        // The line is built from the report's own error text, so stdout and stderr have to give
        // the same reason word for word.
        EXPECT_TRUE(contains(result.err, line)) << result.err;
        EXPECT_FALSE(fs::exists(path("out/" + fs::path(file).stem().string() + "-palm.png")));
    }
    EXPECT_TRUE(contains(result.err, "6 images: 2 segmented, 0 no hand found, 0 failed, 4 unreadable"));
}

// Any file name stays one valid JSON line: quotes, backslashes and control
// characters are escaped.
TEST_F(Segment, OddFileNamesKeepTheJsonValid) {
    // Once the C++ escapes are resolved the name holds two double quotes, one backslash and a real
    // tab, and a file of that name is written.
    const std::string name = "say \"hi\" \\ tab\there.png";
    writePng(name, hand(1, false));
    // A name that is not UTF-8 is written with a replacement character.
    const RunResult result = run({"segment", name, "not \"there\".png", "latin\xe9.png"});
    // The other two names belong to no file, which accounts for status 1; what matters here is how
    // their names are printed.
    EXPECT_EQ(result.exitCode, 1);
    const std::vector<JsonValue> reports = result.reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_TRUE(contains(result.out, "latin\\ufffd.png")) << result.out;
    EXPECT_EQ(reports[0]["file"].text, name);
    EXPECT_EQ(reports[0]["status"].text, "segmented");
    EXPECT_EQ(reports[1]["file"].text, "not \"there\".png");
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 3);
}

TEST_F(Segment, FourThreadsGiveTheSameReportsAsOne) {
    std::vector<std::string> arguments = {"segment"};
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        const std::string name = "hand" + std::to_string(seed) + ".png";
        writePng(name, hand(seed, seed % 2 == 0));
        arguments.push_back(name);
    }
    // Just the eight bytes of the PNG signature. The file cannot be decoded, so an error report is
    // part of the comparison too and both runs end with status 1.
    writeBytes("broken.png", "\x89PNG\r\n\x1a\n");
    arguments.push_back("broken.png");
    arguments.insert(arguments.end(), {"-o", "out", "--overlay"});
    std::vector<std::string> one = arguments;
    one.insert(one.end(), {"-j", "1"});
    std::vector<std::string> four = arguments;
    four.insert(four.end(), {"-j", "4"});
    const RunResult a = run(one);
    // Writes into the same folder as the first run and finds its files there; the reports, file
    // names included, still have to match.
    const RunResult b = run(four);
    EXPECT_EQ(a.exitCode, 1);
    EXPECT_EQ(b.exitCode, 1);
    const std::vector<JsonValue> ra = a.reports();
    const std::vector<JsonValue> rb = b.reports();
    ASSERT_EQ(ra.size(), 7u);
    ASSERT_EQ(rb.size(), 7u);
    for (size_t i = 0; i < ra.size(); ++i) {
        EXPECT_EQ(withoutTime(ra[i]), withoutTime(rb[i])) << i;
    }
}

// The progress bar is drawn only when stderr is a terminal; `script` gives
// the tool one.
TEST_F(Segment, ShowsAProgressBarOnlyOnATerminal) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no script command to run the tool on a terminal";
    }
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        writePng("hand" + std::to_string(seed) + ".png", hand(seed, false));
    }
    // The >reports.txt belongs to the inner command: stdout goes to a file while stderr stays on
    // the terminal that script provides. Put outside, it would catch the output of script itself.
    const std::string command = std::string("cd '") + folder_.string() + "' && '" + TALVIK_CLI +
                                "' segment hand1.png hand2.png hand3.png -j 2 -o out >reports.txt";
    // -c gives the command to run, -q leaves out the start and end messages, and -e hands on the
    // command's exit status, which the next assertion needs to see a failure of the tool. What the
    // terminal shows is recorded in terminal.txt.
    const std::string script = "script -qec \"" + command + "\" '" + path("terminal.txt").string() +
                               "' >/dev/null 2>&1 </dev/null";
    ASSERT_EQ(std::system(script.c_str()), 0);
    const std::string terminal = readBytes("terminal.txt");
    EXPECT_TRUE(contains(terminal, "/3")) << terminal;
    EXPECT_TRUE(contains(terminal, "[")) << terminal;
    EXPECT_TRUE(contains(terminal, "\033[K")) << "the bar is cleared before the summary";
    EXPECT_TRUE(contains(terminal, "3 images: 3 segmented")) << terminal;
    // stdout, a file, holds the JSON alone.
    const std::string reports = readBytes("reports.txt");
    // The bar redraws its line with carriage returns; one in this file would mean that it reached
    // stdout.
    EXPECT_FALSE(contains(reports, "\r"));
    EXPECT_EQ(std::count(reports.begin(), reports.end(), '\n'), 3);

    const RunResult plain = run({"segment", "hand1.png", "hand2.png", "-o", "out"});
    EXPECT_FALSE(contains(plain.err, "\r")) << "no bar when stderr is a file";
}

TEST_F(Segment, NoHandIsReportedAndCountsAsNotSegmented) {
    io::GreyImage white{500, 600, std::vector<uint8_t>(500 * 600, 255)};
    writePng("white.png", white);
    const RunResult result = run({"segment", "white.png", "--overlay", "-o", "out"});
    EXPECT_EQ(result.exitCode, 1);
    // at(0) throws when there is no report, which fails the test at this point.
    const JsonValue report = result.reports().at(0);
    EXPECT_EQ(report["status"].text, "no hand found");
    EXPECT_EQ(report["hand"].kind, JsonValue::Kind::Null);
    EXPECT_EQ(report["fingers"].size(), 0u);
    EXPECT_FALSE(fs::exists(path("out/white-palm.png")));
    EXPECT_TRUE(fs::is_regular_file(path("out/white-overlay.png")));
    EXPECT_TRUE(contains(result.err, "1 image: 0 segmented, 1 no hand found, 0 failed, 0 unreadable"));
}

// Inputs named like outputs are never replaced, and two inputs of one stem
// get outputs of their own.
TEST_F(Segment, OutputsNeverReplaceAnInput) {
    const io::GreyImage picture = hand(5, false);
    writePng("a.png", picture);
    writePng("a-palm.png", picture);
    writePgm("a.pgm", picture);
    fs::create_directories(path("other"));
    writePng("other/a.png", mirrored(picture));
    const std::string before = readBytes("a-palm.png");
    // Without -o the outputs land beside their inputs, which is what brings the cut-out of a.png
    // into conflict with the input a-palm.png.
    const RunResult result = run({"segment", "a.png", "a-palm.png", "a.pgm", "other/a.png", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readBytes("a-palm.png"), before);
    const std::vector<JsonValue> reports = result.reports();
    ASSERT_EQ(reports.size(), 4u);
    // The cut-out of a.png would replace the input a-palm.png: it gets a
    // counter; a.pgm shares the stem of a.png and gets one too; other/a.png
    // keeps its folder.
    const char* const palms[] = {"a-palm-2.png", "a-palm-palm.png", "a-2-palm.png", "other/a-palm.png"};
    for (size_t i = 0; i < 4; ++i) {
        // Normalising makes ./a-2-palm.png and a-2-palm.png the same path, so the check does not
        // depend on how the tool spells the folder.
        EXPECT_EQ(fs::path(reports[i]["palm"]["file"].text).lexically_normal(), fs::path(palms[i]));
        EXPECT_TRUE(fs::is_regular_file(path(palms[i]))) << palms[i];
    }
    // The JSON file holds what was printed.
    const JsonValue saved = test::readJsonFile(path("a-2.json").string());
    // a-2.json belongs to a.pgm, the third input: its counter applies to the JSON file as well as
    // to the cut-out.
    EXPECT_EQ(withoutTime(saved), withoutTime(reports[2]));
    EXPECT_TRUE(fs::is_regular_file(path("other/a.json")));
}

TEST_F(Segment, CreatesTheOutputFolder) {
    writePng("hand.png", hand(1, false));
    const RunResult result = run({"segment", "hand.png", "-o", "deep/new/folder", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fs::is_regular_file(path("deep/new/folder/hand-palm.png")));
    EXPECT_TRUE(fs::is_regular_file(path("deep/new/folder/hand.json")));
    // A regular file now stands where a folder is needed, so file/sub cannot be created whatever
    // the permissions are.
    writeBytes("file", "x");
    const RunResult blocked = run({"segment", "hand.png", "-o", "file/sub"});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_TRUE(contains(blocked.err, "cannot create the output folder")) << blocked.err;
}

// The overlay shows the palm rectangle and the creases where the report
// puts them, in colour on the grey input.
TEST_F(Segment, OverlayMarksThePalmRectangleAndTheCreases) {
    const io::GreyImage picture = hand(1, false);
    writePng("hand.png", picture);
    const RunResult result = run({"segment", "hand.png", "--overlay", "-o", "out"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const JsonValue report = result.reports().at(0);
    EXPECT_EQ(report["overlay"].text, "out/hand-overlay.png");
    const RgbPicture overlay = readRgbPng(path("out/hand-overlay.png"));
    ASSERT_EQ(overlay.width, picture.width);
    ASSERT_EQ(overlay.height, picture.height);
    // Reports give fractional positions, so the point is rounded to the nearest pixel. A channel
    // may be off by up to 39: orange accepts red 216 to 255, green 81 to 159 and blue 0 to 39.
    const auto colourAt = [&](double x, double y, int r, int g, int b) {
        const int ix = static_cast<int>(std::lround(x));
        const int iy = static_cast<int>(std::lround(y));
        // A point outside the picture has no pixel to check and counts as a match; testing it here
        // also keeps at(), which has no bounds check, inside the buffer.
        if (ix < 0 || iy < 0 || ix >= overlay.width || iy >= overlay.height) return true;
        const uint8_t* p = overlay.at(ix, iy);
        return std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
    };
    const std::vector<double> c = cornersOf(report);
    // The middle of each edge of the rectangle is orange.
    for (int k = 0; k < 4; ++k) {
        // Joins the last corner to the first again, so k = 3 checks the edge from corner 3 to
        // corner 0.
        const int n = (k + 1) % 4;
        const double x = 0.5 * (c[2 * k] + c[2 * n]);
        const double y = 0.5 * (c[2 * k + 1] + c[2 * n + 1]);
        EXPECT_TRUE(colourAt(x, y, 255, 120, 0)) << "edge " << k << " at " << x << ", " << y;
    }
    // Every crease is red.
    for (const JsonValue& finger : report["fingers"].items) {
        for (const JsonValue& crease : finger["creases"].items) {
            // Red accepts green values up to 69, below the 81 at which orange starts, so a crease
            // cannot pass for an edge of the rectangle or the other way round.
            EXPECT_TRUE(colourAt(crease[0].number, crease[1].number, 255, 30, 30))
                << "finger " << finger["code"].asInt();
        }
    }
}

using Extract = CliTest;

TEST_F(Extract, CutsTheCornersOfASegmentation) {
    writePng("hand.png", hand(2, false));
    const RunResult segmented = run({"segment", "hand.png", "-o", "."});
    ASSERT_EQ(segmented.exitCode, 0) << segmented.err;
    const JsonValue report = segmented.reports().at(0);
    std::string corners;
    for (double value : cornersOf(report)) {
        char text[64];
        // Seventeen digits bring back the same double after parsing. With fewer, the rectangle
        // could shift a little and the pixel comparison at the end could fail.
        std::snprintf(text, sizeof text, "%.17g", value);
        if (!corners.empty()) {
            corners += ',';
        }
        corners += text;
    }
    const RunResult cut = run({"extract", "hand.png", "--corners", corners, "-o", "cut/palm.pgm"});
    ASSERT_EQ(cut.exitCode, 0) << cut.err;
    // Compares decoded pixels and not file bytes, as one cut-out is a PGM and the other a PNG.
    const io::GreyImage extracted = readGrey(path("cut/palm.pgm"));
    const io::GreyImage palm = readGrey(path("hand-palm.png"));
    EXPECT_EQ(extracted.width, palm.width);
    EXPECT_EQ(extracted.height, palm.height);
    EXPECT_EQ(extracted.pixels, palm.pixels);
}

TEST_F(Extract, RefusesWhatIsNoRectangleOrWouldReplaceTheInput) {
    writePng("hand.png", hand(2, false));
    const std::string before = readBytes("hand.png");
    // An upright rectangle, 50 by 40, starting at the bottom-right corner. The tool is expected to
    // turn it down with status 1, name the picture and leave no file.
    const RunResult upright = run({"extract", "hand.png", "--corners", "60,50,10,50,10,10,60,10", "-o", "cut.png"});
    EXPECT_EQ(upright.exitCode, 1);
    EXPECT_TRUE(contains(upright.err, "hand.png")) << upright.err;
    EXPECT_FALSE(fs::exists(path("cut.png")));
    // A slightly tilted rectangle: the sides (-50, -1) and (0.8, -40) meet at a right angle, since
    // -50 * 0.8 + -1 * -40 = 0. What has to be refused here is the output: ./hand.png is another
    // spelling of the input, so comparing the two names as text would not be enough.
    const RunResult same = run({"extract", "hand.png", "--corners", "59.2,51,9.2,50,10,10,60,11", "-o", "./hand.png"});
    EXPECT_EQ(same.exitCode, 2);
    EXPECT_EQ(readBytes("hand.png"), before);
    const RunResult missing = run({"extract", "nothing.png", "--corners", "59.2,51,9.2,50,10,10,60,11", "-o", "cut.png"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(contains(missing.err, "talvik: nothing.png: ")) << missing.err;
}

using Synth = CliTest;

TEST_F(Synth, IsDeterministicForASeedAndHonoursSizeAndSide) {
    // Seeds 9 and 9 have to agree, 9 and 10 to differ; the last call also changes side, size,
    // folder and format.
    ASSERT_EQ(run({"synth", "--seed", "9", "-o", "a.png"}).exitCode, 0);
    ASSERT_EQ(run({"synth", "--seed", "9", "-o", "b.png"}).exitCode, 0);
    ASSERT_EQ(run({"synth", "--seed", "10", "-o", "c.png"}).exitCode, 0);
    ASSERT_EQ(run({"synth", "--seed", "9", "--left", "--size", "600x900", "-o", "sub/d.pgm"}).exitCode, 0);
    EXPECT_EQ(readGrey(path("a.png")).pixels, readGrey(path("b.png")).pixels);
    EXPECT_NE(readGrey(path("a.png")).pixels, readGrey(path("c.png")).pixels);
    const io::GreyImage small = readGrey(path("sub/d.pgm"));
    EXPECT_EQ(small.width, 600);
    EXPECT_EQ(small.height, 900);
    const RunResult segmented = run({"segment", "sub/d.pgm"});
    ASSERT_EQ(segmented.exitCode, 0) << segmented.err;
    EXPECT_EQ(segmented.reports().at(0)["handCode"].asInt(), 5);
}

// One wrong command line: what labels it in the failure message, arguments go to run() without the
// program name.
struct UsageCase {
    const char* what;
    std::vector<std::string> arguments;
};

using Usage = CliTest;

TEST_F(Usage, BadCommandLinesExitWithStatusTwo) {
    // a.png is not created in this test. A missing picture would give status 1, so the 2 asked for
    // below shows that the command line is turned down before a file is read.
    const UsageCase cases[] = {
        {"no command", {}},
        {"unknown command", {"segmnt", "a.png"}},
        {"no image", {"segment"}},
        {"unknown option", {"segment", "a.png", "--overlays"}},
        {"zero threads", {"segment", "a.png", "-j", "0"}},
        {"threads not a number", {"segment", "a.png", "-j", "four"}},
        {"too many threads", {"segment", "a.png", "-j", "65"}},
        {"option without value", {"segment", "a.png", "-o"}},
        {"extract without corners", {"extract", "a.png", "-o", "b.png"}},
        {"extract with seven corners", {"extract", "a.png", "--corners", "1,2,3,4,5,6,7", "-o", "b.png"}},
        {"extract with a corner not a number", {"extract", "a.png", "--corners", "1,2,3,4,5,6,7,x", "-o", "b.png"}},
        {"extract without output", {"extract", "a.png", "--corners", "1,2,3,4,5,6,7,8"}},
        {"synth without output", {"synth", "--seed", "3"}},
        {"synth with a bad size", {"synth", "--size", "12x", "-o", "a.png"}},
        {"synth with a negative seed", {"synth", "--seed", "-1", "-o", "a.png"}},
        {"demo with an argument", {"demo", "extra"}},
        {"help on no command", {"help", "segmnt"}},
        {"unknown palm format", {"segment", "a.png", "--palm-format", "gif"}},
        {"unknown overlay format", {"segment", "a.png", "--overlay-format", "tif"}},
        {"table on stdout", {"segment", "a.png", "--csv", "-"}},
        {"stdin twice", {"segment", "-", "--files-from", "-"}},
        {"list without a name", {"segment", "--files-from"}},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.out.empty()) << result.out;
        // Handled first because arguments[0] below does not exist in an empty list. This case gets
        // the usage text itself, not the one-line hint.
        if (c.arguments.empty()) {
            EXPECT_TRUE(contains(result.err, "usage")) << result.err;
            continue;
        }
        // One line that names the problem and where the usage is.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // A known command is named in the hint, as in talvik help segment. For the unknown segmnt
        // and for help itself it stays talvik help, with nothing after it.
        const std::string command =
            c.arguments[0] == "segmnt" || c.arguments[0] == "help" ? "" : " " + c.arguments[0];
        EXPECT_TRUE(contains(result.err, "see 'talvik help" + command + "'")) << result.err;
    }
    // Help that was asked for goes to stdout with status 0, in contrast to the cases above.
    const RunResult help = run({"help", "segment"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(contains(help.out, "--mirror"));
}

}  // namespace
}  // namespace talvik::cli_test
