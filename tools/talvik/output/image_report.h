// The report of one image of a segment run: its outcome in the words every
// output uses, the input's facts, the segmentation's answer and the files
// written, and the report as the JSON object the tool prints.
#pragma once

#include <talvik/talvik.hpp>

#include <string>
#include <vector>

namespace talvik::cli {

class JsonWriter;

// The status of an image, in the words the JSON, the CSV and the Python
// package's records use: "segmented", "no hand found", "failed" (the
// segmentation refused or failed it, or its results could not be written),
// "unreadable" (the file could not be read or decoded).
// The one list of them: the tool's summary, the review page and the Python
// package (talvik.STATUS_WORDS) take the words from here.
enum class Outcome { Segmented, NoHand, Failed, Unreadable };
inline constexpr Outcome kOutcomes[] = {Outcome::Segmented, Outcome::NoHand, Outcome::Failed,
                                        Outcome::Unreadable};
const char* statusWord(Outcome outcome);

// The fields of the transaction record an image came from.
struct RecordFields {
    int index = 0;  // the record's place in the file, the Type-1 record being 1; 0: no record
    int type = 0;
    int position = -1;    // -1: none
    int impression = -1;  // -1: none
    std::string compression;
    int idc = -1;  // -1: none
};

struct ImageReport {
    std::string file;
    Outcome outcome = Outcome::Failed;
    bool readOk = false;
    std::string error;       // why the image failed, when it did
    std::string conversion;  // what the reader converted, if anything
    int width = 0;
    int height = 0;
    // The scanning resolution in pixels per inch as the file gives it; 0
    // when unknown.
    double ppiX = 0;
    double ppiY = 0;
    bool mirrored = false;
    DeclaredHand declaredHand = DeclaredHand::ByFingers;
    // Where the declared hand came from: "record" (its position), "option"
    // (--hand) or "image" (none declared: the fingers decide).
    std::string handSource = "image";
    RecordFields record;
    // What the reader noticed without failing, one line each.
    std::vector<std::string> warnings;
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

// Whether the segmentation ran (the image was read and the library took
// it), and whether it found a hand: where the JSON object and the flat
// record (record_fields.h) give the segmentation's answer and where null.
inline bool segmentationRan(const ImageReport& report) {
    return report.readOk && report.result.ok();
}
inline bool handFound(const ImageReport& report) {
    return segmentationRan(report) && report.result.handFound;
}
// "left" or "right".
const char* sideName(HandSide side);

// True for an image whose JSON says "review": true: a segmentation, or a
// search that found no hand, whose quality asks for a person's look. The
// summary line and the review page count the same images.
inline bool needsReview(const ImageReport& report) {
    return (report.outcome == Outcome::Segmented || report.outcome == Outcome::NoHand) &&
           report.result.quality.review;
}

// "record" as the JSON writes it: {"index", "type", "position",
// "impression", "compression", "idc"}, absent numbers null.
void writeRecordJson(JsonWriter& json, const RecordFields& record);

// The report as a JSON object; indent 0 puts it on one line.
std::string reportJson(const ImageReport& report, int indent);

// The error line of a failed image: "talvik: FILE: reason".
std::string errorLine(const ImageReport& report);
// "talvik: FILE record 3: warning: ..." for one of the report's warnings.
std::string warningLine(const ImageReport& report, const std::string& warning);

}  // namespace talvik::cli
