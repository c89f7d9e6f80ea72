#include "synth/truth_file.h"

#include <charconv>
#include <fstream>
#include <iterator>

#include "synth/json_reader.h"

namespace talvik::synth {
namespace {

std::string number(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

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
    path.replace_extension(".truth.json");
    return path;
}

std::filesystem::path truthPathForRecord(const std::filesystem::path& transaction, int record) {
    std::filesystem::path path = transaction;
    path.replace_filename(transaction.stem().string() + "-r" + std::to_string(record) +
                          ".truth.json");
    return path;
}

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
        out += truth.verdict > 0 ? "\"right\"" : "\"wrong\"";
    }
    out += "\n}\n";
    return out;
}

bool parseTruth(std::string_view text, SynthTruth& truth, std::string& error) {
    truth = SynthTruth{};
    JsonValue root;
    if (!parseJson(text, root, error)) return false;
    if (root.kind != JsonValue::Kind::Object) {
        error = "a truth file holds one JSON object";
        return false;
    }
    const JsonValue* hand = root.find("hand");
    if (!hand || hand->kind != JsonValue::Kind::String ||
        (hand->text != "left" && hand->text != "right" && hand->text != "none")) {
        error = "\"hand\" must be \"left\", \"right\" or \"none\"";
        return false;
    }
    truth.hand = hand->text == "left" ? TruthHand::Left : hand->text == "right" ? TruthHand::Right : TruthHand::None;
    if (const JsonValue* layout = root.find("layout"); layout && !layout->isNull()) {
        if (layout->kind != JsonValue::Kind::String || (layout->text != "print" && layout->text != "camera")) {
            error = "\"layout\" must be \"print\" or \"camera\"";
            return false;
        }
        truth.cameraLayout = layout->text == "camera";
    }
    if (const JsonValue* codes = root.find("finger_codes"); codes && !codes->isNull()) {
        if (codes->kind != JsonValue::Kind::Array || codes->items.size() > 5) {
            error = "\"finger_codes\" must be a list of at most five finger codes";
            return false;
        }
        for (const JsonValue& code : codes->items) {
            if (code.kind != JsonValue::Kind::Number || code.number < 1 || code.number > 10 ||
                code.number != static_cast<int>(code.number)) {
                error = "a finger code is a whole number from 1 to 10";
                return false;
            }
            truth.fingerCodes.push_back(static_cast<int>(code.number));
        }
    }
    if (const JsonValue* corners = root.find("palm_corners"); corners && !corners->isNull()) {
        bool good = corners->kind == JsonValue::Kind::Array && corners->items.size() == 4;
        for (size_t c = 0; good && c < 4; ++c) {
            const JsonValue& point = corners->items[c];
            good = point.kind == JsonValue::Kind::Array && point.items.size() == 2 &&
                   point.items[0].kind == JsonValue::Kind::Number && point.items[1].kind == JsonValue::Kind::Number;
            if (good) {
                truth.palmCorners[c][0] = point.items[0].number;
                truth.palmCorners[c][1] = point.items[1].number;
            }
        }
        if (!good) {
            error = "\"palm_corners\" must be four [x, y] points";
            return false;
        }
        truth.hasPalm = true;
    }
    if (const JsonValue* verdict = root.find("verdict"); verdict && !verdict->isNull()) {
        if (verdict->kind != JsonValue::Kind::String || (verdict->text != "right" && verdict->text != "wrong")) {
            error = "\"verdict\" must be \"right\" or \"wrong\"";
            return false;
        }
        truth.verdict = verdict->text == "right" ? 1 : -1;
    }
    return true;
}

bool writeTruthFile(const std::filesystem::path& path, const SynthTruth& truth, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << truthJson(truth);
    out.close();
    if (!out) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

bool readTruthFile(const std::filesystem::path& path, SynthTruth& truth, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path.string();
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!parseTruth(text, truth, error)) {
        error = path.string() + ": " + error;
        return false;
    }
    return true;
}

}  // namespace talvik::synth
