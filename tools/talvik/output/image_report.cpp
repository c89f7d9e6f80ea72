/*
 * Turns a finished report into a JSON object and into one-line messages. reportJson drives a
 * single JsonWriter from top to bottom, so the order of the calls is the order of the keys, and
 * the small write functions add their part to that same writer. Two questions decide much of the
 * shape: whether the segmentation ran, and whether it found a hand. Without a hand its facts
 * become null or an empty list, while several other optional keys are left out altogether.
 */
#include "output/image_report.h"

#include <vector>

#include "output/json_writer.h"

namespace talvik::cli {
namespace {

// The inline array keeps a point on one line even in indented output: [12.5, 40].
void writePoint(JsonWriter& json, const Point& p) {
    json.beginArray(true).value(p.x).value(p.y).endArray();
}

void writeCorners(JsonWriter& json, const Corners& corners) {
    json.beginArray(true);
    for (const Point& p : corners.points) {
        writePoint(json, p);
    }
    json.endArray();
}

void writeQuality(JsonWriter& json, const Quality& quality) {
    json.beginObject();
    json.key("score").value(quality.score);
    json.key("review").value(quality.review);
    // Without reasons this is an empty array and not null, so a reader can loop over it unchecked.
    json.key("reasons").beginArray();
    for (const QualityReason& reason : quality.reasons) {
        json.beginObject();
        json.key("id").value(reason.id);
        json.key("message").value(reason.message);
        json.endObject();
    }
    json.endArray();
    json.endObject();
}

}  // namespace

// Writes a value and no key: inside an object the caller must have written the key already, as
// reportJson does with "record".
void writeRecordJson(JsonWriter& json, const RecordFields& record) {
    json.beginObject();
    json.key("index").value(record.index);
    json.key("type").value(record.type);
    // -1 stands for none in position, impression and idc; type has no such mark and is written as
    // it is.
    json.key("position").valueOrNull(record.position);
    json.key("impression").valueOrNull(record.impression);
    json.key("compression").value(record.compression);
    json.key("idc").valueOrNull(record.idc);
    json.endObject();
}

std::string reportJson(const ImageReport& report, int indent) {
    JsonWriter json(indent);
    const Result& result = report.result;
    json.beginObject();
    json.key("file").value(report.file);
    // A name that is not UTF-8 has U+FFFD in "file"; its exact bytes beside.
    if (!isUtf8(report.file)) json.key("fileBytes").value(hexBytes(report.file));
    // Index 0 means that the image came from no record; the key is then left out rather than null.
    if (report.record.index > 0) {
        json.key("record");
        writeRecordJson(json, report.record);
    }
    json.key("status").value(statusWord(report.outcome));
    if (!report.error.empty()) {
        json.key("error").value(report.error);
    }
    // Both keys are missing when the image could not be read, so that the default size of 0 is not
    // taken for a real one.
    if (report.readOk) {
        json.key("width").value(report.width);
        json.key("height").value(report.height);
    }
    // "ppi" is the resolution across the rows; where the two directions
    // differ both are given beside it.
    if (report.ppiX > 0 && report.ppiY > 0) {
        json.key("ppi").value(report.ppiX);
        if (report.ppiX != report.ppiY) {
            json.key("ppiX").value(report.ppiX);
            json.key("ppiY").value(report.ppiY);
        }
    } else {
        // One known direction is not enough: ppiX 500 with ppiY 0 ends here too.
        json.key("ppi").null();
    }
    if (!report.conversion.empty()) {
        json.key("conversion").value(report.conversion);
    }
    if (report.mirrored) {
        json.key("mirrored").value(true);
    }
    const bool ran = segmentationRan(report);
    // A search that found no hand also counts as run, so inverted and quality are given even where
    // the hand's own keys are null.
    if (ran) {
        json.key("inverted").value(result.inverted);
    }
    const bool found = handFound(report);
    if (found) {
        json.key("hand").value(sideName(result.hand));
        if (report.declaredHand != DeclaredHand::ByFingers) {
            // The side the fingers themselves point to.
            json.key("fingersHand").value(sideName(result.fingersHand));
        }
        json.key("handSource").value(report.handSource);
        json.key("handCode").value(result.handCode);
        json.key("corners");
        writeCorners(json, result.corners);
        json.key("palm").beginObject();
        json.key("width").value(result.palm.width);
        json.key("height").value(result.palm.height);
        // The palm's size is given even when no cut-out was written; just the file key is then
        // missing.
        if (!report.palmFile.empty()) {
            json.key("file").value(report.palmFile);
        }
        json.endObject();
    } else {
        // These five keys are present with or without a hand. handSource keeps its value, since it
        // tells where the declaration came from and not what was found.
        json.key("hand").null();
        json.key("handSource").value(report.handSource);
        json.key("handCode").null();
        json.key("corners").null();
        json.key("palm").null();
    }
    if (!report.overlayFile.empty()) {
        json.key("overlay").value(report.overlayFile);
    }
    if (ran) {
        json.key("quality");
        writeQuality(json, result.quality);
    }
    // The key holds an array in every case, empty without a hand, whatever result.fingers
    // contains.
    json.key("fingers").beginArray();
    // Both sides lvalues, so that the fingers are not copied for the loop.
    static const std::vector<Finger> kNoFingers;
    for (const Finger& finger : found ? result.fingers : kNoFingers) {
        json.beginObject();
        json.key("code").value(finger.code);
        json.key("name").value(finger.name);
        json.key("tip");
        writePoint(json, finger.tip);
        json.key("base");
        writePoint(json, finger.base);
        json.key("creases").beginArray(true);
        for (const Point& crease : finger.creases) {
            writePoint(json, crease);
        }
        json.endArray();
        json.key("box");
        writeCorners(json, finger.box);
        json.endObject();
    }
    json.endArray();
    if (report.readOk) {
        json.key("timeMs").value(report.milliseconds);
    }
    json.endObject();
    return json.text();
}

// Any side other than Right gives "left", so the answer means something only once a hand was
// found.
const char* sideName(HandSide side) { return side == HandSide::Right ? "right" : "left"; }

const char* statusWord(Outcome outcome) {
    switch (outcome) {
        case Outcome::Segmented: return "segmented";
        case Outcome::NoHand: return "no hand found";
        case Outcome::Failed: return "failed";
        case Outcome::Unreadable: return "unreadable";
    }
    return "failed";
}

namespace {

// Images from the same file are told apart by their record number, as in "FILE record 3"; index 0
// leaves the bare file name.
std::string inputName(const ImageReport& report) {
    if (report.record.index > 0) {
        return report.file + " record " + std::to_string(report.record.index);
    }
    return report.file;
}

}  // namespace

std::string errorLine(const ImageReport& report) {
    return "talvik: " + inputName(report) + ": " + report.error;
}

std::string warningLine(const ImageReport& report, const std::string& warning) {
    return "talvik: " + inputName(report) + ": warning: " + warning;
}

}  // namespace talvik::cli
