#pragma once

#include <string>
#include <vector>

namespace talvik::test {

// A JSON value as the tool's reader (tools/json/) read it, copied into a
// tree the tests may keep; numbers keep the exact double strtod gives.
struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    // Object members as parallel lists: a pair holding the value type
    // itself would need it complete where it is still being declared.
    std::vector<std::string> keys;
    std::vector<JsonValue> values;

    bool has(const std::string& key) const;
    const JsonValue& operator[](const std::string& key) const;
    const JsonValue& operator[](size_t index) const { return items.at(index); }
    size_t size() const { return kind == Kind::Array ? items.size() : values.size(); }
    int asInt() const { return static_cast<int>(number); }
};

JsonValue parseJson(const std::string& text);
JsonValue readJsonFile(const std::string& path);

}  // namespace talvik::test
