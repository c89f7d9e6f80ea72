// The segment command's inputs (files, folders, lists, stdin) and outputs
// (names, formats, the table, the amount said on stderr), as tables of
// cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace talvik::cli_test {
namespace {

namespace fs = std::filesystem;
using test::JsonValue;

// Builds small folder trees, runs the tool on them and holds the JSON reports, the messages on
// stderr and the files written against tables of expectations. writeHand and writeText lay down
// the inputs, and the tables that write many files clear the old output before each case, so that
// a file found there comes from the run being checked. The CSV helpers split the table and undo
// its quoting, which lets its fields be compared with the JSON of the same run. The tests of
// refusals and messages at the end use the same fixture under a second name.
class SegmentInputs : public CliTest {
protected:
    // One hand, encoded once for all files of all cases.
    void writeHand(const std::string& name) {
        // Static, so the bytes outlive the fixture object and serve later tests in the same
        // process, whichever test runs first. Both strings are filled together, which is why
        // testing one is enough.
        static std::string png;
        static std::string pgm;
        if (png.empty()) {
            const io::GreyImage image = hand(1, false);
            // These two files are written only by the call that does the encoding. They stay at
            // the top of the test folder, outside the subfolders that the tests hand to the tool.
            CliTest::writePng(".hand.png", image);
            CliTest::writePgm(".hand.pgm", image);
            png = readBytes(".hand.png");
            pgm = readBytes(".hand.pgm");
        }
        fs::create_directories(path(name).parent_path());
        // Any extension but .pgm gets the PNG bytes, so a name with another extension would hold a
        // PNG.
        writeBytes(name, fs::path(name).extension() == ".pgm" ? pgm : png);
    }
    void writeText(const std::string& name, const std::string& text) {
        fs::create_directories(path(name).parent_path());
        writeBytes(name, text);
    }
};

// The lists are compared whole, so a row must name every report and every file expected. The exit
// code is not a field: it follows from the sizes of reported and written, and a reported input
// without a palm means status 1.
struct InputCase {
    const char* what;
    std::vector<std::string> images;              // hand pictures to write
    std::vector<std::pair<std::string, std::string>> texts;  // other files
    std::vector<std::string> arguments;           // after "segment"
    std::string input;                            // the file on stdin
    std::vector<std::string> reported;            // "file" of each report, in order
    std::vector<std::string> written;             // palms below out/
    std::vector<std::string> stderrHas;
};

TEST_F(SegmentInputs, FilesFoldersListsAndStandardInput) {
    // The folder that the inputs have in common is dropped from the output name and the rest of
    // the path is kept. So scans/b/x.png, found by walking scans, gives b/x-palm.png, and two
    // files directly in scans give x-palm.png and y-palm.png. With a/x.png and b/x.png nothing is
    // shared, so a/ and b/ stay; flat names would make the two palms collide.
    const InputCase cases[] = {
        {"a folder: every image below it, sorted, other files skipped",
         {"scans/b/x.png", "scans/a/x.png", "scans/c/z.pgm", "scans/top.png"},
         {{"scans/a/notes.txt", "not a picture\n"}, {"scans/empty", ""}},
         {"scans", "-o", "out"}, "",
         {"scans/a/x.png", "scans/b/x.png", "scans/c/z.pgm", "scans/top.png"},
         {"a/x-palm.png", "b/x-palm.png", "c/z-palm.png", "top-palm.png"},
         {"talvik: scans/a/notes.txt: skipped, not an image file", "scans/empty: skipped"}},
        {"files of one folder give flat names",
         {"scans/x.png", "scans/y.png"}, {}, {"scans/x.png", "scans/y.png", "-o", "out"}, "",
         {"scans/x.png", "scans/y.png"}, {"x-palm.png", "y-palm.png"}, {}},
        {"files of two folders keep them apart",
         {"a/x.png", "b/x.png"}, {}, {"a/x.png", "b/x.png", "-o", "out"}, "",
         {"a/x.png", "b/x.png"}, {"a/x-palm.png", "b/x-palm.png"}, {}},
        {"two folders", {"a/x.png", "b/sub/x.png"}, {}, {"a", "b/", "-o", "out"}, "",
         {"a/x.png", "b/sub/x.png"}, {"a/x-palm.png", "b/sub/x-palm.png"}, {}},
        {"a list file, in its order, blank lines and CR ignored",
         {"a/x.png", "b/x.png"}, {{"list.txt", "b/x.png\n\r\na/x.png\r\n"}},
         {"--files-from", "list.txt", "-o", "out"}, "",
         {"b/x.png", "a/x.png"}, {"b/x-palm.png", "a/x-palm.png"}, {}},
        {"a list on stdin, with a folder in it",
         {"a/x.png", "b/y.png"}, {{"list.txt", "b\na/x.png\n"}},
         {"--files-from", "-", "-o", "out"}, "list.txt",
         {"b/y.png", "a/x.png"}, {"b/y-palm.png", "a/x-palm.png"}, {}},
        {"an image on stdin", {"hand.png"}, {}, {"-", "-o", "out"}, "hand.png",
         {"-"}, {"stdin-palm.png"}, {}},
        {"a named file that is no image is still reported",
         {}, {{"notes.txt", "text"}}, {"notes.txt", "-o", "out"}, "",
         {"notes.txt"}, {}, {"talvik: notes.txt: not an image file"}},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Inputs go as well as outputs, because the cases reuse folder names such as a and b: a
        // picture left from one case would be walked in the next.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        for (const std::string& image : c.images) writeHand(image);
        for (const auto& [name, text] : c.texts) writeText(name, text);
        std::vector<std::string> arguments = {"segment"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunResult result = run(arguments, c.input);
        std::vector<std::string> reported;
        for (const JsonValue& report : result.reports()) reported.push_back(report["file"].text);
        // Comparing whole vectors checks the order and the number of reports too, so a skipped
        // file that got a report would fail here.
        EXPECT_EQ(reported, c.reported) << result.err;
        for (const std::string& palm : c.written) {
            EXPECT_TRUE(fs::is_regular_file(path("out/" + palm))) << palm;
        }
        size_t palms = 0;
        // The iterator throws on a folder that does not exist, and a case without a palm may leave
        // no out/ behind.
        if (fs::is_directory(path("out"))) {
            for (const auto& entry : fs::recursive_directory_iterator(path("out"))) {
                palms += entry.is_regular_file() ? 1 : 0;
            }
        }
        // Together with the check by name above, equal counts mean that out/ holds the expected
        // palms and nothing else, at any depth.
        EXPECT_EQ(palms, c.written.size()) << "no other files in out/";
        for (const std::string& part : c.stderrHas) {
            EXPECT_TRUE(contains(result.err, part)) << result.err;
        }
        // In the first case four reports and four palms give 0, although notes.txt was skipped: a
        // file passed over in a walk is no failure. In the last case the same kind of file was
        // named outright, so one report and no palm give 1.
        EXPECT_EQ(result.exitCode, c.written.size() == c.reported.size() ? 0 : 1) << result.err;
    }
}

// A second run into a folder below the inputs does not take the first
// run's results for inputs.
TEST_F(SegmentInputs, TheOutputFolderBelowTheInputsIsNotWalked) {
    writeHand("scans/x.png");
    // The first round leaves scans/out/x-palm.png below the input folder. If the second round
    // walked into scans/out it would give two reports instead of one.
    for (int round = 0; round < 2; ++round) {
        const RunResult result = run({"segment", "scans", "-o", "scans/out"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.reports().size(), 1u) << result.out;
    }
    EXPECT_TRUE(fs::is_regular_file(path("scans/out/x-palm.png")));
}

TEST_F(SegmentInputs, AFolderWithoutImagesIsAnError) {
    writeText("empty/notes.txt", "text");
    const RunResult result = run({"segment", "empty"});
    // The arguments are well formed and only the input is lacking, so the status is 1 and not the
    // 2 of a usage error.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(contains(result.err, "no image files found")) << result.err;
    const RunResult missing = run({"segment", "--files-from", "nothing.txt"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(contains(missing.err, "cannot read the list nothing.txt")) << missing.err;
}

// The fields of one CSV line, quotes undone.
std::vector<std::string> csvFields(const std::string& line) {
    // Starting with one empty field makes a line without commas a single field, and n commas
    // outside quotes give n + 1 fields, empty ones included.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Has to be tested before the single quote below, which would otherwise end the quoted
        // part. For "a/broken, ""quoted"".png" each inner pair adds one quote and the comma is
        // kept, so the whole is one field: a/broken, "quoted".png.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            // The outer quotes only switch the state and are not copied into the field.
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::vector<std::string> csvRows(const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream in(text);
    std::string line;
    // Cuts at every newline, quoted or not, so the table must not have line breaks inside a field.
    while (std::getline(in, line)) {
        // Rows end in CR LF and getline removes only the LF; a CR left behind would become part of
        // the last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        rows.push_back(line);
    }
    return rows;
}

// The lists need not be complete: a file in out/ that neither files nor absent names goes
// unnoticed, and an empty list checks nothing.
struct OutputCase {
    const char* what;
    std::vector<std::string> arguments;  // after "segment hand.png broken.png -o out"
    std::vector<std::string> files;      // below out/, that must exist
    std::vector<std::string> absent;     // below out/, that must not
    std::vector<std::string> stderrHas;
    std::vector<std::string> stderrLacks;
};

TEST_F(SegmentInputs, FormatsTablesAndWhatIsSaid) {
    writeHand("hand.png");
    // The PNG signature with nothing after it: enough to be taken for an image, but it cannot be
    // decoded. Every case therefore has one image that succeeds and one that fails.
    writeText("broken.png", "\x89PNG\r\n\x1a\n");
    // Goes to ref/, which the loop does not clear, so each case is compared with the same default
    // run.
    const RunResult reference = run({"segment", "hand.png", "-o", "ref"});
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    const JsonValue expected = reference.reports().at(0);
    const io::GreyImage palm = readGrey(path("ref/hand-palm.png"));

    const OutputCase cases[] = {
        {"the default", {}, {"hand-palm.png"}, {"hand-overlay.png"},
         {"talvik: broken.png: ", "2 images: 1 segmented"}, {}},
        {"PGM cut-out", {"--palm-format", "pgm"}, {"hand-palm.pgm"}, {"hand-palm.png"}, {}, {}},
        {"JPEG cut-out", {"--palm-format", "jpg"}, {"hand-palm.jpg"}, {"hand-palm.png"}, {}, {}},
        {"no cut-out", {"--no-palm", "--json"}, {"hand.json"}, {"hand-palm.png"}, {}, {}},
        {"JPEG overlay", {"--overlay-format", "jpg"}, {"hand-palm.png", "hand-overlay.jpg"}, {}, {}, {}},
        {"quiet: the errors alone", {"-q"}, {"hand-palm.png"}, {},
         {"talvik: broken.png: "}, {"images:", "skipped"}},
        {"verbose: the steps of each image", {"-v"}, {"hand-palm.png"}, {},
         {"talvik: hand.png: segmented; read ", " ms, segmentation ", " ms, palm "}, {}},
        {"a table", {"--csv", "out/table.csv"}, {"table.csv", "hand-palm.png"}, {}, {}, {}},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Also means that the case writing out/table.csv starts without the folder its table
        // belongs in.
        fs::remove_all(path("out"));
        std::vector<std::string> arguments = {"segment", "hand.png", "broken.png", "-o", "out"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunResult result = run(arguments);
        // The status is 1 in every case because of broken.png, whatever the options; the good
        // image beside it is still segmented.
        EXPECT_EQ(result.exitCode, 1);
        const std::vector<JsonValue> reports = result.reports();
        ASSERT_EQ(reports.size(), 2u) << result.err;
        EXPECT_EQ(reports[1]["status"].text, "unreadable");
        // The segmentation is the same whatever is written.
        const JsonValue& report = reports[0];
        EXPECT_EQ(report["status"].text, "segmented");
        EXPECT_EQ(withoutTime(report["corners"]), withoutTime(expected["corners"]));
        // The report gives the size of the cut-out under --no-palm too, where no palm file is
        // written.
        EXPECT_EQ(report["palm"]["width"].asInt(), palm.width);
        EXPECT_EQ(report["palm"]["height"].asInt(), palm.height);
        for (const std::string& file : c.files) {
            EXPECT_TRUE(fs::is_regular_file(path("out/" + file))) << file;
        }
        for (const std::string& file : c.absent) {
            EXPECT_FALSE(fs::exists(path("out/" + file))) << file;
        }
        for (const std::string& part : c.stderrHas) {
            EXPECT_TRUE(contains(result.err, part)) << result.err;
        }
        for (const std::string& part : c.stderrLacks) {
            EXPECT_FALSE(contains(result.err, part)) << result.err;
        }
    }
    // Lossless formats hold the same cut-out; the JPEG one its size.
    run({"segment", "hand.png", "-o", "pgm", "--palm-format", "pgm"});
    EXPECT_EQ(readGrey(path("pgm/hand-palm.pgm")).pixels, palm.pixels);
    run({"segment", "hand.png", "-o", "jpg", "--palm-format", "jpg"});
    const io::GreyImage jpeg = readGrey(path("jpg/hand-palm.jpg"));
    EXPECT_EQ(jpeg.width, palm.width);
    EXPECT_EQ(jpeg.height, palm.height);
}

TEST_F(SegmentInputs, TheTableHoldsWhatTheJsonSays) {
    writeHand("a/hand.png");
    // The comma and the quotes in the name force the table to use both kinds of CSV escaping.
    // Found by walking the folder, the file still gets a report, since its first bytes are those
    // of a PNG.
    writeText("a/broken, \"quoted\".png", "\x89PNG\r\n\x1a\n");
    const RunResult result = run({"segment", "a", "--csv", "table.csv", "-o", "out"});
    const std::vector<JsonValue> reports = result.reports();
    ASSERT_EQ(reports.size(), 2u) << result.err;
    const std::vector<std::string> rows = csvRows(readBytes("table.csv"));
    ASSERT_EQ(rows.size(), 3u);
    // The whole header is fixed here, names and order alike, so a new column has to be added to
    // this text.
    EXPECT_EQ(rows[0], "file,status,error,hand,hand_code,finger_codes,x0,y0,x1,y1,x2,y2,x3,y3,"
                       "palm_width,palm_height,palm_file,overlay_file,time_ms,"
                       "score,review,reasons,inverted,ppi,ppi_x,ppi_y,hand_source,"
                       "record_index,record_type,record_position,record_impression,"
                       "record_compression,record_idc");
    // The broken file sorts first; its name is quoted as CSV wants.
    EXPECT_EQ(rows[1].rfind("\"a/broken, \"\"quoted\"\".png\",unreadable,", 0), 0u) << rows[1];
    const JsonValue& hand = reports[1];
    std::string corners;
    for (const JsonValue& point : hand["corners"].items) {
        std::ostringstream text;
        text.precision(17);
        text << point[0].number << ',' << point[1].number << ',';
        corners += text.str();
    }
    // The fields are file, status, an empty error, hand, hand_code and finger_codes; the last is
    // quoted because the list itself contains commas.
    const std::string start = "a/hand.png,segmented,,right,4,\"2,3,4,5\",";
    EXPECT_EQ(rows[2].rfind(start, 0), 0u) << rows[2];
    // After width, height and palm_file comes an empty overlay_file, as the run did not ask for an
    // overlay.
    EXPECT_TRUE(contains(rows[2], "," + std::to_string(hand["palm"]["width"].asInt()) + "," +
                                      std::to_string(hand["palm"]["height"].asInt()) +
                                      ",out/hand-palm.png,,"))
        << rows[2];
    // Exactly as many fields as the header, in every row; the quality as
    // the JSON has it.
    const std::vector<std::string> header = csvFields(rows[0]);
    for (size_t r = 1; r < rows.size(); ++r) {
        EXPECT_EQ(csvFields(rows[r]).size(), header.size()) << rows[r];
    }
    const std::vector<std::string> fields = csvFields(rows[2]);
    const auto column = [&](const std::string& name) {
        // A name missing from the header gives an index equal to the header's size, which at()
        // turns into an exception instead of a read past the end.
        return fields.at(static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin()));
    };
    EXPECT_EQ(column("score"), std::to_string(hand["quality"]["score"].asInt()));
    EXPECT_EQ(column("review"), hand["quality"]["review"].boolean ? "true" : "false");
    EXPECT_EQ(column("finger_codes"), "2,3,4,5");
}

}  // namespace
}  // namespace talvik::cli_test

namespace talvik::cli_test {
namespace {

using Messages = SegmentInputs;

// Every refusal names the rule that refused.
TEST_F(Messages, RefusalsNameTheirRule) {
    // All 10 x 2000 = 20000 bytes of pixels are there, so the file is complete and only its shape,
    // 200 times taller than wide, can be the reason for the refusal.
    writeText("thin.pgm", "P5\n10 2000\n255\n" + std::string(10 * 2000, '\x80'));
    writeHand("hand.png");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::vector<std::string> stderrHas;
    };
    // Corners are x,y pairs in the order bottom-right, bottom-left, top-left, top-right, with y
    // growing downwards. In the second extract case the left side runs from 10,52 to 10,10 and is
    // vertical although the bottom is tilted. In the parallelogram the top side (50, 10) and the
    // right side (10, 40) have the dot product 900, not 0. The last shape has right angles at
    // top-left and bottom-right, but its bottom is about 77 long and its top about 98.
    const Case cases[] = {
        {"an image beyond 20:1", {"segment", "thin.pgm", "-o", "out"},
         {"talvik: thin.pgm: an image of 10 x 2000 pixels is refused", "20 times taller than wide"}},
        {"an axis-aligned rectangle",
         {"extract", "hand.png", "--corners", "60,50,10,50,10,10,60,10", "-o", "cut.png"},
         {"axis-aligned rectangle", "plain crop (x 10 ... 60, y 10 ... 50)"}},
        {"a vertical side of a tilted shape",
         {"extract", "hand.png", "--corners", "60,50,10,52,10,10,60,8", "-o", "cut.png"},
         {"exactly vertical"}},
        {"a parallelogram", {"extract", "hand.png", "--corners", "70,60,20,50,10,10,60,20", "-o", "cut.png"},
         {"right angle at the", "(ratio 0.8,", "bottom-right, bottom-left, top-left, top-right"}},
        {"right angles but unequal opposite sides",
         {"extract", "hand.png", "--corners",
          "110.419,159.088,43.618,120.521,61.433,54.037,156.382,79.479", "-o", "cut.png"},
         {"opposite sides of the rectangle differ"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult result = run(c.arguments);
        // The arguments can be parsed and it is the shape that is refused, hence 1 and not 2.
        EXPECT_EQ(result.exitCode, 1);
        for (const std::string& part : c.stderrHas) {
            EXPECT_TRUE(contains(result.err, part)) << result.err;
        }
        // The folder is not cleared between cases, so a cut.png written by one case would fail the
        // later ones too.
        EXPECT_FALSE(fs::exists(path("cut.png")));
    }
}

TEST_F(Messages, AMultiPageTiffSaysSo) {
    // The macro is used as a plain value, so it must be defined in every build, and the code below
    // is compiled even where the test is skipped.
    if (!TALVIK_HAVE_TIFF) GTEST_SKIP() << "this build reads no TIFF";
    writeTiff("pages.tif", hand(1, false), 3);
    // The single-page file is the counterpart: its report must leave the conversion field out
    // altogether.
    writeTiff("page.tif", hand(1, false));
    const RunResult result = run({"segment", "pages.tif", "page.tif", "-o", "out"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<JsonValue> reports = result.reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0]["conversion"].text, "multi-page TIFF: the first of 3 pages read");
    EXPECT_FALSE(reports[1].has("conversion"));
}

TEST_F(Messages, VersionAndHelp) {
    const RunResult version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Only the start of the line is compared, so the test does not change with the version number.
    EXPECT_EQ(version.out.rfind("talvik ", 0), 0u) << version.out;
    const RunResult help = run({"help", "segment"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* part : {"--files-from", "--palm-format", "--no-palm", "--csv", "-q, --quiet",
                             "Exit status: 0"}) {
        EXPECT_TRUE(contains(help.out, part)) << part;
    }
}

}  // namespace
}  // namespace talvik::cli_test
