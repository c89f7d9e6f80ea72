/*
 * Builds JSON text piece by piece in text_, working out commas and line breaks from its own state
 * so that callers need not. Keys, values and opening brackets pass through beforeValue, which
 * looks at afterKey_ and the innermost entry of levels_. Begin calls push a level and end calls
 * pop it, so each end needs its matching begin. The free functions give the string and number
 * forms, and formatDouble also serves the CSV table.
 */
#include "output/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace talvik::cli {
namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0.
size_t utf8SequenceLength(std::string_view text, size_t i) {
    // Unsigned, since plain char may be signed and would then fail the range tests below.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length;
    uint32_t code;
    // 0xC0 and 0xC1 could start nothing but overlong forms, hence the lower bound. The bytes C3 A9
    // give 3 here and then (3 << 6) | 0x29 = 0xE9 in the loop.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    // Checked before the loop, which reads the following bytes without looking for the end again.
    if (i + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) {
            return 0;
        }
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    const uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    // The table is indexed by length: E0 80 80 decodes to 0, below the 0x800 of three bytes, and
    // is refused.
    if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        return 0;
    }
    return length;
}

}  // namespace

bool isUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // ASCII is stepped over here because utf8SequenceLength answers 0 for it.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t length = utf8SequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string hexBytes(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0F];
    }
    return out;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const size_t length = utf8SequenceLength(text, i);
            if (length == 0) {
                // One replacement for each bad byte: a cut-off E2 82 at the end gives two.
                out += "\\ufffd";
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string formatDouble(double number) {
    if (!std::isfinite(number)) {
        return "null";
    }
    if (number == 0) {
        return "0";  // also for -0, which reads as a plain zero anywhere
    }
    char buffer[64];
    // to_chars gives the shortest text that reads back as the same double, whatever the locale:
    // 5.0 becomes 5. It writes no terminator, so result.ptr marks the end.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    return std::string(buffer, result.ptr);
}

void JsonWriter::newline() {
    if (indent_ == 0 || inlineDepth_ > 0) {
        return;
    }
    text_ += '\n';
    // The depth is that of the levels open now: two levels at indent 2 give four spaces.
    text_.append(levels_.size() * static_cast<size_t>(indent_), ' ');
}

void JsonWriter::beforeValue() {
    if (afterKey_) {
        // The comma and the line break were placed when the key was written, so its value follows
        // directly.
        afterKey_ = false;
        return;
    }
    if (!levels_.empty()) {
        Level& level = levels_.back();
        if (!level.empty) {
            // Inline lists get their space here because newline adds nothing for them.
            text_ += inlineDepth_ > 0 && indent_ != 0 ? ", " : ",";
        }
        level.empty = false;
        newline();
    }
}

JsonWriter& JsonWriter::key(std::string_view name) {
    beforeValue();
    text_ += jsonString(name);
    text_ += indent_ == 0 ? ":" : ": ";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::beginObject() {
    beforeValue();
    text_ += '{';
    levels_.push_back({true, false});
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    const Level level = levels_.back();
    // Popped before newline, so that the bracket is indented like the line that opened the object;
    // an empty object stays {}.
    levels_.pop_back();
    if (!level.empty) {
        newline();
    }
    text_ += '}';
    return *this;
}

JsonWriter& JsonWriter::beginArray(bool inlined) {
    beforeValue();
    text_ += '[';
    levels_.push_back({true, inlined});
    if (inlined) {
        // A count and not a flag, as inline arrays nest: closing a point must leave the corner
        // list around it inline.
        ++inlineDepth_;
    }
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    const Level level = levels_.back();
    levels_.pop_back();
    if (level.inlined) {
        --inlineDepth_;
    } else if (!level.empty) {
        newline();
    }
    text_ += ']';
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
    beforeValue();
    text_ += jsonString(text);
    return *this;
}

// Without this overload a plain int would convert equally well to int64_t, double and bool, and
// the call would be ambiguous.
JsonWriter& JsonWriter::value(int number) { return value(static_cast<int64_t>(number)); }

JsonWriter& JsonWriter::value(int64_t number) {
    beforeValue();
    text_ += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::value(double number) {
    beforeValue();
    text_ += formatDouble(number);
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    beforeValue();
    text_ += flag ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    beforeValue();
    text_ += "null";
    return *this;
}

}  // namespace talvik::cli
