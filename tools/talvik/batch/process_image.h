// One image of a segment run: the job (the input and where its results
// go) and the work (read, segment, write the cut-out and the overlay) that
// ends in the image's report.
#pragma once

#include <talvik/talvik.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

#include "imageio/image_io.h"
#include "output/image_report.h"

namespace talvik::cli {

struct SegmentOptions {
    bool overlay = false;    // write the overlay picture
    bool jsonFiles = false;  // write the report beside the cut-out too
    bool mirror = false;     // segment the left-right mirror image
    bool palm = true;        // cut the palm out and write it
    std::string palmFormat = "png";     // png, pgm, tif or jpg
    std::string overlayFormat = "png";  // png or jpg
    // Threads one PNG overlay may be compressed on (see writeOverlay).
    int overlayThreads = 1;
    // The declared hand and the polarity; the tool decides the polarity from
    // the image's border unless told otherwise.
    SegmentationOptions segmentation{true, DeclaredHand::ByFingers, Polarity::Automatic};
    // --hand left|right was given (it wins over a record's position), or
    // --hand auto (a record's position is not used either).
    bool handGiven = false;
    bool handAuto = false;
    // Images with more pixels are refused from their header.
    uint64_t maxPixels = io::kMaxImagePixels;
};

struct ImageJob {
    std::string input;  // as given on the command line
    // Set for a folder the walk could not read, or a transaction whose walk
    // broke on damage: the job is that input's "unreadable" report with
    // this reason, and reads nothing.
    std::string unreadable;
    std::filesystem::path palmPath;
    std::filesystem::path overlayPath;
    std::filesystem::path jsonPath;
    std::filesystem::path thumbnailPath;  // the review page's, with --report
    // The record of a transaction to segment (its index, the Type-1 record
    // being 1); 0 for an image file.
    int record = 0;
};

// Reads, segments and writes the outputs of one image. Never throws: every
// failure becomes a report with outcome Failed or Unreadable and an error
// text. The input "-" is standard input.
ImageReport processImage(Segmenter& segmenter, const ImageJob& job, const SegmentOptions& options);

// The same for an image already in memory (the Python package's arrays):
// job.input only names it in the report.
ImageReport processPixels(Segmenter& segmenter, io::GreyImage image, const ImageJob& job,
                          const SegmentOptions& options);

// Turns the coordinates of a segmentation of the mirror image into those
// of the original image of the given width: x becomes width - 1 - x, the
// corners are reordered so that each keeps its place on the rectangle
// (bottom-right stays bottom-right), and the fingers are put back in their
// left-to-right order.
void mirrorResult(Result& result, int width);
// The corners alone, mirrored the same way.
Corners mirroredCorners(const Corners& corners, int width);

}  // namespace talvik::cli
