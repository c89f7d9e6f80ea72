// A small reader of JSON text, for truth files and the tool's own reports:
// objects, arrays, strings, numbers, true, false and null.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talvik::synth {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;  // of an array
    // Members of an object as parallel lists, in their order in the text.
    std::vector<std::string> keys;
    std::vector<JsonValue> values;

    bool isNull() const { return kind == Kind::Null; }
    // The member of that name, or nullptr (also when this is no object).
    const JsonValue* find(std::string_view key) const;
};

// Parses the whole text; false with a reason in error when it is not one
// JSON value (nesting deeper than 64 levels is refused).
bool parseJson(std::string_view text, JsonValue& value, std::string& error);

}  // namespace talvik::synth
