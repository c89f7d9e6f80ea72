// Segments one binary PGM through the C++ interface, declares the hand when
// asked, prints the answer and its quality, and cuts the same rectangle
// again: segment IMAGE.pgm [left|right]
#include <talvik/talvik.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "read_pgm.h"

int main(int argc, char** argv) {
    int width = 0, height = 0;
    unsigned char* pixels = argc > 1 ? read_pgm(argv[1], &width, &height) : nullptr;
    if (pixels == nullptr) {
        std::fprintf(stderr, "usage: segment IMAGE.pgm [left|right]\n");
        return 2;
    }

    talvik::SegmentationOptions options;
    if (argc > 2) {
        options.hand = std::strcmp(argv[2], "left") == 0 ? talvik::DeclaredHand::Left
                                                          : talvik::DeclaredHand::Right;
    }
    options.polarity = talvik::Polarity::Automatic;

    talvik::Segmenter segmenter;                 // one per thread
    talvik::Result result = segmenter.segment(pixels, width, height, options);
    if (!result.ok()) {
        std::fprintf(stderr, "%s\n", result.message());   // the status in words
    } else if (!result.handFound) {
        std::printf("no hand found\n");          // a success without a hand
    } else {
        // result.corners: bottom-right, bottom-left, top-left, top-right;
        // result.palm: the upright cut-out (width, height, pixels)
        std::printf("hand code %d, palm %d x %d, score %d\n", result.handCode,
                    result.palm.width, result.palm.height, result.quality.score);
        for (const talvik::Finger& finger : result.fingers) {
            // also finger.tip, finger.base, finger.creases, finger.box
            std::printf("  finger %d: %s\n", finger.code, finger.name.c_str());
        }
    }
    if (result.quality.review) {
        for (const talvik::QualityReason& reason : result.quality.reasons) {
            std::printf("review: %s: %s\n", reason.id.c_str(), reason.message.c_str());
        }
    }

    // The same rectangle cut again, or any other one:
    talvik::ExtractResult cut = talvik::extract(pixels, width, height, result.corners);
    const bool same = result.handFound && cut.ok() && cut.image.pixels == result.palm.pixels;
    std::free(pixels);
    return same ? 0 : 1;
}
