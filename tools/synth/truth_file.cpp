/*
 * Turns the truth about a labelled picture into JSON text and back, and names the file it lives in
 * beside the picture or transaction. Writing goes from the struct through truthJson to a file that
 * is whole or absent; reading opens and sizes the file, then hands its bytes to parseTruth, which
 * checks the members it knows. The two directions have to agree: where truthJson leaves a member
 * out, parseTruth keeps the struct's default, so a new member needs a change in both.
 */
#include "synth/truth_file.h"

#include <charconv>
#include <vector>

#include "imageio/atomic_file.h"
#include "imageio/safe_open.h"
#include "json/json_reader.h"

namespace talvik::synth {
namespace {

std::string number(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// These words are the ones parseTruth accepts, so both places must change together.
const char* handName(TruthHand hand) {
    switch (hand) {
        case TruthHand::Left: return "left";
        case TruthHand::Right: return "right";
        case TruthHand::None: break;
    }
    return "none";
}

}  // namespace

std::filesystem::path truthPathFor(const std::filesystem::path& image) {
    std::filesystem::path path = image;
    // Only the last extension is replaced: scan.v2.png becomes scan.v2.truth.json.
    path.replace_extension(".truth.json");
    return path;
}

std::filesystem::path truthPathForRecord(const std::filesystem::path& transaction, int record) {
    std::filesystem::path path = transaction;
    // The folder stays, and the number keeps the records of one transaction apart: a/case.an2 with
    // record 3 gives a/case-r3.truth.json.
    path.replace_filename(transaction.stem().string() + "-r" + std::to_string(record) +
                          ".truth.json");
    return path;
}

// The hand and the layout are written in every case. Each optional member brings its own leading
// comma, so leaving one out still gives valid JSON.
std::string truthJson(const SynthTruth& truth) {
    std::string out = "{\n  \"hand\": \"";
    out += handName(truth.hand);
    out += "\",\n  \"layout\": \"";
    out += truth.cameraLayout ? "camera" : "print";
    out += "\"";
    if (!truth.fingerCodes.empty()) {
        out += ",\n  \"finger_codes\": [";
        for (size_t i = 0; i < truth.fingerCodes.size(); ++i) {
            if (i) out += ", ";
            out += std::to_string(truth.fingerCodes[i]);
        }
        out += "]";
    }
    if (truth.hasPalm) {
        out += ",\n  \"palm_corners\": [";
        for (int c = 0; c < 4; ++c) {
            if (c) out += ", ";
            out += '[';
            out += number(truth.palmCorners[c][0]);
            out += ", ";
            out += number(truth.palmCorners[c][1]);
            out += ']';
        }
        out += "]";
    }
    if (truth.verdict != 0) {
        out += ",\n  \"verdict\": ";
        // Only the sign counts: a verdict of 5 would be read back as 1.
        out += truth.verdict > 0 ? "\"right\"" : "\"wrong\"";
    }
    out += "\n}\n";
    return out;
}

bool parseTruth(std::string_view text, SynthTruth& truth, std::string& error) {
    // Nothing of an earlier truth survives the call. After a failure the struct may hold the
    // members read before the bad one, so callers go by the return value.
    truth = SynthTruth{};
    json::Document document;
    json::Limits limits;
    limits.maxBytes = kTruthFileLimit;
    // A truth itself needs three levels (object, list of corners, point); the rest leaves room for
    // members that other tools add.
    limits.maxDepth = 8;
    if (!document.parse(text, error, limits)) return false;
    const json::Value root = document.root();
    if (!root.isObject()) {
        error = "a truth file holds one JSON object";
        return false;
    }
    const json::Value hand = root["hand"];
    if (!hand.isString() || (hand.text() != "left" && hand.text() != "right" && hand.text() != "none")) {
        error = "\"hand\" must be \"left\", \"right\" or \"none\"";
        return false;
    }
    truth.hand = hand.text() == "left" ? TruthHand::Left : hand.text() == "right" ? TruthHand::Right : TruthHand::None;
    // A member that reads as null counts as not given and keeps its default; the members below
    // follow the same rule.
    if (const json::Value layout = root["layout"]; !layout.isNull()) {
        if (!layout.isString() || (layout.text() != "print" && layout.text() != "camera")) {
            error = "\"layout\" must be \"print\" or \"camera\"";
            return false;
        }
        truth.cameraLayout = layout.text() == "camera";
    }
    if (const json::Value codes = root["finger_codes"]; !codes.isNull()) {
        if (!codes.isArray() || codes.size() > 5) {
            error = "\"finger_codes\" must be a list of at most five finger codes";
            return false;
        }
        for (const json::Value& code : codes.items()) {
            // The range is tested before the cast, so only values an int can hold reach it. 2.5
            // casts to 2, differs from itself and is refused.
            if (!code.isNumber() || code.number() < 1 || code.number() > 10 ||
                code.number() != static_cast<int>(code.number())) {
                error = "a finger code is a whole number from 1 to 10";
                return false;
            }
            truth.fingerCodes.push_back(static_cast<int>(code.number()));
        }
    }
    if (const json::Value corners = root["palm_corners"]; !corners.isNull()) {
        bool good = corners.isArray() && corners.size() == 4;
        for (size_t c = 0; good && c < 4; ++c) {
            const json::Value point = corners[c];
            // The size is tested before the elements are touched, and the first bad point ends the
            // loop. Corners stored before it do not count as a palm, since hasPalm is set only
            // once all four have passed.
            good = point.isArray() && point.size() == 2 && point[0].isNumber() && point[1].isNumber();
            if (good) {
                truth.palmCorners[c][0] = point[0].number();
                truth.palmCorners[c][1] = point[1].number();
            }
        }
        if (!good) {
            error = "\"palm_corners\" must be four [x, y] points";
            return false;
        }
        truth.hasPalm = true;
    }
    if (const json::Value verdict = root["verdict"]; !verdict.isNull()) {
        if (!verdict.isString() || (verdict.text() != "right" && verdict.text() != "wrong")) {
            error = "\"verdict\" must be \"right\" or \"wrong\"";
            return false;
        }
        truth.verdict = verdict.text() == "right" ? 1 : -1;
    }
    return true;
}

bool writeTruthFile(const std::filesystem::path& path, const SynthTruth& truth, std::string& error) {
    // Whole or absent, as every file the tool writes.
    std::string reason;
    if (!io::writeTextFile(path.string(), truthJson(truth), reason)) {
        error = "cannot write " + path.string() + ": " + reason;
        return false;
    }
    return true;
}

bool readTruthFile(const std::filesystem::path& path, SynthTruth& truth, std::string& error) {
    // As an image is read: only a regular file (a FIFO would block, a link
    // to /dev/zero would never end), checked on the opened descriptor, and
    // no larger than a truth file can sensibly be.
    io::FileDescriptor file;
    uint64_t size = 0;
    std::vector<uint8_t> bytes;
    if (!io::openRegularFile(path.string(), file, size, error)) {
        error = path.string() + ": " + error;
        return false;
    }
    // Decided on the reported size, before memory is filled with the contents.
    if (size > kTruthFileLimit) {
        error = path.string() + ": larger than the " + std::to_string(kTruthFileLimit >> 20) +
                " MB a truth file may have";
        return false;
    }
    if (!io::readWholeFile(file.get(), size, kTruthFileLimit, bytes, error)) {
        error = path.string() + ": " + error;
        return false;
    }
    // A view into bytes, not a copy. Up to here truth is untouched, so a failure to open or read
    // leaves the caller's value as it was, while a failure to parse does not.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!parseTruth(text, truth, error)) {
        error = path.string() + ": " + error;
        return false;
    }
    return true;
}

}  // namespace talvik::synth
