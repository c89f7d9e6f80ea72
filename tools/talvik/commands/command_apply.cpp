// talvik apply REVIEW.json [-o DIR] [--truth-dir DIR]
//
// Brings the decisions of the review page back: a truth file for every
// decided image, and the palm cut again where its rectangle was corrected,
// as the run that made it cut it (the same mirror image and polarity).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <talvik/talvik.hpp>

#include "batch/output_paths.h"
#include "batch/process_image.h"
#include "batch/record_jobs.h"
#include "commands/arguments.h"
#include "commands/command_options.h"
#include "commands/commands.h"
#include "imageio/atomic_file.h"
#include "imageio/image_io.h"
#include "imageio/safe_open.h"
#include "json/json_reader.h"
#include "output/json_writer.h"
#include "synth/truth_file.h"

namespace talvik::cli {

namespace fs = std::filesystem;

namespace {

// A review file is a few hundred bytes an image; a page of 10,000 images
// stays far below this.
constexpr uintmax_t kMaxReviewBytes = uintmax_t{64} << 20;
// Corrected corners are a rectangle when its sides and diagonals agree to
// this share of its size: what dragging in a browser leaves of a rectangle
// is far closer, a hand-edited quadrilateral far off.
constexpr double kRectangleTolerance = 1e-3;

struct Decision {
    std::string file;
    std::string record;
    int recordIndex = 0;  // the transaction's record, 0 for an image file
    int verdict = 0;  // 1 right, -1 wrong
    synth::TruthHand hand = synth::TruthHand::None;
    bool corrected = false;
    Corners corners;
    // What the run did to the image: the page copies it from the run's record.
    bool mirrored = false;
    bool inverted = false;
    bool runCornersGiven = false;
    Corners runCorners;
    std::string palm;  // the run's cut-out, as the page links it
};

// A JSON file read as an image is: a regular file only (checked on the
// opened descriptor: a FIFO would block, /dev/zero never end), no larger
// than maxBytes.
bool readJsonText(const std::string& path, uint64_t maxBytes, std::string& text, std::string& error) {
    io::FileDescriptor file;
    uint64_t size = 0;
    if (!io::openRegularFile(path, file, size, error)) return false;
    if (size > maxBytes) {
        error = "larger than " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!io::readWholeFile(file.get(), size, maxBytes, bytes, error)) return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

bool readCorners(const json::Value& value, Corners& out) {
    if (!value.isArray() || value.size() != 4) return false;
    const std::vector<json::Value> points = value.items();
    for (size_t c = 0; c < 4; ++c) {
        const json::Value& p = points[c];
        if (!p.isArray() || p.size() != 2 || !p[0].isNumber() || !p[1].isNumber() ||
            !std::isfinite(p[0].number()) || !std::isfinite(p[1].number())) {
            return false;
        }
        out.points[c] = {p[0].number(), p[1].number()};
    }
    return true;
}

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Opposite sides as long as each other and the diagonals as long as each
// other: a rectangle (a parallelogram with equal diagonals), of some size.
bool isRectangle(const Corners& c) {
    const Point* p = c.points;
    const double a = distance(p[0], p[1]), b = distance(p[1], p[2]);
    const double a2 = distance(p[3], p[2]), b2 = distance(p[0], p[3]);
    const double d1 = distance(p[0], p[2]), d2 = distance(p[1], p[3]);
    const double size = std::fmax(d1, d2);
    if (!(a >= 1 && b >= 1)) return false;
    const double tolerance = kRectangleTolerance * size;
    return std::fabs(a - a2) <= tolerance && std::fabs(b - b2) <= tolerance && std::fabs(d1 - d2) <= tolerance;
}

// False with the reason when the entry cannot be read.
bool readDecision(const json::Value& item, Decision& d, std::string& why) {
    const json::Value file = item["file"];
    if (!file.isString() || file.text().empty()) {
        why = "an entry without its \"file\"";
        return false;
    }
    d.file = std::string(file.text());
    if (const json::Value record = item["record"]; record.isString() && !record.text().empty()) {
        d.record = std::string(record.text());
        const std::optional<int> index = parseInt(d.record, 1, 1 << 30);
        if (!index) {
            why = "\"record\" must be a record's number, not '" + d.record + "'";
            return false;
        }
        d.recordIndex = static_cast<int>(*index);
    }
    const json::Value verdict = item["verdict"];
    if (!verdict.isString() || (verdict.text() != "right" && verdict.text() != "wrong")) {
        why = "\"verdict\" must be \"right\" or \"wrong\"";
        return false;
    }
    d.verdict = verdict.text() == "right" ? 1 : -1;
    const json::Value hand = item["hand"];
    if (!hand.isString() || (hand.text() != "left" && hand.text() != "right" && hand.text() != "none")) {
        why = "\"hand\" must be \"left\", \"right\" or \"none\"";
        return false;
    }
    d.hand = hand.text() == "left" ? synth::TruthHand::Left
             : hand.text() == "right" ? synth::TruthHand::Right : synth::TruthHand::None;
    if (const json::Value corners = item["corners"]; !corners.isNull()) {
        if (!readCorners(corners, d.corners) || !isRectangle(d.corners)) {
            why = "the corrected corners are not a rectangle";
            return false;
        }
        d.corrected = true;
    }
    if (const json::Value run = item["run"]; run.isObject()) {
        if (const json::Value m = run["mirrored"]; m.isBool()) d.mirrored = m.boolean();
        if (const json::Value i = run["inverted"]; i.isBool()) d.inverted = i.boolean();
        if (const json::Value p = run["palm"]; p.isString()) d.palm = std::string(p.text());
        d.runCornersGiven = readCorners(run["corners"], d.runCorners);
    }
    return true;
}


// The extraction refuses a rectangle with a vertical side. It cuts from the
// top-left and the bottom-right corner (points 2 and 0) and takes the size
// from the sides, so the other two corners are turned a ten-millionth of a
// radian about the rectangle's centre: still a rectangle on the same
// diagonal, no side vertical, the same size and the same samples.
Corners leanedIfUpright(Corners c) {
    Point* p = c.points;
    const bool upright = (p[0].x - p[3].x) * (p[0].x - p[1].x) == 0 || (p[2].x - p[3].x) * (p[2].x - p[1].x) == 0;
    if (!upright) return c;
    const double mx = (p[0].x + p[2].x) / 2, my = (p[0].y + p[2].y) / 2;
    const double angle = 1e-7, cs = std::cos(angle), sn = std::sin(angle);
    for (const int k : {1, 3}) {
        const double dx = p[k].x - mx, dy = p[k].y - my;
        p[k] = {mx + dx * cs - dy * sn, my + dx * sn + dy * cs};
    }
    return c;
}

// The image the run segmented: a transaction's record is read from its
// transaction, with the record's position (-1 for an image file).
bool readInput(const Decision& d, io::GreyImage& image, int& position, std::string& why) {
    io::ReadResult read;
    position = -1;
    if (d.recordIndex > 0) {
        RecordRead record = readRecord(d.file, d.recordIndex, {});
        read = std::move(record.read);
        position = record.fields.position;
    } else {
        read = io::readImage(d.file);
    }
    if (!read.ok) {
        why = read.error.empty() ? "cannot read the image" : read.error;
        return false;
    }
    image = std::move(read.image);
    return true;
}

// The cut of the corrected rectangle, as the run cut its own: of the mirror
// image and of the inverted pixels where the run used them.
bool recut(const Decision& d, io::GreyImage image, const fs::path& target, int& width, int& height,
           std::string& why) {
    Corners corners = d.corners;
    if (d.mirrored) {
        io::mirrorRows(image);
        corners = mirroredCorners(corners, image.width);
    }
    if (d.inverted) {
        for (uint8_t& v : image.pixels) v = static_cast<uint8_t>(255 - v);
    }
    const ExtractResult cut = extract(image.pixels.data(), image.width, image.height, leanedIfUpright(corners));
    if (!cut.ok()) {
        why = "the corrected rectangle cannot be cut out of the image";
        return false;
    }
    io::GreyImage palm{cut.image.width, cut.image.height, cut.image.pixels};
    if (!io::writeImage(target.string(), palm, why)) return false;
    width = palm.width;
    height = palm.height;
    return true;
}

void writeCornersJson(JsonWriter& json, const Corners& c) {
    json.beginArray(true);
    for (const Point& p : c.points) json.beginArray(true).value(p.x).value(p.y).endArray();
    json.endArray();
}

// A value read back, written again: lists of numbers (points, corners) on
// one line as the tool writes them.
void writeValue(JsonWriter& json, const json::Value& v) {
    switch (v.kind()) {
        case json::Kind::Null: json.null(); return;
        case json::Kind::Bool: json.value(v.boolean()); return;
        case json::Kind::Number: json.value(v.number()); return;
        case json::Kind::String: json.value(v.text()); return;
        case json::Kind::Array: {
            const std::vector<json::Value> items = v.items();
            bool flat = true;
            for (const json::Value& item : items) flat = flat && (item.isNumber() || item.isArray());
            json.beginArray(flat);
            for (const json::Value& item : items) writeValue(json, item);
            json.endArray();
            return;
        }
        case json::Kind::Object:
            json.beginObject();
            for (const auto& [key, value] : v.members()) {
                json.key(key);
                writeValue(json, value);
            }
            json.endObject();
            return;
    }
}

// The run's JSON file of the image (segment --json), its rectangle and
// palm size replaced by the corrected ones and "corrected": true added;
// through a temporary file renamed into place.
bool updateReportFile(const fs::path& path, const Corners& corners, int width, int height, std::string& why) {
    std::error_code ec;
    std::string text;
    if (!readJsonText(path.string(), uint64_t{16} << 20, text, why)) {
        why = path.string() + ": " + why;
        return false;
    }
    json::Document document;
    const json::Value report = document.parse(text, why) ? document.root() : json::Value();
    if (!report.isObject()) {
        why = path.string() + ": not the run's JSON (" + (why.empty() ? std::string("not an object") : why) + ")";
        return false;
    }
    JsonWriter json(2);
    json.beginObject();
    bool marked = false;
    for (const auto& [key, value] : report.members()) {
        json.key(key);
        if (key == "corners") {
            writeCornersJson(json, corners);
        } else if (key == "palm" && value.isObject()) {
            json.beginObject().key("width").value(width).key("height").value(height);
            if (const json::Value file = value["file"]; file.isString()) json.key("file").value(file.text());
            json.endObject();
        } else if (key == "corrected") {
            json.value(true);
            marked = true;
        } else {
            writeValue(json, value);
        }
    }
    if (!marked) json.key("corrected").value(true);
    json.endObject();
    // Through the atomic writer: a temporary name of its own, never a fixed
    // one that another file may hold.
    std::string reason;
    if (!io::writeTextFile(path.string(), json.text() + "\n", reason)) {
        why = "cannot write " + path.string() + ": " + reason;
        return false;
    }
    return true;
}


struct ApplyCommand {
    std::string reviewPath;
    std::string folder;
    std::string truthFolder;
};

OptionTable applyOptions(ApplyCommand& command) {
    OptionTable table;
    table.option("-o, --output", "DIR", "the run's output folder, where the re-cut palms go",
                 [&command](const std::string& value) {
                     if (value.empty()) throw UsageError("the output folder is empty");
                     command.folder = value;
                 }, "the folder the review file names");
    table.option("--truth-dir", "DIR", "where the truth files go", [&command](const std::string& value) {
        if (value.empty()) throw UsageError("--truth-dir takes a folder name");
        command.truthFolder = value;
    }, "DIR/truth");
    return table;
}

}  // namespace

OptionTable applyOptionTable() { return tableOnOwnTarget<ApplyCommand>(applyOptions); }

int runApply(const std::vector<std::string>& arguments) {
    ApplyCommand command;
    const auto status = readCommandLine("apply", applyOptions(command), arguments, [&command](std::string name) {
        if (name.empty() || !command.reviewPath.empty()) throw UsageError("apply takes one review file");
        command.reviewPath = std::move(name);
    });
    if (status) return *status;
    const std::string& reviewPath = command.reviewPath;
    std::string folder = command.folder;
    std::string truthFolder = command.truthFolder;
    if (reviewPath.empty()) return usageError("apply", "no review file given");
    const auto fail = [](const std::string& message) {
        std::fprintf(stderr, "talvik apply: %s\n", message.c_str());
        return kExitFailed;
    };
    std::error_code ec;
    std::string text;
    std::string why;
    if (!readJsonText(reviewPath, kMaxReviewBytes, text, why)) return fail(reviewPath + ": " + why);
    json::Document document;
    if (!document.parse(text, why)) return fail(reviewPath + ": " + why);
    const json::Value root = document.root();
    const json::Value images = root["images"];
    if (!images.isArray()) {
        return fail(reviewPath + ": not a review file (no \"images\" list)");
    }
    if (folder.empty()) {
        const json::Value given = root["folder"];
        folder = given.isString() && !given.text().empty() ? std::string(given.text()) : ".";
    }
    if (truthFolder.empty()) truthFolder = (fs::path(folder) / "truth").string();

    // Every entry read first: the names follow the inputs' common folder.
    std::vector<Decision> decisions;
    size_t refused = 0;
    const std::vector<json::Value> entries = images.items();
    for (size_t i = 0; i < entries.size(); ++i) {
        Decision d;
        if (!readDecision(entries[i], d, why)) {
            std::fprintf(stderr, "talvik apply: %s: entry %zu: %s\n", reviewPath.c_str(), i + 1, why.c_str());
            ++refused;
            continue;
        }
        if (!fs::is_regular_file(d.file, ec)) {
            std::fprintf(stderr, "talvik apply: %s: no such image\n", d.file.c_str());
            ++refused;
            continue;
        }
        decisions.push_back(std::move(d));
    }
    std::vector<fs::path> inputs, bases;
    for (const Decision& d : decisions) {
        inputs.emplace_back(d.file);
        bases.push_back(fs::path(d.file).parent_path());
    }
    const std::vector<std::string> stems = outputStems(inputs, bases);
    // Every file apply writes: never an image it was given, never a file it
    // wrote already, never behind a link out of the run's folder.
    OutputCheck check(folder, inputs);
    const bool truthInFolder =
        fs::path(truthFolder).lexically_normal() == (fs::path(folder) / "truth").lexically_normal();

    size_t applied = 0;
    for (size_t i = 0; i < decisions.size(); ++i) {
        const Decision& d = decisions[i];
        // The stem the run gave its cut-out, where the page names it.
        std::string stem = stems[i];
        bool stemOfRun = false;
        if (!d.palm.empty()) {
            const std::string name = fs::path(d.palm).lexically_normal().generic_string();
            const size_t at = name.rfind("-palm.");
            if (at != std::string::npos && at > 0 && name.find("..") == std::string::npos &&
                !fs::path(name).is_absolute()) {
                stem = name.substr(0, at);
                stemOfRun = true;
            }
        }
        // A transaction's record has a truth file of its own, NAME-r3 for
        // record 3, as evaluate reads it; the run's outputs add the
        // position (NAME-r3-p21-palm.png).
        std::string truthStem = stem;
        if (d.recordIndex > 0) {
            const std::string mark = "-r" + std::to_string(d.recordIndex);
            const size_t at = stemOfRun ? stem.rfind(mark) : std::string::npos;
            if (at != std::string::npos &&
                (at + mark.size() == stem.size() || stem.compare(at + mark.size(), 2, "-p") == 0)) {
                truthStem.resize(at);
            }
            truthStem += mark;
        }
        const fs::path truthPath = fs::path(truthFolder) / (truthStem + ".truth.json");
        if (!check.admit({truthPath, "the truth file", truthInFolder}, why)) {
            std::fprintf(stderr, "talvik apply: %s: %s\n", d.file.c_str(), why.c_str());
            ++refused;
            continue;
        }
        synth::SynthTruth truth;
        truth.hand = d.hand;
        truth.verdict = d.verdict;
        // A right answer's rectangle is the run's own unless corrected.
        const Corners* palm = d.corrected ? &d.corners : (d.verdict > 0 && d.runCornersGiven ? &d.runCorners : nullptr);
        if (palm != nullptr && d.hand != synth::TruthHand::None) {
            truth.hasPalm = true;
            for (int c = 0; c < 4; ++c) {
                truth.palmCorners[c][0] = palm->points[c].x;
                truth.palmCorners[c][1] = palm->points[c].y;
            }
        }
        if (!createOutputFolder(truthPath.parent_path(), why) || !synth::writeTruthFile(truthPath, truth, why)) {
            std::fprintf(stderr, "talvik apply: %s: %s\n", d.file.c_str(), why.c_str());
            ++refused;
            continue;
        }
        JsonWriter json(0);
        json.beginObject().key("file").value(d.file);
        if (!d.record.empty()) json.key("record").value(d.record);
        json.key("verdict").value(d.verdict > 0 ? "right" : "wrong");
        json.key("truth").value(truthPath.generic_string());
        if (d.corrected && d.hand != synth::TruthHand::None) {
            io::GreyImage image;
            int position = -1;
            if (!readInput(d, image, position, why)) {
                std::fprintf(stderr, "talvik apply: %s: %s\n", d.file.c_str(), why.c_str());
                ++refused;
                continue;
            }
            if (d.recordIndex > 0 && !stemOfRun) stem += recordStemSuffix(d.recordIndex, position);
            const fs::path palmPath = !d.palm.empty() && !fs::path(d.palm).is_absolute()
                                          ? fs::path(folder) / d.palm
                                          : fs::path(folder) / (stem + "-palm.png");
            int width = 0, height = 0;
            if (!check.admit({palmPath, "the cut-out"}, why) || !createOutputFolder(palmPath.parent_path(), why) ||
                !recut(d, std::move(image), palmPath, width, height, why)) {
                std::fprintf(stderr, "talvik apply: %s: %s\n", d.file.c_str(), why.c_str());
                ++refused;
                continue;
            }
            // The run's own JSON file, where it wrote one (--json).
            const fs::path reportPath = fs::path(folder) / (stem + ".json");
            if (fs::is_regular_file(reportPath, ec)) {
                if (!check.admit({reportPath, "the JSON file"}, why) ||
                    !updateReportFile(reportPath, d.corners, width, height, why)) {
                    std::fprintf(stderr, "talvik apply: %s: %s\n", d.file.c_str(), why.c_str());
                    ++refused;
                    continue;
                }
                json.key("json").value(reportPath.generic_string());
            }
            json.key("corners");
            writeCornersJson(json, d.corners);
            json.key("palm").beginObject().key("width").value(width).key("height").value(height);
            json.key("file").value(palmPath.generic_string()).endObject();
            json.key("corrected").value(true);
        }
        json.endObject();
        std::printf("%s\n", json.text().c_str());
        ++applied;
    }
    std::fprintf(stderr, "talvik apply: %zu decisions applied, %zu refused; truth files in %s\n", applied, refused,
                 truthFolder.c_str());
    return refused == 0 ? kExitOk : kExitFailed;
}

}  // namespace talvik::cli
