#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace talvik::test {

// A parsed JSON value; numbers keep the exact double strtod gives.
struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    bool has(const std::string& key) const;
    const JsonValue& operator[](const std::string& key) const;
    const JsonValue& operator[](size_t index) const { return items.at(index); }
    size_t size() const { return kind == Kind::Array ? items.size() : members.size(); }
    int asInt() const { return static_cast<int>(number); }
};

JsonValue parseJson(const std::string& text);
JsonValue readJsonFile(const std::string& path);

}  // namespace talvik::test
