/*
 * Turns JSON text into a tree of JsonValue and looks members up in it. readJsonFile loads the
 * whole file and hands it to parseJson, which runs a recursive-descent Parser: parseValue picks
 * the kind from the first character and calls itself for nested values. Errors at any depth leave
 * as std::runtime_error, so a caller gets no partial tree.
 */
#include "support/json.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace talvik::test {
namespace {

// The offset i marks the next unread character and never passes s.size(). Reading s[i] at the very
// end yields a null character, so the bracket and comma checks below need no bounds test of their
// own. The text is held by reference and must outlive the parser.
struct Parser {
    const std::string& s;
    size_t i = 0;

    void skip() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) {
            ++i;
        }
    }
    void expect(char c) {
        skip();
        if (i >= s.size() || s[i] != c) {
            throw std::runtime_error(std::string("json: expected ") + c);
        }
        ++i;
    }
    std::string parseString() {
        expect('"');
        std::string out;
        while (i < s.size() && s[i] != '"') {
            if (s[i] == '\\' && i + 1 < s.size()) {
                ++i;
                switch (s[i]) {
                    case 'n': out.push_back('\n'); break;
                    case 't': out.push_back('\t'); break;
                    // Covers the escaped quote, backslash and slash, which stand for themselves
                    // once the backslash is dropped.
                    default: out.push_back(s[i]); break;
                }
            } else {
                out.push_back(s[i]);
            }
            ++i;
        }
        // The loop also stops when the text runs out, and then this call throws for an
        // unterminated string.
        expect('"');
        return out;
    }
    JsonValue parseValue() {
        skip();
        JsonValue v;
        if (i >= s.size()) {
            throw std::runtime_error("json: unexpected end");
        }
        const char c = s[i];
        if (c == '{') {
            v.kind = JsonValue::Kind::Object;
            ++i;
            skip();
            if (s[i] == '}') {
                ++i;
                return v;
            }
            for (;;) {
                std::string key = parseString();
                expect(':');
                v.keys.push_back(key);
                v.values.push_back(parseValue());
                skip();
                if (s[i] == ',') {
                    ++i;
                    // Another member must follow a comma: for {"a":1,} the next parseString meets
                    // the brace and throws.
                    continue;
                }
                expect('}');
                return v;
            }
        }
        if (c == '[') {
            v.kind = JsonValue::Kind::Array;
            ++i;
            skip();
            if (s[i] == ']') {
                ++i;
                return v;
            }
            for (;;) {
                v.items.push_back(parseValue());
                skip();
                if (s[i] == ',') {
                    ++i;
                    continue;
                }
                expect(']');
                return v;
            }
        }
        if (c == '"') {
            v.kind = JsonValue::Kind::String;
            v.text = parseString();
            return v;
        }
        if (s.compare(i, 4, "true") == 0) {
            v.kind = JsonValue::Kind::Bool;
            v.boolean = true;
            i += 4;
            return v;
        }
        if (s.compare(i, 5, "false") == 0) {
            v.kind = JsonValue::Kind::Bool;
            i += 5;
            return v;
        }
        if (s.compare(i, 4, "null") == 0) {
            // Only the position moves; the value stays as it was constructed.
            i += 4;
            return v;
        }
        char* end = nullptr;
        v.kind = JsonValue::Kind::Number;
        v.number = std::strtod(s.c_str() + i, &end);
        if (end == s.c_str() + i) {
            throw std::runtime_error("json: bad value");
        }
        // strtod stops at the first character that is not part of the number, and its distance
        // from the start of the text is the new offset. For [12,3] the first number starts at 1
        // and leaves i at 3, on the comma.
        i = static_cast<size_t>(end - s.c_str());
        return v;
    }
};

}  // namespace

bool JsonValue::has(const std::string& key) const {
    for (const std::string& k : keys) {
        if (k == key) {
            return true;
        }
    }
    return false;
}

// Keys and values are parallel, so the index of a key is that of its value. The search runs in
// file order, and the first of two equal keys wins.
const JsonValue& JsonValue::operator[](const std::string& key) const {
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) {
            return values[i];
        }
    }
    throw std::runtime_error("json: no member " + key);
}

JsonValue parseJson(const std::string& text) {
    Parser parser{text};
    return parser.parseValue();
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
