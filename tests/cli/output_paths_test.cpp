// What a segment run writes, against what an attacker or an unlucky operator
// names: no option makes the run replace one of its inputs or a file it
// wrote itself, the CSV holds no live formula, and a name that is not UTF-8
// keeps its exact bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace talvik::cli_test {
namespace {

namespace fs = std::filesystem;

// Runs the segment command with names that collide, lead through a link or hold unusual bytes, and
// looks at what is left on disk. Each test writes its own hands first, then runs the tool and
// compares the exit code, the message and the files. A refused run must end with 2 and say which
// name is at fault; where it matters, the inputs are read before and after to show that they kept
// their bytes. The accepted runs are judged by their reports, their table or the files they wrote.
class OutputPaths : public CliTest {};

TEST_F(OutputPaths, ATableOverAnInputOrAnOutputIsAUsageError) {
    // Each row aims the table at a file the run reads or would write itself. The row with
    // in/../in/r1.png spells the input differently, so comparing the names as text would not catch
    // it.
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string clash;  // in the message
    } cases[] = {
        {"an input", {"in/r1.png", "in/l2.png", "-o", "out", "--csv", "in/r1.png"},
         "the table (--csv) in/r1.png is an input of this run"},
        {"an input by another path", {"in/r1.png", "-o", "out", "--csv", "in/../in/r1.png"},
         "is an input of this run"},
        {"a cut-out of the run", {"in/r1.png", "in/l2.png", "-o", "out", "--csv", "out/l2-palm.png"},
         "the table (--csv) out/l2-palm.png is also the cut-out of in/l2.png"},
        {"an overlay", {"in/r1.png", "-o", "out", "--overlay", "--csv", "out/r1-overlay.png"},
         "is also the overlay of in/r1.png"},
        {"a JSON file", {"in/r1.png", "-o", "out", "--json", "--csv", "out/r1.json"},
         "is also the JSON file of in/r1.png"},
        {"the review page", {"in/r1.png", "-o", "out", "--report", "--csv", "out/report.html"},
         "is also the review page"},
        {"a thumbnail", {"in/r1.png", "-o", "out", "--report", "--csv", "out/report/000001.jpg"},
         "is also the thumbnail of in/r1.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both folders start fresh for each row: an output folder left from an earlier one would
        // spoil the check that nothing was written.
        fs::remove_all(path("in"));
        fs::remove_all(path("out"));
        writeHands({"in/r1.png", "in/l2.png"});
        // Kept to show that a refused run left the input as it was, and did not merely report the
        // clash after writing.
        const std::string before = readBytes("in/r1.png");
        std::vector<std::string> arguments = {"segment"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunResult result = run(arguments);
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_TRUE(contains(result.err, c.clash)) << result.err;
        EXPECT_EQ(readBytes("in/r1.png"), before);
        // Nothing written, not even the output folder.
        EXPECT_FALSE(fs::exists(path("out"))) << c.what;
    }
}

TEST_F(OutputPaths, AThumbnailOrAPageOverAnInputIsRefused) {
    writeHands({"out/report/000001.jpg", "out/report.html", "in/r1.png"});
    const std::string thumbnail = readBytes("out/report/000001.jpg");
    // Thumbnails are numbered by input, so the first input's goes to out/report/000001.jpg, which
    // here is that very input.
    const RunResult result = run({"segment", "out/report/000001.jpg", "in/r1.png", "-o", "out", "--report"});
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_TRUE(contains(result.err, "is an input of this run")) << result.err;
    EXPECT_EQ(readBytes("out/report/000001.jpg"), thumbnail);
}

TEST_F(OutputPaths, NoOutputGoesThroughALinkOutOfTheOutputFolder) {
    // Outputs follow the subfolders of the input folder, so the cut-out of in/a/x.png belongs
    // under out/a, which is made a link below.
    writeHands({"in/a/x.png", "in/b/y.png"});
    fs::create_directories(path("elsewhere"));
    fs::create_directories(path("out"));
    fs::create_directory_symlink(path("elsewhere"), path("out/a"));
    const RunResult result = run({"segment", "in", "-o", "out"});
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_TRUE(contains(result.err, "would go through a symbolic link")) << result.err;
    // Empty shows that the run stopped before it wrote through the link, and did not only complain
    // afterwards.
    EXPECT_TRUE(fs::is_empty(path("elsewhere")));
}

TEST_F(OutputPaths, TheReviewPageIsWrittenAtomically) {
    writeHands({"in/r1.png"});
    // A file under the page's former fixed temporary name is left alone.
    fs::create_directories(path("out"));
    writeBytes("out/report.html.part", "someone's file");
    const RunResult result = run({"segment", "in/r1.png", "-o", "out", "--report"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readBytes("out/report.html.part"), "someone's file");
    EXPECT_TRUE(contains(readBytes("out/report.html"), "in/r1.png"));
}

TEST_F(OutputPaths, TextCellsOfTheTableAreNeverFormulas) {
    // Pairs of a file name and the cell expected for it. A name that starts with =, +, -, @ or a
    // tab gets an apostrophe in front, and plain.png stays as it is.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"=HYPERLINK(x).png", "'=HYPERLINK(x).png"}, {"+1.png", "'+1.png"}, {"-1.png", "'-1.png"},
        {"@SUM(A1).png", "'@SUM(A1).png"},          {"\tx.png", "'\tx.png"}, {"plain.png", "plain.png"},
    };
    std::vector<std::string> files;
    for (const auto& name : names) files.push_back(name.first);
    writeHands(files);
    // Through a list: "-1.png" on the command line is an option.
    std::string list;
    for (const std::string& file : files) list += file + "\n";
    writeBytes("list.txt", list);
    std::vector<std::string> arguments = {"segment", "--files-from", "list.txt", "-o", "out", "--csv", "table.csv"};
    ASSERT_EQ(run(arguments).exitCode, 0);
    // Replaces table.csv, which must be the last argument for this to hit the value of --csv; the
    // new option is appended only after that.
    arguments.back() = "raw.csv";
    arguments.push_back("--csv-raw");
    // The second run would otherwise find the outputs of the first in its folder.
    fs::remove_all(path("out"));
    ASSERT_EQ(run(arguments).exitCode, 0);
    const std::string table = readBytes("table.csv");
    const std::string raw = readBytes("raw.csv");
    for (const auto& [name, cell] : names) {
        SCOPED_TRACE(name);
        // The file is the first cell of its row.
        EXPECT_TRUE(contains(table, "\r\n" + cell + ",segmented,")) << table;
        // With --csv-raw the name stands unchanged. The line break before it ties the match to the
        // first cell of a row.
        EXPECT_TRUE(contains(raw, "\r\n" + name + ",segmented,")) << raw;
    }
    // Numbers stay numbers: the score and the time are not marked.
    EXPECT_FALSE(contains(table, ",'")) << table;
}

TEST_F(OutputPaths, AListLineWithANulOrPastThePathLimitIsAUsageError) {
    writeHands({"r1.png", "l2.png"});
    // The length is needed: without it the string would end at the NUL and be empty.
    const std::string nul("\0", 1);
    const struct {
        const char* what;
        std::string list;
        std::vector<std::string> extra;
        int exitCode;
        std::string message;
        std::vector<std::string> files;
    } cases[] = {
        {"a NUL in a line", "l2.png\nr1.png" + nul + "../../etc/passwd\n", {}, 2,
         "line 2 holds a NUL byte", {}},
        {"a line past the path limit", "r1.png\n\n" + std::string(300000, 'x') + "\n", {}, 2,
         "line 3 is longer than the 4096 bytes a path may have", {}},
        {"--null", "r1.png" + nul + nul + "l2.png" + nul, {"--null"}, 0, "", {"r1.png", "l2.png"}},
        {"--null without the last NUL", "r1.png" + nul + "l2.png", {"--null"}, 0, "", {"r1.png", "l2.png"}},
        {"lines, empty ones skipped, CR LF", "\r\nr1.png\r\n\nl2.png", {}, 0, "", {"r1.png", "l2.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path("out"));
        writeBytes("list", c.list);
        // The dash takes the list from standard input, which is fed from the file written just
        // above.
        std::vector<std::string> arguments = {"segment", "--files-from", "-", "-o", "out"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const RunResult result = run(arguments, "list");
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_TRUE(contains(result.err, c.message)) << result.err;
        // The line itself is never printed.
        EXPECT_LT(result.err.size(), 1000u);
        EXPECT_FALSE(contains(result.err, "passwd"));
        std::vector<std::string> files;
        for (const test::JsonValue& report : result.reports()) files.push_back(report["file"].text);
        // Also checks the refused runs, where the list is empty: the good name on the line before
        // the bad one is not segmented either.
        EXPECT_EQ(files, c.files);
        if (c.exitCode == 2) {
            EXPECT_FALSE(fs::exists(path("out")));
        }
    }
}

TEST_F(OutputPaths, ANameThatIsNotUtf8KeepsItsBytes) {
    // Two names that read alike once their invalid bytes are U+FFFD.
    writeHands({"r\xff.png", "r\xfe.png"});
    // The two names differ in a single byte, ff against fe, and neither byte can occur in UTF-8.
    const RunResult result = run({"segment", "r\xff.png", "r\xfe.png", "-o", "out"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<test::JsonValue> reports = result.reports();
    ASSERT_EQ(reports.size(), 2u);
    // Each invalid byte is shown as U+FFFD, which is ef bf bd in UTF-8. Both names then read the
    // same, and only fileBytes tells them apart.
    EXPECT_EQ(reports[0]["file"].text, "r\xef\xbf\xbd.png");
    EXPECT_EQ(reports[1]["file"].text, reports[0]["file"].text);
    // The exact name in hexadecimal, two digits a byte: 72 is r, ff the invalid byte, 2e the dot
    // and 70 6e 67 the letters png.
    EXPECT_EQ(reports[0]["fileBytes"].text, "72ff2e706e67");
    EXPECT_EQ(reports[1]["fileBytes"].text, "72fe2e706e67");
    // Outputs named from the exact bytes: two files, neither replacing the other.
    EXPECT_TRUE(fs::exists(path("out/r\xff-palm.png")));
    EXPECT_TRUE(fs::exists(path("out/r\xfe-palm.png")));
    writeHands({"plain.png"});
    // A name that is valid UTF-8 is already exact as text, so its report leaves the field out.
    EXPECT_FALSE(run({"segment", "plain.png", "-o", "out"}).reports().at(0).has("fileBytes"));
}

}  // namespace
}  // namespace talvik::cli_test
