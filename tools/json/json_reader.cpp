/*
 * Parses JSON text in one recursive pass into a document's flat arrays, and reads values back from
 * them. Nodes are stored in the text's order, a container before its contents, and each container
 * records the node just after its last descendant. The reading methods rely on that: they step
 * from sibling to sibling through end() without visiting what lies inside. Strings and numbers
 * live in side arrays that the nodes point into by offset or index. Parsing stops at the first
 * error and empties the document, whereas reading never fails but answers with a missing or
 * neutral value.
 */
#include "json/json_reader.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace talvik::json {

// The grammar methods share position_: each starts with it on the first character of its construct
// and, on success, leaves it just past the last. On failure they return false at once with reason_
// set, and half-built nodes stay behind for Document::parse to discard. A parser serves one run,
// since nothing resets position_.
class Parser {
public:
    Parser(std::string_view text, Document& document, const Limits& limits)
        : text_(text), document_(document), limits_(limits) {}

    bool run(std::string& error) {
        if (text_.size() > limits_.maxBytes) {
            error = "larger than " + std::to_string(limits_.maxBytes) + " bytes";
            return false;
        }
        // Offsets and counts are 32 bits; the limits keep far below that.
        if (text_.size() >= std::numeric_limits<uint32_t>::max() / 2) {
            error = "too large";
            return false;
        }
        skipSpace();
        if (!value(0)) {
            // The offset is where position_ stood when the rule gave up: "[1,]" gives "not a value
            // at byte 3", the closing bracket.
            error = std::string(reason_) + " at byte " + std::to_string(position_);
            return false;
        }
        skipSpace();
        // One text holds one value, so "1 2" fails here at byte 2.
        if (position_ != text_.size()) {
            error = "text after the value at byte " + std::to_string(position_);
            return false;
        }
        return true;
    }

private:
    using Node = Document::Node;

    // Returns false so that callers can write return fail(...). Just the pointer is kept, so the
    // reason must outlive the run, as a string literal does.
    bool fail(const char* reason) {
        reason_ = reason;
        return false;
    }

