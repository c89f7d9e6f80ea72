// Batches that meet special files, run out of room or are interrupted:
// none may hang, and no output under a final name may be partial.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "cli_fixture.h"
#include "running_tool.h"

namespace talvik::cli_test {
namespace {

namespace fs = std::filesystem;
using test::JsonValue;


class Hostile : public CliTest {
protected:
    // count inputs, links to one picture, so that a batch takes a while.
    std::vector<std::string> manyInputs(size_t count) {
        writePng("hand.png", hand(3, false));
        std::vector<std::string> names;
        fs::create_directories(path("in"));
        for (size_t i = 0; i < count; ++i) {
            const std::string name = "in/hand" + std::to_string(i) + ".png";
            fs::create_symlink("../hand.png", path(name));
            names.push_back(name);
        }
        return names;
    }

    // Every file under a final name in the folder is a whole picture;
    // temporary files are counted.
    size_t expectOnlyWholePictures(const fs::path& folder) {
        size_t temporary = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (contains(name, ".part-")) {
                ++temporary;
                continue;
            }
            if (entry.path().extension() != ".png") continue;
            const io::ReadResult read = io::readImage(entry.path().string());
            EXPECT_TRUE(read.ok) << name << ": " << read.error;
        }
        return temporary;
    }
};

TEST_F(Hostile, AFifoAndADeviceAreRefusedAndTheBatchGoesOn) {
    writePng("a.png", hand(1, false));
    writePng("b.png", hand(2, true));
    ASSERT_EQ(::mkfifo(path("f.png").c_str(), 0600), 0);
    Running tool(folder_, {"segment", "a.png", "f.png", "/dev/zero", "b.png", "-o", "out", "-j", "2"});
    EXPECT_EQ(tool.wait(std::chrono::seconds(60)), 1);
    const std::vector<JsonValue> reports = tool.reports();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0]["status"].text, "segmented");
    EXPECT_EQ(reports[1]["error"].text, "not a regular file (a FIFO)");
    EXPECT_EQ(reports[2]["error"].text, "not a regular file (a character device)");
    EXPECT_EQ(reports[3]["status"].text, "segmented");
    EXPECT_TRUE(contains(tool.err(), "talvik: f.png: not a regular file (a FIFO)\n"));
}

TEST_F(Hostile, SigtermFinishesTheImagesInFlightAndReportsThem) {
    const std::vector<std::string> inputs = manyInputs(80);
    std::vector<std::string> arguments = {"segment", "--overlay", "--json", "-o", "out", "-j", "2"};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    Running tool(folder_, arguments);
    ASSERT_TRUE(tool.waitForLines(1)) << tool.err();
    tool.signal(SIGTERM);
    EXPECT_EQ(tool.wait(), 128 + SIGTERM);
    const std::vector<JsonValue> reports = tool.reports();
    ASSERT_GE(reports.size(), 1u);
    ASSERT_LT(reports.size(), inputs.size()) << "the batch ended before the signal";
    // Every image reported is whole, in input order, with its files.
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i]["file"].text, inputs[i]);
        EXPECT_EQ(reports[i]["status"].text, "segmented");
        EXPECT_TRUE(io::readImage(path(reports[i]["palm"]["file"].text).string()).ok);
        EXPECT_TRUE(io::readImage(path(reports[i]["overlay"].text).string()).ok);
    }
    const std::string summary = "talvik segment: interrupted by SIGTERM after " +
                                std::to_string(reports.size()) + " of 80 images: ";
    EXPECT_TRUE(contains(tool.err(), summary)) << tool.err();
    // Nothing of an image that was not reported, and no temporary file.
    EXPECT_EQ(expectOnlyWholePictures(path("out")), 0u);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(path("out"))) ++files;
    EXPECT_EQ(files, 3 * reports.size());
}

