// The folder walk of segment and evaluate: a folder that cannot be read is
// said and counted, never skipped without a word, and a folder that is also
// the output folder gives its earlier results back as no inputs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace talvik::cli_test {
namespace {

namespace fs = std::filesystem;

// Sets up folders that the tool cannot read, whether or not the tests themselves run as root, and
// gives the permissions back after each test.
class Walk : public CliTest {
protected:
    // Keeps the order of the reports, so a comparison with this list checks the order of the walk
    // as well as its contents.
    std::vector<std::string> files(const RunResult& result) const {
        std::vector<std::string> out;
        for (const test::JsonValue& report : result.reports()) out.push_back(report["file"].text);
        return out;
    }
    // A folder no one but root may read; root reads any, so the tool then
    // runs as nobody. False when that cannot be arranged.
    bool lock(const std::string& folder) {
        // Removing the permissions alone would prove nothing for root, who passes the checks
        // anyway. The tool is therefore started under user and group 65534 with no extra groups.
        if (::geteuid() == 0) {
            if (::access("/usr/bin/setpriv", X_OK) != 0) return false;
            wrapper_ = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
            // What root has created may be closed to that other user, who has to read the images
            // and write results. Everything is opened first, and the one folder is locked
            // afterwards; in the other order this loop would open it again.
            for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
                fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
            }
            // The recursive iterator visits only what lies inside the folder, so the folder itself
            // needs its own call.
            fs::permissions(folder_, fs::perms::all, fs::perm_options::add);
        }
        // With no bits left, even the owner of the folder is refused, which covers a run that is
        // not root.
        fs::permissions(path(folder), fs::perms::none);
        return true;
    }
    // A folder without permissions cannot be emptied by an ordinary user, so the owner's rights
    // are restored for the cleanup.
    void TearDown() override {
        // A test makes at most one of the two folders. The error for the other is dropped, where
        // the overload without an error code would throw.
        std::error_code ignored;
        for (const char* locked : {"scans/b-locked", "set/locked"}) {
            fs::permissions(path(locked), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
};

TEST_F(Walk, AFolderThatCannotBeReadIsOneErrorAndCountsAsUnreadable) {
    writeHands({"scans/a.png", "scans/b-locked/b.png", "scans/c/c.png"});
    // The lock comes after the images are written, since b.png has to be put into the folder
    // first.
    if (!lock("scans/b-locked")) GTEST_SKIP() << "no setpriv to run the tool as another user";
    const RunResult result = run({"segment", "scans", "-o", "out"});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_TRUE(contains(result.err, "talvik: scans/b-locked: cannot read folder: Permission denied\n"))
        << result.err;
    // The locked folder counts as one image of the three: 2 segmented plus 1 unreadable.
    EXPECT_TRUE(contains(result.err, "3 images: 2 segmented, 0 no hand found, 0 failed, 1 unreadable"))
        << result.err;
    // The folder is reported under its own name at its place in the walk, between a.png and
    // c/c.png.
    EXPECT_EQ(files(result), (std::vector<std::string>{"scans/a.png", "scans/b-locked", "scans/c/c.png"}));
    EXPECT_EQ(result.reports().at(1)["status"].text, "unreadable");
    // Nothing was read from the locked folder, so no empty folder may be made for it in the
    // output.
    EXPECT_FALSE(fs::exists(path("out/b-locked")));
}

TEST_F(Walk, EvaluateSaysHowManyFoldersAndImagesItCouldNotRead) {
    writeHands({"set/a.png", "set/locked/b.png"});
    writeBytes("set/a.truth.json", R"({"hand": "right"})");
    writeBytes("set/locked/b.truth.json", R"({"hand": "right"})");
    // A PNG cut short: found by its signature, unreadable.
    writeBytes("set/c.png", readBytes("set/a.png").substr(0, 200));
    // c.png has a truth and cannot be read, so it counts as a wrong answer. The locked folder is
    // only left out and mentioned, because what it holds is not known.
    writeBytes("set/c.truth.json", R"({"hand": "right"})");
    if (!lock("set/locked")) GTEST_SKIP() << "no setpriv to run the tool as another user";
    const RunResult result = run({"evaluate", "set"});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_TRUE(contains(result.err, "set/locked: cannot read folder: Permission denied")) << result.err;
    EXPECT_TRUE(contains(result.out, "1 folders that could not be read left out")) << result.out;
    EXPECT_TRUE(contains(result.out, "1 images that could not be read counted wrong")) << result.out;
    EXPECT_TRUE(contains(result.err, "talvik: set/c.png: ")) << result.err;
}

TEST_F(Walk, TheOutputFolderAsTheInputFolderGivesNoResultsBackAsInputs) {
    const struct {
        const char* what;
        // The arguments are reused in every round. The reported files are in sorted order, not in
        // the order of writing: r1.png is written first and comes after l2.png.
        std::vector<std::string> arguments;
        std::vector<std::string> reported;
    } cases[] = {
        {"-o the input folder", {"segment", "scans", "-o", "scans", "--overlay", "--json", "--report"},
         {"scans/l2.png", "scans/r1.png", "scans/sub/x.png"}},
        {"the current folder, by default", {"segment", ".", "--overlay", "--json", "--report"},
         {"./l2.png", "./r1.png", "./sub/x.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, so the results of the case before cannot turn up
        // as inputs.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // Puts the images where the case will look: directly in the working folder for ".", and in
        // scans/ otherwise.
        const std::string top = c.arguments[1] == "." ? "" : "scans/";
        writeHands({top + "r1.png", top + "l2.png", top + "sub/x.png"});
        // The first round finds no earlier results. The second meets those of the first, and the
        // third would show outputs that keep growing from one run to the next.
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            const RunResult result = run(c.arguments);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            // The same three inputs have to come back in every round. A cut-out or overlay taken
            // as an input would make the list longer.
            EXPECT_EQ(files(result), c.reported) << result.err;
            // Only later rounds have outputs to skip, so the message is not expected in the first.
            if (round > 0) {
                EXPECT_TRUE(contains(result.err, "skipped, named as an output")) << result.err;
            }
        }
        // The earlier results were replaced, not multiplied.
        EXPECT_FALSE(fs::exists(path(top + "r1-palm-palm.png")));
        // A number at the end would mean that a second cut-out had been written beside the first.
        EXPECT_FALSE(fs::exists(path(top + "r1-palm-2.png")));
    }
}

}  // namespace
}  // namespace talvik::cli_test