    void skipSpace() {
        while (position_ < text_.size()) {
            const char c = text_[position_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++position_;
        }
    }

    // Gives back an index and not a reference, because a later push_back may move the nodes while
    // a container is still being filled.
    uint32_t add(Kind kind) {
        document_.nodes_.push_back(Node{kind, 0, 0, 0, 0});
        return static_cast<uint32_t>(document_.nodes_.size() - 1);
    }

    bool value(int depth) {
        if (position_ >= text_.size()) return fail("an unexpected end");
        const char c = text_[position_];
        if (c == '{' || c == '[') {
            // depth counts the containers already open. With a limit of 64 the outermost opens at
            // depth 0 and the 64th at depth 63; one more is refused before it recurses.
            if (depth >= limits_.maxDepth) return fail("nested too deeply");
            return c == '{' ? object(depth + 1) : array(depth + 1);
        }
        if (c == '"') return string();
        if (c == 't' || c == 'f') {
            const uint32_t node = add(Kind::Bool);
            document_.nodes_[node].boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            add(Kind::Null);
            return literal("null");
        }
        // Anything unrecognised is tried as a number, which is where a stray character gets its
        // "not a value".
        return number();
    }

    bool literal(std::string_view word) {
        // Near the end of the text substr returns a shorter piece, which simply compares unequal.
        // Letters after the word, as in "truex", are left for the caller to refuse.
        if (text_.substr(position_, word.size()) != word) return fail("not a value");
        position_ += word.size();
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // JSON's grammar exactly (no '+', no leading zeros, no bare '.'), then
    // the digits to the double strtod would give.
    bool number() {
        // The scan runs on at, and position_ moves only on success, so errors point at the
        // number's first character.
        const size_t start = position_;
        size_t at = position_;
        const auto digits = [&] {
            const size_t from = at;
            while (at < text_.size() && digit(text_[at])) ++at;
            return at > from;
        };
        if (at < text_.size() && text_[at] == '-') ++at;
        // After a leading zero no further digits are taken: "012" reads as 0, and the caller then
        // stops at the 1.
        if (at < text_.size() && text_[at] == '0') {
            ++at;
        } else if (!digits()) {
            return fail("not a value");
        }
        if (at < text_.size() && text_[at] == '.') {
            ++at;
            if (!digits()) return fail("no digits after the decimal point");
        }
        if (at < text_.size() && (text_[at] == 'e' || text_[at] == 'E')) {
            ++at;
            if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) ++at;
            if (!digits()) return fail("no digits in the exponent");
        }
        double number = 0;
        // from_chars needs no terminating NUL and ignores the locale, so a view into the text will
        // do. A value such as 1e400 is refused below, not turned into infinity.
        const auto [stop, code] = std::from_chars(text_.data() + start, text_.data() + at, number);
        if (code != std::errc() || stop != text_.data() + at || !std::isfinite(number)) {
            return fail("a number out of range");
        }
        const uint32_t node = add(Kind::Number);
        // The size before the push is the index the new number gets.
        document_.nodes_[node].payload = static_cast<uint32_t>(document_.numbers_.size());
        document_.numbers_.push_back(number);
        position_ = at;
        return true;
    }

    // The code point's size decides between one and four bytes: U+20AC takes the third branch and
    // becomes E2 82 AC. Surrogates must be resolved beforehand, as string() does.
    static void appendUtf8(std::string& out, uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool hex4(uint32_t& code) {
        if (position_ + 4 > text_.size()) return fail("a short \\u escape");
        const char* begin = text_.data() + position_;
        const auto [stop, err] = std::from_chars(begin, begin + 4, code, 16);
        // The stop test demands that all four characters are hex digits; "12G4" would otherwise
        // pass as 0x12.
        if (err != std::errc() || stop != begin + 4) return fail("a bad \\u escape");
        position_ += 4;
        return true;
    }

    bool string() {
        const uint32_t node = add(Kind::String);
        std::string& out = document_.text_;
        // All strings, member names included, lie end to end in one buffer without separators, so
        // a string is its offset and its decoded length. No escape decodes to more bytes than it
        // takes in the text, which keeps the buffer within the text's size and the offsets within
        // 32 bits.
        const size_t offset = out.size();
        ++position_;  // the opening quote
        while (position_ < text_.size()) {
            const char c = text_[position_++];
            if (c == '"') {
                document_.nodes_[node].payload = static_cast<uint32_t>(offset);
                document_.nodes_[node].count = static_cast<uint32_t>(out.size() - offset);
                return true;
            }
            // The cast matters where char is signed: bytes from 0x80 up would be negative and
            // count as control characters. They are copied unchanged instead.
            if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last byte leaves the loop and is reported as an unterminated
            // string.
            if (position_ >= text_.size()) break;
            switch (text_[position_++]) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    uint32_t code = 0;
                    if (!hex4(code)) return false;
                    // A surrogate pair is one character; a lone half reads
                    // as U+FFFD, as a writer of invalid UTF-8 would mean it.
                    if (code >= 0xD800 && code <= 0xDBFF && text_.substr(position_, 2) == "\\u") {
                        const size_t back = position_;
                        position_ += 2;
                        uint32_t low = 0;
                        if (!hex4(low)) return false;
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 +
                            // 0x200 = U+1F600.
                            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            position_ = back;
                            code = 0xFFFD;
                        }
                    } else if (code >= 0xD800 && code <= 0xDFFF) {
                        code = 0xFFFD;
                    }
                    appendUtf8(out, code);
                    break;
                }
                default: return fail("a bad escape");
            }
        }
        return fail("an unterminated string");
    }

    bool array(int depth) {
        // The node is added before its items so that they follow it directly; count and end are
        // known only at the close. [1,[2]] makes four nodes: the outer array with count 2 and end
        // 4, the 1, the inner array with count 1 and end 4, the 2.
        const uint32_t node = add(Kind::Array);
        ++position_;
        skipSpace();
        uint32_t count = 0;
        // The empty array is settled here, so inside the loop a value must follow each comma and
        // "[1,]" fails.
        if (position_ < text_.size() && text_[position_] == ']') {
            ++position_;
        } else {
            while (true) {
                skipSpace();
                if (!value(depth)) return false;
                ++count;
                skipSpace();
                if (position_ >= text_.size()) return fail("an unterminated array");
                const char c = text_[position_++];
                if (c == ']') break;
                if (c != ',') return fail("no ',' or ']' in an array");
            }
        }
        document_.nodes_[node].count = count;
        document_.nodes_[node].end = static_cast<uint32_t>(document_.nodes_.size());
        return true;
    }

    // A member is stored as its name's node followed by its value's nodes. A name takes exactly
    // one node, so its value is at the next index, which the lookups below depend on.
    // {"a":[1],"b":2} puts the names at nodes 1 and 4, with end 6. Repeated names are all kept and
    // counted.
    bool object(int depth) {
        const uint32_t node = add(Kind::Object);
        ++position_;
        skipSpace();
        uint32_t count = 0;
        if (position_ < text_.size() && text_[position_] == '}') {
            ++position_;
        } else {
            while (true) {
                skipSpace();
                // Checked here because string() steps over its first byte without looking at it.
                if (position_ >= text_.size() || text_[position_] != '"') return fail("no member name");
                if (!string()) return false;
                skipSpace();
                if (position_ >= text_.size() || text_[position_] != ':') return fail("no ':' after a name");
                ++position_;
                skipSpace();
                if (!value(depth)) return false;
                ++count;
                skipSpace();
                if (position_ >= text_.size()) return fail("an unterminated object");
                const char c = text_[position_++];
                if (c == '}') break;
                if (c != ',') return fail("no ',' or '}' in an object");
            }
        }
        document_.nodes_[node].count = count;
        document_.nodes_[node].end = static_cast<uint32_t>(document_.nodes_.size());
        return true;
    }

    std::string_view text_;
    Document& document_;
    // Held by reference, so the limits must outlive the parser; a default argument of
    // Document::parse lasts for the whole call, which is long enough.
    const Limits& limits_;
    size_t position_ = 0;
    const char* reason_ = "";
};

