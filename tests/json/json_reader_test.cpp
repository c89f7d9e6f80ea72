// The JSON reader of truth files, reports and the tests' data: the grammar,
// the limits, and memory in proportion to the text.
#include "json/json_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// What this program holds on its heap, and the most it held: the reader's
// memory is measured against the text it reads.
std::atomic<size_t> held{0};
std::atomic<size_t> peak{0};

}  // namespace

// Each block carries a 16-byte header that holds its requested size, so that the matching delete
// can subtract the same amount. Sixteen bytes rather than sizeof(size_t) keep the returned pointer
// as aligned as malloc's on platforms with 16-byte alignment. Only the requested size is counted,
// not the header.
void* operator new(size_t size) {
    void* block = std::malloc(size + 16);
    if (!block) throw std::bad_alloc();
    *static_cast<size_t*>(block) = size;
    const size_t now = held += size;
    size_t before = peak.load();
    // Raises the peak without losing a concurrent update: a failed exchange reloads `before`, and
    // the loop ends once the stored peak is at least `now`.
    while (now > before && !peak.compare_exchange_weak(before, now)) {
    }
    return static_cast<char*>(block) + 16;
}
void operator delete(void* block) noexcept {
    if (!block) return;
    // Steps back to the pointer malloc returned; freeing `block` itself would be undefined.
    void* start = static_cast<char*>(block) - 16;
    held -= *static_cast<size_t*>(start);
    std::free(start);
}
// The size argument can be dropped because the header already records it.
void operator delete(void* block, size_t) noexcept { operator delete(block); }

namespace talvik::json {
namespace {

TEST(JsonReader, ReadsEveryKindOfValue) {
    Document document;
    std::string error;
    ASSERT_TRUE(document.parse(
        R"( {"a": [1, -2.5e3, 0, true, false, null], "s": "q\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00",
            "o": {"deep": {"x": 7}}, "a": "last", "empty": [], "none": {}} )",
        error))
        << error;
    const Value root = document.root();
    ASSERT_TRUE(root.isObject());
    // Both members named "a" count, so the six are a, s, o, a, empty and none.
    EXPECT_EQ(root.size(), 6u);
    // A repeated name: the last one counts, as most readers take it.
    EXPECT_EQ(root["a"].text(), "last");
    // Access by position reaches the first "a", the array, which lookup by name passes over.
    const Value list = root.valueAt(0);
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0].number(), 1);
    EXPECT_EQ(list[1].number(), -2500);
    EXPECT_TRUE(list[3].boolean());
    EXPECT_TRUE(list[4].isBool());
    EXPECT_FALSE(list[4].boolean());
    EXPECT_TRUE(list[5].isNull());
    EXPECT_TRUE(list[5].exists());
    // An index past the end yields a value that does not exist, whereas the null at index 5 does
    // exist.
    EXPECT_FALSE(list[6].exists());
    EXPECT_EQ(root["s"].text(), "q\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(root["o"]["deep"]["x"].number(), 7);
    // A lookup in a missing member gives another missing value, so chains need no check at each
    // step.
    EXPECT_FALSE(root["o"]["nothing"]["x"].exists());
    EXPECT_EQ(root["empty"].size(), 0u);
    EXPECT_TRUE(root["none"].isObject());
    EXPECT_EQ(root.keyAt(5), "none");
    EXPECT_EQ(root.members().size(), 6u);
    EXPECT_EQ(list.items().size(), 6u);
    // A lone surrogate half is U+FFFD, not a byte sequence that is not UTF-8.
    ASSERT_TRUE(document.parse(R"(["\ud800x", "\udc00", "\ud800\u0041"])", error)) << error;
    EXPECT_EQ(document.root()[0].text(), "\xef\xbf\xbdx");
    EXPECT_EQ(document.root()[1].text(), "\xef\xbf\xbd");
    EXPECT_EQ(document.root()[2].text(), "\xef\xbf\xbd" "A");
    // Numbers are the doubles strtod gives.
    ASSERT_TRUE(document.parse("[0.1, 1e-320, 123456789012345678901234567890]", error)) << error;
    EXPECT_EQ(document.root()[0].number(), 0.1);
    // A subnormal double is accepted, while 1e999 in the next test is refused as out of range.
    EXPECT_EQ(document.root()[1].number(), 1e-320);
    EXPECT_EQ(document.root()[2].number(), 123456789012345678901234567890.0);
}

