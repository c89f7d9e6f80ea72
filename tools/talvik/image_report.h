// One image of a segment run: the job (the input and where its results
// go), the work (read, segment, write the cut-out and the overlay) and the
// report that is printed as one JSON object.
#pragma once

#include <talvik/talvik.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

#include "image_io.h"

namespace talvik::cli {

struct SegmentOptions {
    bool overlay = false;    // write the overlay picture
    bool jsonFiles = false;  // write the report beside the cut-out too
    bool mirror = false;     // segment the left-right mirror image
    bool palm = true;        // cut the palm out and write it
    std::string palmFormat = "png";     // png, pgm, tif or jpg
    std::string overlayFormat = "png";  // png or jpg
    // The declared hand and the polarity; the tool decides the polarity from
    // the image's border unless told otherwise.
    SegmentationOptions segmentation{true, DeclaredHand::ByFingers, Polarity::Automatic};
    // Images with more pixels are refused from their header.
    uint64_t maxPixels = io::kMaxImagePixels;
};

struct ImageJob {
    std::string input;  // as given on the command line
    std::filesystem::path palmPath;
    std::filesystem::path overlayPath;
    std::filesystem::path jsonPath;
    std::filesystem::path thumbnailPath;  // the review page's, with --report
};

// The status of an image, in the words the JSON, the CSV and the Python
// package's records use: "segmented", "no hand found", "failed" (the
// segmentation refused or failed it, or its results could not be written),
// "unreadable" (the file could not be read or decoded).
enum class Outcome { Segmented, NoHand, Failed, Unreadable };
const char* statusWord(Outcome outcome);

struct ImageReport {
    std::string file;
    Outcome outcome = Outcome::Failed;
    bool readOk = false;
    std::string error;       // why the image failed, when it did
    std::string conversion;  // what the reader converted, if anything
    int width = 0;
    int height = 0;
    bool mirrored = false;
    DeclaredHand declaredHand = DeclaredHand::ByFingers;
    Result result;           // coordinates in the input image
    std::string palmFile;    // the files written
    std::string overlayFile;
    std::string jsonFile;
    std::string thumbnailFile;  // not part of the JSON: the review page links it
    double milliseconds = 0;  // the segmentation alone
    // The other steps, for -v: reading and decoding, writing the cut-out,
    // drawing and writing the overlay.
    double readMilliseconds = 0;
    double palmMilliseconds = 0;
    double overlayMilliseconds = 0;
};

// True for an image whose JSON says "review": true: a segmentation, or a
// search that found no hand, whose quality asks for a person's look. The
// summary line and the review page count the same images.
inline bool needsReview(const ImageReport& report) {
    return (report.outcome == Outcome::Segmented || report.outcome == Outcome::NoHand) &&
           report.result.quality.review;
}

// Reads, segments and writes the outputs of one image. Never throws: every
// failure becomes a report with outcome Failed or Unreadable and an error
// text. The input "-" is standard input.
ImageReport processImage(Segmenter& segmenter, const ImageJob& job, const SegmentOptions& options);

// The report as a JSON object; indent 0 puts it on one line.
std::string reportJson(const ImageReport& report, int indent);

// Turns the coordinates of a segmentation of the mirror image into those
// of the original image of the given width: x becomes width - 1 - x, the
// corners are reordered so that each keeps its place on the rectangle
// (bottom-right stays bottom-right), and the fingers are put back in their
// left-to-right order.
void mirrorResult(Result& result, int width);

// The error line of a failed image: "talvik: FILE: reason".
std::string errorLine(const ImageReport& report);

}  // namespace talvik::cli