// Strings are copied out, so the text may go away afterwards. Values and string views taken before
// a new parse must not be used after it, because they refer to the old contents.
bool Document::parse(std::string_view text, std::string& error, const Limits& limits) {
    nodes_.clear();
    numbers_.clear();
    text_.clear();
    Parser parser(text, *this, limits);
    if (parser.run(error)) return true;
    nodes_ = {};
    numbers_ = {};
    text_ = {};
    return false;
}

// A missing value reads as Null here, and the accessors below test the kind before they touch
// document_, so lookups can be chained without a check at each step.
Kind Value::kind() const { return document_ ? document_->nodes_[node_].kind : Kind::Null; }

bool Value::boolean() const { return kind() == Kind::Bool && document_->nodes_[node_].boolean != 0; }

double Value::number() const {
    return kind() == Kind::Number ? document_->numbers_[document_->nodes_[node_].payload] : 0;
}

// The view points into the document's buffer and is not NUL-terminated; it lasts until the
// document is parsed again or destroyed.
std::string_view Value::text() const {
    if (kind() != Kind::String) return {};
    const Document::Node& node = document_->nodes_[node_];
    return std::string_view(document_->text_).substr(node.payload, node.count);
}

size_t Value::size() const {
    const Kind k = kind();
    return k == Kind::Array || k == Kind::Object ? document_->nodes_[node_].count : 0;
}

// A scalar fills one node, so its successor is simply the next one; a container jumps over its
// contents in a single step.
uint32_t Value::end() const {
    const Kind k = kind();
    return k == Kind::Array || k == Kind::Object ? document_->nodes_[node_].end : node_ + 1;
}

// Walks over index siblings from the first item, so calling it for each item in turn takes
// quadratic time; items() makes one pass.
Value Value::operator[](size_t index) const {
    if (kind() != Kind::Array || index >= size()) return {};
    Value item(document_, node_ + 1);
    for (size_t i = 0; i < index; ++i) item.node_ = item.end();
    return item;
}

// Scans to the last member without an early exit, because a later duplicate wins: {"a":1,"a":2}
// gives 2 for "a". Names are compared after their escapes are decoded.
Value Value::operator[](std::string_view key) const {
    Value found;
    if (kind() != Kind::Object) return found;
    uint32_t at = node_ + 1;
    for (size_t i = 0; i < size(); ++i) {
        const Value name(document_, at);
        const Value member(document_, at + 1);
        if (name.text() == key) found = member;
        at = member.end();
    }
    return found;
}

std::string_view Value::keyAt(size_t index) const {
    if (kind() != Kind::Object || index >= size()) return {};
    uint32_t at = node_ + 1;
    // at stands on a name; the end of the value behind it is the next name.
    for (size_t i = 0; i < index; ++i) at = Value(document_, at + 1).end();
    return Value(document_, at).text();
}

Value Value::valueAt(size_t index) const {
    // The bound matters: past the last member the nodes belong to whatever follows the object, or
    // do not exist.
    if (kind() != Kind::Object || index >= size()) return {};
    uint32_t at = node_ + 1;
    for (size_t i = 0; i < index; ++i) at = Value(document_, at + 1).end();
    return Value(document_, at + 1);
}

std::vector<Value> Value::items() const {
    std::vector<Value> out;
    if (kind() != Kind::Array) return out;
    out.reserve(size());
    uint32_t at = node_ + 1;
    for (size_t i = 0; i < size(); ++i) {
        out.push_back(Value(document_, at));
        // The end of the item just stored is where the next begins, so nested contents are never
        // walked.
        at = out.back().end();
    }
    return out;
}

// Repeated names all appear here, unlike in the lookup by key. The names are views into the
// document, so the result must not outlive it.
std::vector<std::pair<std::string_view, Value>> Value::members() const {
    std::vector<std::pair<std::string_view, Value>> out;
    if (kind() != Kind::Object) return out;
    out.reserve(size());
    uint32_t at = node_ + 1;
    for (size_t i = 0; i < size(); ++i) {
        const Value member(document_, at + 1);
        out.emplace_back(Value(document_, at).text(), member);
        at = member.end();
    }
    return out;
}

}  // namespace talvik::json