TEST(JsonReader, RefusesWhatIsNotJson) {
    const struct {
        const char* text;
        const char* reason;
    } bad[] = {
        {"", "unexpected end"},
        {"  ", "unexpected end"},
        {"[1,]", "not a value"},
        {"[1 2]", "no ','"},
        {"{\"a\" 1}", "no ':'"},
        {"{1: 2}", "no member name"},
        {"{\"a\": 1,}", "no member name"},
        {"+1", "not a value"},
        {"01", "text after"},
        {"1.", "decimal point"},
        {".5", "not a value"},
        {"1e", "exponent"},
        {"1e999", "out of range"},
        {"-", "not a value"},
        {"NaN", "not a value"},
        {"tru", "not a value"},
        {"\"abc", "unterminated string"},
        {"\"a\tb\"", "control character"},
        {"\"\\x\"", "bad escape"},
        {"\"\\u12zz\"", "bad \\u escape"},
        {"\"\\u12", "short \\u escape"},
        {"[", "unexpected end"},
        {"[1", "unterminated array"},
        {"{\"a\": 1", "unterminated object"},
        {"{} {}", "text after"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        Document document;
        std::string error;
        EXPECT_FALSE(document.parse(c.text, error));
        // The reason need only occur within the message. For "01" it is "text after", since the
        // number ends at the leading zero and the 1 is left over.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find("byte"), std::string::npos) << error;
        // A failed parse leaves no partial tree behind.
        EXPECT_FALSE(document.root().exists());
    }
}

TEST(JsonReader, HoldsToItsDepthAndSizeLimits) {
    Limits limits;
    limits.maxDepth = 8;
    limits.maxBytes = 64;
    Document document;
    std::string error;
    EXPECT_TRUE(document.parse("[[[[[[[[1]]]]]]]]", error, limits)) << error;
    // Nine arrays are one more than maxDepth; the eight above are exactly at the limit.
    EXPECT_FALSE(document.parse("[[[[[[[[[1]]]]]]]]]", error, limits));
    EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
    // 65 spaces and a digit make 66 bytes, so leading whitespace counts toward maxBytes.
    EXPECT_FALSE(document.parse(std::string(65, ' ') + "1", error, limits));
    EXPECT_NE(error.find("larger than 64 bytes"), std::string::npos) << error;

    // The default depth stops a text that would exhaust the stack.
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    EXPECT_FALSE(document.parse(deep, error));
    EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
}

TEST(JsonReader, MemoryIsInProportionToTheText) {
    // The densest texts for the reader: one-digit numbers, empty strings,
    // empty arrays, members with one-letter names.
    const auto repeated = [](const std::string& open, const std::string& item, const std::string& close) {
        std::string text = open;
        for (int i = 0; i < 200000; ++i) text += (i ? "," : "") + item;
        return text + close;
    };
    const std::string texts[] = {
        repeated("[", "0", "]"),
        repeated("[", "\"\"", "]"),
        repeated("[", "[]", "]"),
        repeated("[", "{\"a\":1}", "]"),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 12));
        const size_t before = held.load();
        // The peak restarts at the current level, so neither the text itself nor an earlier,
        // larger case counts against this one.
        peak = before;
        {
            Document document;
            std::string error;
            ASSERT_TRUE(document.parse(text, error)) << error;
            EXPECT_EQ(document.root().size(), 200000u);
        }
        const size_t used = peak.load() - before;
        // The peak outlives the document, so this covers temporary buffers used while parsing as
        // well. For the zeros, 400001 bytes of text allow 9600024 bytes, about 48 for each
        // element.
        EXPECT_LE(used, 24 * text.size()) << used << " bytes for a text of " << text.size();
    }
}

}  // namespace
}  // namespace talvik::json
