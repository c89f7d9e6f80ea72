// The one reader of JSON text, for truth files, the tool's own reports and
// the tests' data: objects, arrays, strings, numbers, true, false and null.
//
// A document is read into one flat array of 16-byte nodes, its strings into
// one buffer and its numbers into one array, so that its memory stays in
// proportion to its text (at most about 20 bytes a byte of text, for a list
// of one-digit numbers, growth included) whatever the text holds, and the nesting is limited
// so that no text can exhaust the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvik::json {

enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };

struct Limits {
    size_t maxBytes = size_t{64} << 20;  // of the text
    int maxDepth = 64;                    // arrays and objects inside each other
};

class Document;

// One value of a document, valid while the document lives. A member or item
// that is not there reads as a missing value: kind Null, exists() false.
class Value {
public:
    Value() = default;

    bool exists() const { return document_ != nullptr; }
    Kind kind() const;
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isNumber() const { return kind() == Kind::Number; }
    bool isString() const { return kind() == Kind::String; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isObject() const { return kind() == Kind::Object; }

    bool boolean() const;          // false unless a Bool
    double number() const;         // 0 unless a Number
    std::string_view text() const; // empty unless a String
    // Items of an array, members of an object; 0 for anything else.
    size_t size() const;
    // An array's item (a missing value past its end).
    Value operator[](size_t index) const;
    // An object's member of that name: the last one when a name repeats.
    Value operator[](std::string_view key) const;
    bool has(std::string_view key) const { return (*this)[key].exists(); }
    // An object's i-th member's name and value, in the text's order.
    std::string_view keyAt(size_t index) const;
    Value valueAt(size_t index) const;
    // All items, all members, in the text's order, in one pass.
    std::vector<Value> items() const;
    std::vector<std::pair<std::string_view, Value>> members() const;

private:
    friend class Document;
    Value(const Document* document, uint32_t node) : document_(document), node_(node) {}
    // The node after this value and all it holds.
    uint32_t end() const;

    const Document* document_ = nullptr;
    uint32_t node_ = 0;
};

class Document {
public:
    // Reads the whole text as one value (white space around it allowed);
    // false with a reason naming the byte offset when it is not JSON or
    // exceeds the limits. The document is empty then.
    bool parse(std::string_view text, std::string& error, const Limits& limits = {});

    Value root() const { return nodes_.empty() ? Value() : Value(this, 0); }

private:
    friend class Value;
    friend class Parser;
    struct Node {
        Kind kind;
        uint8_t boolean;
        // Strings: their length; arrays: their items; objects: their members.
        uint32_t count;
        // Arrays and objects: the node after the last thing they hold.
        uint32_t end;
        // Strings: their offset in text_; numbers: their index in numbers_.
        uint32_t payload;
    };
    std::vector<Node> nodes_;
    std::vector<double> numbers_;
    std::string text_;
};

}  // namespace talvik::json
