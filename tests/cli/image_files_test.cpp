// The image files through the tool: the resolution from the input to the
// JSON, the table and every file written; talvik info and talvik convert.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "imageio/codec_table.h"
#include "imageio/image_io.h"

namespace talvik::cli_test {
namespace {

namespace fs = std::filesystem;
using test::JsonValue;

// Writes small pictures with a known or missing resolution into the test's folder, runs the tool
// on them and checks the exit code, the output and the files left behind. Files the tool wrote are
// mostly judged by decoding them again with readFile, so that size, pixels and resolution are
// compared instead of encoded bytes. Where a format depends on the build, the codec table is asked
// first and the expectation follows its answer.
class ImageFiles : public CliTest {
protected:
    // The default hand as a PNG that says 500 ppi.
    void writeScannedHand(const std::string& name, io::Resolution resolution = {500, 500}) const {
        std::string error;
        const io::GreyImage image = hand(1, false);
        // A failed ASSERT returns from this helper alone, so the calling test runs on without the
        // file.
        ASSERT_TRUE(io::writePng(path(name).string(), image.pixels.data(), image.width, image.height, 1,
                                 error, resolution))
            << error;
    }
    io::ReadResult readFile(const std::string& name) const { return io::readImage(path(name).string()); }
};

TEST_F(ImageFiles, ResolutionReachesTheReportsAndEveryOutput) {
    writeScannedHand("scan.png");
    writePng("plain.png", hand(1, false));
    struct Case {
        const char* format;
        const char* palm;
    };
    const Case cases[] = {{"png", "scan-palm.png"}, {"tif", "scan-palm.tif"},
                          {"jpg", "scan-palm.jpg"}, {"jp2", "scan-palm.jp2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // The pointer is used unchecked, so each format listed above has to be a key the table
        // knows. One it cannot write is passed over and the others still run.
        if (!io::codecForKey(c.format)->writable()) continue;
        // scan-overlay.png has the same name in every round; left in place, an older one could
        // satisfy the checks below.
        fs::remove_all(path("out"));
        // One input states its resolution and the next does not, so a value carried over from one
        // image to the other would show.
        const RunResult result = run({"segment", "scan.png", "plain.png", "-o", "out", "--palm-format",
                                      c.format, "--overlay", "--csv", "out/table.csv"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::vector<JsonValue> reports = result.reports();
        ASSERT_EQ(reports.size(), 2u);
        // In the order of the inputs.
        EXPECT_EQ(reports[0]["ppi"].number, 500);
        EXPECT_FALSE(reports[0].has("ppiX"));
        EXPECT_EQ(reports[1]["ppi"].kind, JsonValue::Kind::Null);
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        EXPECT_EQ(readFile(std::string("out/") + c.palm).resolution, (io::Resolution{500, 500}));
        EXPECT_EQ(readFile("out/scan-overlay.png").resolution, (io::Resolution{500, 500}));
        EXPECT_FALSE(readFile("out/plain-overlay.png").resolution.known());
        const std::string table = readBytes("out/table.csv");
        // The tail of the row for scan.png: ppi is 500, ppi_x and ppi_y stay empty because the
        // directions agree, hand_source is image, and the six record columns are empty.
        EXPECT_TRUE(contains(table, ",500,,,image,,,,,,\r\n")) << table;
    }
}

TEST_F(ImageFiles, DirectionsThatDifferAreBothGiven) {
    writeScannedHand("scan.png", {1000, 500});
    const RunResult result = run({"segment", "scan.png", "-o", "out", "--csv", "out/table.csv"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const JsonValue report = result.reports().at(0);
    EXPECT_EQ(report["ppi"].number, 1000);
    EXPECT_EQ(report["ppiX"].number, 1000);
    EXPECT_EQ(report["ppiY"].number, 500);
    // The same tail with all three resolution columns filled: ppi 1000, ppi_x 1000, ppi_y 500.
    EXPECT_TRUE(contains(readBytes("out/table.csv"), ",1000,1000,500,image,,,,,,\r\n"));
}

TEST_F(ImageFiles, PalmFormatsComeFromTheCodecTable) {
    writePng("hand.png", hand(1, false));
    // A format that cannot be written is an error in the arguments, with status 2; an input that
    // fails gives 1.
    const RunResult bmp = run({"segment", "hand.png", "--palm-format", "bmp"});
    EXPECT_EQ(bmp.exitCode, 2);
    // The formats this build writes (TIFF and JPEG 2000 are optional).
    EXPECT_TRUE(contains(bmp.err, "--palm-format takes " + io::writtenKeysText() + ", not 'bmp'")) << bmp.err;
    EXPECT_TRUE(contains(io::writtenKeysText(), "png, jpg"));
    // Holds for both kinds of build: the list names jp2 exactly when the codec can write it.
    EXPECT_EQ(contains(io::writtenKeysText(), "jp2"), io::codecForKey("jp2")->writable());
}

TEST_F(ImageFiles, InfoListsEachFile) {
    writeScannedHand("scan.png", {1000, 500});
    writeBytes("notes.txt", "not an image");
    RunResult result = run({"info", "scan.png", "notes.txt"});
    // One unreadable file makes the status 1, yet the row of the good file is still printed.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(contains(result.out, "format")) << result.out;
    // The spacing is compared as well, so changing a column width breaks this line.
    EXPECT_TRUE(contains(result.out, "PNG          1200   1500    8        1    1000x500  scan.png"))
        << result.out;
    EXPECT_TRUE(contains(result.out, "unreadable: notes.txt: not an image file")) << result.out;
    result = run({"info", "--json", "scan.png"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const JsonValue info = result.reports().at(0);
    EXPECT_EQ(info["format"].text, "PNG");
    EXPECT_EQ(info["width"].asInt(), 1200);
    EXPECT_EQ(info["bits"].asInt(), 8);
    EXPECT_EQ(info["ppiX"].number, 1000);
    EXPECT_EQ(info["ppiY"].number, 500);
    EXPECT_EQ(run({"info"}).exitCode, 2);
}

TEST_F(ImageFiles, ConvertWritesGreyWithTheResolution) {
    writeScannedHand("scan.png");
    // TIFF where the build writes it, which keeps the pixels; else JPEG.
    const bool tiff = io::codecForKey("tif")->writable();
    const std::string converted = tiff ? "scan.tif" : "scan.jpg";
    RunResult result = run({"convert", "scan.png", "-o", converted});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const io::ReadResult read = readFile(converted);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.resolution, (io::Resolution{500, 500}));
    if (tiff) {
        EXPECT_TRUE(read.image.pixels == readFile("scan.png").image.pixels);
    }
    // Several inputs go into a folder, in the format asked for.
    writePng("plain.png", hand(2, true));
    result = run({"convert", "scan.png", "plain.png", "-o", "converted", "--format", "pgm"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readFile("converted/plain.pgm").format, "PGM");
    EXPECT_EQ(readFile("converted/scan.pgm").image.width, 1200);
    // Two inputs of one name each get a file.
    fs::create_directories(path("b"));
    writePng("b/scan.png", hand(3, true));
    // Both inputs would be scan.png in the folder. The first keeps the name and the second becomes
    // scan-2.png; the pictures differ, so a swap or an overwrite would show in the pixels.
    result = run({"convert", "scan.png", "b/scan.png", "-o", "twice"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(readFile("twice/scan.png").image.pixels == readFile("scan.png").image.pixels);
    EXPECT_TRUE(readFile("twice/scan-2.png").image.pixels == readFile("b/scan.png").image.pixels);
    // What cannot be done is said, and nothing is overwritten: not an input
    // that is still to be read either.
    writePgm("y.pgm", hand(4, false));
    writePng("y.png", hand(5, false));
    const std::string before = readBytes("y.png");
    // Converting y.pgm to PNG in the same folder would give y.png, which is the second input.
    result = run({"convert", "y.pgm", "y.png", "-o", ".", "--format", "png"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(contains(result.err, "would overwrite an input")) << result.err;
    EXPECT_EQ(readBytes("y.png"), before);
    // A single input named as its own output is refused with status 2, unlike the clash inside a
    // folder above, which gives 1.
    EXPECT_EQ(run({"convert", "scan.png", "-o", "scan.png"}).exitCode, 2);
    EXPECT_EQ(run({"convert", "scan.png", "-o", "x", "--format", "gif"}).exitCode, 2);
    writeBytes("notes.txt", "not an image");
    result = run({"convert", "notes.txt", "-o", "notes.png"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(contains(result.err, "notes.txt: not an image file")) << result.err;
    EXPECT_FALSE(fs::exists(path("notes.png")));
}

}  // namespace
}  // namespace talvik::cli_test
