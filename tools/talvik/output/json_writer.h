// A small writer of JSON text: objects, arrays, strings, integers and
// doubles in their shortest round-trip form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvik::cli {

class JsonWriter {
public:
    // indent 0 writes everything on one line; otherwise members and items
    // go on their own lines, indented by that many spaces per level.
    explicit JsonWriter(int indent = 0) : indent_(indent) {}

    JsonWriter& beginObject();
    JsonWriter& endObject();
    // An inline array keeps its items on one line also when indenting,
    // which suits points and short lists of numbers.
    JsonWriter& beginArray(bool inlined = false);
    JsonWriter& endArray();
    // The name of the next member of the current object.
    JsonWriter& key(std::string_view name);

    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(int number);
    JsonWriter& value(int64_t number);
    JsonWriter& value(size_t number) { return value(static_cast<int64_t>(number)); }
    // NaN and infinities, which JSON cannot hold, are written as null.
    JsonWriter& value(double number);
    JsonWriter& value(bool flag);
    JsonWriter& null();
    // A number that is negative where there is none (a record's position,
    // impression, IDC): null then.
    JsonWriter& valueOrNull(int number) { return number < 0 ? null() : value(number); }

    const std::string& text() const { return text_; }

private:
    void beforeValue();
    void newline();

    struct Level {
        bool empty;
        bool inlined;
    };
    std::string text_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
    int inlineDepth_ = 0;
    int indent_;
};

// The JSON string literal of a text, with quotes. Bytes that are not valid
// UTF-8 (file names may hold any bytes) are written as U+FFFD.
std::string jsonString(std::string_view text);

// Whether the text is valid UTF-8 throughout.
bool isUtf8(std::string_view text);

// The bytes of a text as lower-case hex digits, two a byte: the exact form
// of a name that is not UTF-8, beside its readable JSON string.
std::string hexBytes(std::string_view text);

// Shortest text that reads back as the same double.
std::string formatDouble(double number);

}  // namespace talvik::cli
