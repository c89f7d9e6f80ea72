/*
 * Parses JSON with the tool's reader and turns the result into a tree that owns its strings and
 * children. readJsonFile loads the text and hands it to parseJson, which throws on a parse error
 * and otherwise has copyOf walk the document recursively while that document is still alive.
 * Lookups by name then run over the parallel key and value lists of the copied tree.
 */
#include "support/json.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "json/json_reader.h"

namespace talvik::test {
namespace {

// The tests' owning tree of a document the tool's reader read, so that a
// test can keep, copy and index values freely.
JsonValue copyOf(const json::Value& from) {
    JsonValue v;
    switch (from.kind()) {
        case json::Kind::Null: v.kind = JsonValue::Kind::Null; break;
        case json::Kind::Bool:
            v.kind = JsonValue::Kind::Bool;
            v.boolean = from.boolean();
            break;
        case json::Kind::Number:
            v.kind = JsonValue::Kind::Number;
            v.number = from.number();
            break;
        case json::Kind::String:
            v.kind = JsonValue::Kind::String;
            v.text = from.text();
            break;
        case json::Kind::Array:
            v.kind = JsonValue::Kind::Array;
            for (const json::Value& item : from.items()) v.items.push_back(copyOf(item));
            break;
        case json::Kind::Object:
            v.kind = JsonValue::Kind::Object;
            for (const auto& [key, value] : from.members()) {
                // Both lists grow in the same step, so keys[i] names values[i]. Repeated names are
                // kept as separate entries, which the lookup below relies on.
                v.keys.emplace_back(key);
                v.values.push_back(copyOf(value));
            }
            break;
    }
    return v;
}

}  // namespace

bool JsonValue::has(const std::string& key) const {
    for (const std::string& k : keys) {
        if (k == key) {
            return true;
        }
    }
    return false;
}

const JsonValue& JsonValue::operator[](const std::string& key) const {
    // A repeated name: the last one, as the tool's reader takes it.
    for (size_t i = keys.size(); i-- > 0;) {
        if (keys[i] == key) {
            return values[i];
        }
    }
    // Reached for an absent name and also for a value that is not an object, since its keys are
    // empty.
    throw std::runtime_error("json: no member " + key);
}

JsonValue parseJson(const std::string& text) {
    json::Document document;
    std::string error;
    if (!document.parse(text, error)) throw std::runtime_error("json: " + error);
    return copyOf(document.root());
}

JsonValue readJsonFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    return parseJson(buffer.str());
}

}  // namespace talvik::test