// A second SIGINT ends the run at once: the images reported keep their
// files, and no image keeps a file without its report (one finished ahead
// of an image before it waits for that one to be reported).
TEST_F(Hostile, ASecondInterruptLeavesNoFileWithoutItsReport) {
    // A large first image keeps every later one, finished on the other
    // threads, waiting for its report.
    ASSERT_EQ(run({"synth", "--size", "6000x7500", "-o", "in/0-large.png"}).exitCode, 0);
    std::vector<std::string> inputs = manyInputs(40);
    inputs.insert(inputs.begin(), "in/0-large.png");
    std::vector<std::string> arguments = {"segment", "--json", "-o", "out", "-j", "4"};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    Running tool(folder_, arguments);
    const auto finished = [&] {
        size_t count = 0;
        std::error_code ignored;
        for (fs::directory_iterator it(path("out"), ignored), end; !ignored && it != end; it.increment(ignored)) {
            count += it->path().extension() == ".json";
        }
        return count;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (finished() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    tool.signal(SIGINT);
    // Apart, so that the two are not taken for one pending signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tool.signal(SIGINT);
    EXPECT_EQ(tool.wait(), 128 + SIGINT);
    std::set<std::string> expected;
    for (const JsonValue& report : tool.reports()) {
        const std::string palm = fs::path(report["palm"]["file"].text).filename().string();
        expected.insert(palm);
        expected.insert(palm.substr(0, palm.size() - std::string("-palm.png").size()) + ".json");
    }
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(path("out"))) found.insert(entry.path().filename().string());
    EXPECT_EQ(found, expected);
}

// A killed process cannot clean up: it may leave temporary files, but no
// file under a final name is ever cut short.
TEST_F(Hostile, AKilledBatchLeavesNoPartialFileUnderAFinalName) {
    const std::vector<std::string> inputs = manyInputs(60);
    std::vector<std::string> arguments = {"segment", "--overlay", "-o", "out", "-j", "3"};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    Running tool(folder_, arguments);
    ASSERT_TRUE(tool.waitForLines(2)) << tool.err();
    tool.signal(SIGKILL);
    EXPECT_EQ(tool.wait(), 128 + SIGKILL);
    expectOnlyWholePictures(path("out"));
}

// A write that fails (here the file size limit, as a full disk would) is
// one error line naming the file; the file is absent, not cut short.
TEST_F(Hostile, AFailedWriteLeavesNoFile) {
    writePng("hand.png", hand(5, false));
    Running tool(folder_, {"segment", "hand.png", "-o", "out"}, [] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16384, 16384};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(tool.wait(), 1);
    EXPECT_TRUE(contains(tool.err(), "talvik: hand.png: cannot write out/hand-palm.png: write failed: File too large\n"))
        << tool.err();
    EXPECT_FALSE(fs::exists(path("out/hand-palm.png")));
    EXPECT_EQ(expectOnlyWholePictures(path("out")), 0u);
}

// A budget too small for even one image runs the images one at a time:
// the same reports as without it, no deadlock.
TEST_F(Hostile, ATinyMemoryBudgetRunsImagesOneAtATime) {
    writePng("a.png", hand(1, false));
    writePng("b.png", hand(2, true));
    writePng("c.png", hand(3, false));
    const RunResult free = run({"segment", "a.png", "b.png", "c.png", "-o", "free", "-j", "3"});
    Running tool(folder_, {"segment", "a.png", "b.png", "c.png", "-o", "tight", "-j", "3",
                           "--memory-budget", "2M"});
    EXPECT_EQ(tool.wait(std::chrono::seconds(60)), 0) << tool.err();
    const std::vector<JsonValue> tight = tool.reports();
    RunResult reference;
    reference.out = free.out;
    const std::vector<JsonValue> expected = reference.reports();
    ASSERT_EQ(tight.size(), 3u);
    ASSERT_EQ(expected.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(tight[i]["corners"].items.size(), 4u);
        EXPECT_EQ(tight[i]["handCode"].number, expected[i]["handCode"].number);
    }
}

TEST_F(Hostile, PixelAndMemoryOptionsAreChecked) {
    writePng("a.png", hand(1, false));
    RunResult result = run({"segment", "a.png", "-o", "out", "--max-pixels", "1000"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(contains(result.err, "image too large (1200 x 1500 pixels; at most 32767 on a side "
                                     "and 1000 pixels in all)"))
        << result.err;
    result = run({"segment", "a.png", "-o", "out", "--max-pixels", "2^21"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    for (const char* bad : {"0", "-5", "2^31", "lots", ""}) {
        EXPECT_EQ(run({"segment", "a.png", "--max-pixels", bad}).exitCode, 2) << bad;
    }
    for (const char* bad : {"0", "12", "1.5.2G", "G", "-1G", "5Q"}) {
        EXPECT_EQ(run({"segment", "a.png", "--memory-budget", bad}).exitCode, 2) << bad;
    }
    EXPECT_EQ(run({"segment", "a.png", "-o", "out", "--memory-budget", "1.5GiB"}).exitCode, 0);
}

}  // namespace
}  // namespace talvik::cli_test
