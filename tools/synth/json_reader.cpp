/*
 * Turns JSON text into a tree of JsonValue by recursive descent: the first character of a value
 * picks the routine that reads it, and arrays and objects go back through the same dispatch for
 * their contents. One byte position moves forward through the text and is shared by the routines,
 * which on success leave it just past what they read. The first failure stores its reason and
 * travels up as false, and the outermost call adds the position to the message.
 */
#include "synth/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace talvik::synth {
namespace {

// Keeps a view of the text, which must outlive the parser, and serves a single document, since the
// position and the error are not reset.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    bool document(JsonValue& value, std::string& error) {
        if (!parse(value, 0)) {
            // Counts from 0. A bad word or number is reported at its first byte, because nothing
            // is consumed before the failure, but a wrong separator is already behind the
            // position: "[1 2]" gives byte 4 for the 2 at byte 3.
            error = error_ + " at byte " + std::to_string(position_);
            return false;
        }
        skipSpace();
        if (position_ != text_.size()) {
            error = "text after the value at byte " + std::to_string(position_);
            return false;
        }
        return true;
    }

private:
    // The constant false lets a caller record the reason and leave in one statement.
    bool fail(const char* why) {
        error_ = why;
        return false;
    }

    void skipSpace() {
        while (position_ < text_.size() &&
               (text_[position_] == ' ' || text_[position_] == '\t' || text_[position_] == '\n' ||
                text_[position_] == '\r'))
            ++position_;
    }

    bool literal(std::string_view word) {
        // Compares only as many bytes as the word has; whatever follows is left to the caller, so
        // "truex" fails in document() as text after the value at byte 4.
        if (text_.substr(position_, word.size()) != word) return fail("unknown word");
        position_ += word.size();
        return true;
    }

    bool parse(JsonValue& value, int depth) {
        // Bounds the recursion and so the stack use. The outermost value has depth 0 and each
        // container adds one, so a value at depth 64 is still read and one at 65 is refused.
        if (depth > 64) return fail("nested too deeply");
        skipSpace();
        if (position_ >= text_.size()) return fail("unexpected end");
        const char c = text_[position_];
        if (c == '{') return object(value, depth);
        if (c == '[') return array(value, depth);
        if (c == '"') {
            value.kind = JsonValue::Kind::String;
            return string(value.text);
        }
        if (c == 't' || c == 'f') {
            value.kind = JsonValue::Kind::Bool;
            value.boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            value.kind = JsonValue::Kind::Null;
            return literal("null");
        }
        return number(value);
    }

    bool number(JsonValue& value) {
        const char* begin = text_.data() + position_;
        const char* end = text_.data() + text_.size();
        // from_chars takes no leading '+', which JSON has none of either.
        const auto [stop, code] = std::from_chars(begin, end, value.number);
        // An overflow such as 1e999 comes back as an error code, while "-inf" is accepted by
        // from_chars and is stopped by the finite check. A stray character, such as the ']' after
        // a trailing comma, also ends up here.
        if (code != std::errc() || stop == begin || !std::isfinite(value.number)) return fail("not a value");
        value.kind = JsonValue::Kind::Number;
        position_ += static_cast<size_t>(stop - begin);
        return true;
    }

    static void appendUtf8(std::string& out, uint32_t code) {
        // The payload is split into groups of six bits from the low end: 0xe9 becomes c3 a9, and
        // 0x20ac becomes e2 82 ac.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xc0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            out += static_cast<char>(0xe0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }

    // Appends to out, so the caller passes an empty string and has checked that the position is on
    // a quote. Bytes other than escapes are copied unchanged, which keeps UTF-8 intact.
    bool string(std::string& out) {
        ++position_;  // the opening quote
        while (position_ < text_.size()) {
            const char c = text_[position_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last byte leaves the loop and is reported as an unterminated
            // string.
            if (position_ >= text_.size()) break;
            const char e = text_[position_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    if (position_ + 4 > text_.size()) return fail("short escape");
                    uint32_t code = 0;
                    const auto [stop, err] =
                        std::from_chars(text_.data() + position_, text_.data() + position_ + 4, code, 16);
                    // The stop position must be checked too, since from_chars is content with
                    // fewer digits: "12x4" would otherwise pass as 0x12.
                    if (err != std::errc() || stop != text_.data() + position_ + 4) return fail("bad escape");
                    position_ += 4;
                    // Surrogate halves stand for themselves: the texts read
                    // here are names and words, never outside the BMP.
                    appendUtf8(out, code);
                    break;
                }
                default: return fail("bad escape");
            }
        }
        return fail("unterminated string");
    }

    bool array(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::Array;
        ++position_;
        skipSpace();
        if (position_ < text_.size() && text_[position_] == ']') {
            ++position_;
            return true;
        }
        while (true) {
            // The item is created in place and filled through a reference, which stays valid
            // because the nested parse grows only the item's own lists.
            value.items.emplace_back();
            if (!parse(value.items.back(), depth + 1)) return false;
            skipSpace();
            if (position_ >= text_.size()) return fail("unexpected end");
            const char c = text_[position_++];
            if (c == ']') return true;
            if (c != ',') return fail("expected ',' or ']'");
        }
    }

    bool object(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::Object;
        ++position_;
        skipSpace();
        if (position_ < text_.size() && text_[position_] == '}') {
            ++position_;
            return true;
        }
        while (true) {
            skipSpace();
            if (position_ >= text_.size() || text_[position_] != '"') return fail("expected a member name");
            // Name and value are appended in step, so equal indexes in the two lists belong
            // together; a failure in between can leave one name more. Repeated names are all kept.
            value.keys.emplace_back();
            if (!string(value.keys.back())) return false;
            skipSpace();
            if (position_ >= text_.size() || text_[position_++] != ':') return fail("expected ':'");
            value.values.emplace_back();
            if (!parse(value.values.back(), depth + 1)) return false;
            skipSpace();
            if (position_ >= text_.size()) return fail("unexpected end");
            const char c = text_[position_++];
            if (c == '}') return true;
            if (c != ',') return fail("expected ',' or '}'");
        }
    }

    std::string_view text_;
    size_t position_ = 0;
    std::string error_;
};

}  // namespace

const JsonValue* JsonValue::find(std::string_view key) const {
    if (kind != Kind::Object) return nullptr;
    // A linear search in text order, so the first of several equal names wins. The pointer refers
    // into this value and lasts only as long as its list is unchanged.
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) return &values[i];
    }
    return nullptr;
}

bool parseJson(std::string_view text, JsonValue& value, std::string& error) {
    // Clears what an earlier parse left, since the parser only appends to lists and strings. After
    // a failure the value holds the part read so far.
    value = JsonValue{};
    return Parser(text).document(value, error);
}

}  // namespace talvik::synth
