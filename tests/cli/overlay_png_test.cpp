// The overlay as the tool writes it: drawn on a canvas laid out as the
// PNG's unfiltered rows and coded by the project's own coder, the file must
// decode to exactly the picture drawn on a plain canvas, for hands of every
// kind and for the thinnest images, with the same bytes on any number of
// threads; the JPEG overlay must still be written.
#include <gtest/gtest.h>

#include <talvik/talvik.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "imageio/image_io.h"
#include "render/overlay.h"
#include "synth/synth_hand.h"

namespace talvik::cli_test {
namespace {

namespace fs = std::filesystem;

std::vector<char> bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class OverlayPng : public CliTest {
protected:
    // Writes the overlay on 1 and on 4 threads and checks both files
    // against the picture drawn on a plain canvas.
    void expectDrawnPicture(const uint8_t* grey, int width, int height, const Result& result) {
        const cli::RgbCanvas drawn = cli::renderOverlay(grey, width, height, result);
        std::string error;
        const fs::path one = path("one.png");
        const fs::path four = path("four.png");
        ASSERT_TRUE(cli::writeOverlay(one.string(), grey, width, height, result, "png", error, {}, 1)) << error;
        ASSERT_TRUE(cli::writeOverlay(four.string(), grey, width, height, result, "png", error, {}, 4)) << error;
        const RgbPicture back = readRgbPng(one);
        ASSERT_EQ(back.width, width);
        ASSERT_EQ(back.height, height);
        EXPECT_TRUE(back.pixels == drawn.pixels) << "the decoded overlay differs from the drawing";
        EXPECT_TRUE(bytesOf(one) == bytesOf(four)) << "the file depends on the threads";
    }
};

TEST_F(OverlayPng, DecodesToTheDrawingForHandsOfEveryKind) {
    struct Case {
        const char* name;
        bool left;
        double turn;
        int quarterTurns;
    };
    const Case cases[] = {
        {"right hand", false, 0, 0},
        {"left hand, turned", true, 25, 0},
        {"on its side", false, 0, 1},
    };
    Segmenter segmenter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        synth::SynthOptions options;
        options.width = 900;
        options.height = 1100;
        options.leftHand = c.left;
        options.turnDegrees = c.turn;
        options.quarterTurns = c.quarterTurns;
        const io::GreyImage print = synth::synthesizeHand(options);
        const Result result = segmenter.segment(print.pixels.data(), print.width, print.height);
        ASSERT_TRUE(result.ok());
        expectDrawnPicture(print.pixels.data(), print.width, print.height, result);
    }
}

TEST_F(OverlayPng, TheThinnestImagesKeepTheirPixels) {
    // No hand: the grey input and whatever of the legend fits.
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{1, 300}, std::pair{300, 1},
                                       std::pair{2, 5000}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
        for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 37);
        expectDrawnPicture(grey.data(), width, height, Result());
    }
}

TEST(OverlayCanvas, FullOpacityGivesWhatTheBlendGives) {
    // blend() and fillRect() write the colour itself at opacity 1; the
    // table of the general blend must agree for every old value, and a
    // translucent square must still be blended.
    const cli::Colour colour{235, 0, 200};
    const cli::BlendTable table(colour, 1.0);
    cli::RgbCanvas canvas(256, 2, cli::Colour{0, 0, 0});
    for (int x = 0; x < 256; ++x) {
        for (int y = 0; y < 2; ++y) {
            uint8_t* p = canvas.row(y) + 3 * x;
            p[0] = p[1] = p[2] = static_cast<uint8_t>(x);
        }
    }
    cli::fillRect(canvas, 0, 0, 256, 1, colour);
    for (int x = 0; x < 256; ++x) canvas.blend(x, 1, colour);
    for (int x = 0; x < 256; ++x) {
        for (int y = 0; y < 2; ++y) {
            const uint8_t* p = canvas.row(y) + 3 * x;
            EXPECT_EQ(p[0], table.values[0][x]);
            EXPECT_EQ(p[1], table.values[1][x]);
            EXPECT_EQ(p[2], table.values[2][x]);
        }
    }
    cli::fillRect(canvas, 0, 0, 1, 1, cli::Colour{255, 255, 255}, 0.5);
    EXPECT_EQ(canvas.row(0)[0], 245);  // 235 + 20 * 0.5, rounded
}

TEST_F(OverlayPng, TheJpegOverlayIsStillWritten) {
    synth::SynthOptions options;
    options.width = 600;
    options.height = 700;
    const io::GreyImage print = synth::synthesizeHand(options);
    Segmenter segmenter;
    const Result result = segmenter.segment(print.pixels.data(), print.width, print.height);
    std::string error;
    // A PNG first, so that the thread's canvas has the PNG's row layout.
    ASSERT_TRUE(cli::writeOverlay(path("first.png").string(), print.pixels.data(), print.width,
                                  print.height, result, "png", error));
    ASSERT_TRUE(cli::writeOverlay(path("o.jpg").string(), print.pixels.data(), print.width,
                                  print.height, result, "jpg", error))
        << error;
    const io::ReadResult back = io::readImage(path("o.jpg").string());
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.image.width, print.width);
    EXPECT_EQ(back.image.height, print.height);
    // The drawing as grey, within what JPEG at quality 90 changes.
    const cli::RgbCanvas drawn = cli::renderOverlay(print.pixels.data(), print.width, print.height, result);
    double error2 = 0;
    for (size_t i = 0; i < back.image.pixels.size(); ++i) {
        const double luma = 0.299 * drawn.pixels[3 * i] + 0.587 * drawn.pixels[3 * i + 1] +
                            0.114 * drawn.pixels[3 * i + 2];
        error2 += (luma - back.image.pixels[i]) * (luma - back.image.pixels[i]);
    }
    EXPECT_LT(error2 / static_cast<double>(back.image.pixels.size()), 25.0);
}

}  // namespace
}  // namespace talvik::cli_test
