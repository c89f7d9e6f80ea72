// Running the talvik binary in a folder of its own per test, and writing
// the pictures it reads in each format.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "support/json.h"

namespace talvik::cli_test {

// True when the tool's output holds the text.
inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    // The JSON objects of stdout, one per line.
    std::vector<test::JsonValue> reports() const;
};

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // r, g, b

    const uint8_t* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 3]; }
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Runs the tool with these arguments in the test's folder, with the
    // file input of that folder as its stdin (none: /dev/null).
    RunResult run(const std::vector<std::string>& arguments, const std::string& input = "") const;
    std::filesystem::path path(const std::string& name) const { return folder_ / name; }

    // A synthetic hand of the default size.
    static io::GreyImage hand(uint32_t seed, bool left);
    static io::GreyImage mirrored(const io::GreyImage& image);
    void writePng(const std::string& name, const io::GreyImage& image) const;
    void writePgm(const std::string& name, const io::GreyImage& image) const;
    void writeJpeg(const std::string& name, const io::GreyImage& image, int quality) const;
    void writeTiff(const std::string& name, const io::GreyImage& image, int pages = 1) const;
    void writeBytes(const std::string& name, const std::string& bytes) const;
    // The same small print (hand 1, right) as PNG under each name, folders
    // made as needed.
    void writeHands(const std::vector<std::string>& names) const;
    std::string readBytes(const std::string& name) const;
    io::GreyImage readGrey(const std::filesystem::path& file) const;
    RgbPicture readRgbPng(const std::filesystem::path& file) const;

    std::filesystem::path folder_;
    // Put before the tool's command (setpriv, to run it as another user).
    std::vector<std::string> wrapper_;
};

// The report without its timing, which differs from run to run.
std::string withoutTime(const test::JsonValue& report);

}  // namespace talvik::cli_test
