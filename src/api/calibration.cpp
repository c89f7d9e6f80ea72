// The calibration of the C++ interface: its file, the measures it may name,
// and the score it gives.
//
// The file is read here rather than by the tools because a host of the C++
// interface loads it too. The reader takes the small subset of JSON a
// calibration needs, with a depth and a size limit, and ignores members it
// does not know, so that the file can carry the fit's figures beside the
// model.
#include <talvik/talvik.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>

namespace talvik {
namespace {

// 1,048,576 bytes. The message in parse spells the limit out as 1 MB, so the two change together.
constexpr size_t kMaxCalibrationBytes = 1 << 20;
// The outermost value has depth 0, so a value at depth 16 is still read and one at 17 is refused.
// This bounds the recursion of Reader::value, which the size limit alone would let run to very
// many nested lists.
constexpr int kMaxDepth = 16;
// Also written out as 64 in the message of parse.
constexpr size_t kMaxTerms = 64;

// One parsed JSON value. `kind` says which of the other members holds the content; the rest keep
// their defaults, so check it before reading `number`, `text` or `items`.
struct Value {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool flag = false;
    double number = 0;
    std::string text;
    std::vector<Value> items;
    // An object's members as parallel lists: a vector of an incomplete
    // element type is allowed, a pair holding one is not.
    std::vector<std::string> keys;
    // Always as long as `keys`: the member named keys[i] has the value values[i].
    std::vector<Value> values;

    // The first of several members with the same name wins. The pointer leads into `values` and
    // holds only while this object is neither changed nor destroyed.
    const Value* find(const std::string& key) const {
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key) return &values[i];
        }
        return nullptr;
    }
};

// A recursive-descent reader over one text. The methods share the cursor `at_`, and each one that
// succeeds leaves it just past what it read. A false return goes straight up to document(), which
// hands out the message. The text is held by reference and must outlive the reader.
class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}

    bool document(Value& out, std::string& error) {
        if (!value(out, 0)) {
            error = error_.empty() ? "not JSON" : error_;
            return false;
        }
        skipSpace();
        // One value must fill the whole text: "{} x" stops here, with the cursor on the x.
        if (at_ != text_.size()) {
            error = "text after the JSON object";
            return false;
        }
        return true;
    }

private:
    bool fail(const char* why) {
        // The first message is kept, since it is the one set closest to the fault. Returning false
        // lets callers write `return fail(...)`.
        if (error_.empty()) error_ = why;
        return false;
    }
    void skipSpace() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }
    bool literal(const char* word) {
        const std::string_view w(word);
        // compare() cuts its range at the end of the text, so a text ending in "tru" is simply
        // unequal to "true". It needs at_ to be within the text, which value() has checked.
        if (text_.compare(at_, w.size(), w) != 0) return fail("not JSON");
        at_ += w.size();
        return true;
    }
    // The caller has already seen the quote under the cursor. The characters are appended to
    // `out`, so it must come in empty.
    bool string(std::string& out) {
        ++at_;  // the opening quote
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            // Without the cast, bytes of 0x80 and above would be negative where char is signed,
            // and UTF-8 text would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character leaves the loop and is reported as a string
            // without its closing quote.
            if (at_ >= text_.size()) break;
            const char e = text_[at_++];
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
                    // The names a calibration uses are ASCII; other code
                    // points are kept as a placeholder, never as bytes that
                    // could pass for an ASCII name.
                    if (at_ + 4 > text_.size()) return fail("a broken \\u escape");
                    unsigned code = 0;
                    const auto r = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
                    // from_chars stops at the first character that is no hex digit, so all four
                    // must have been used: "00g1" stops after two and is refused. "0041" gives 65,
                    // an 'A', while "00e9" gives 233 and becomes '?'.
                    if (r.ptr != text_.data() + at_ + 4) return fail("a broken \\u escape");
                    at_ += 4;
                    out += code < 0x80 ? static_cast<char>(code) : '?';
                    break;
                }
                default: return fail("an unknown escape in a string");
            }
        }
        return fail("a string without its closing quote");
    }
    bool number(double& out) {
        const size_t start = at_;
        // Takes the longest run of characters a number could contain and leaves the grammar to
        // from_chars, which does not depend on the locale. The run "1-2" is refused because
        // from_chars stops before the minus sign, and an empty run is refused as well.
        while (at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) || text_[at_] == '-' ||
                                      text_[at_] == '+' || text_[at_] == '.' || text_[at_] == 'e' ||
                                      text_[at_] == 'E')) {
            ++at_;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        const auto r = std::from_chars(first, last, out);
        if (r.ec != std::errc() || r.ptr != last || !std::isfinite(out)) return fail("a broken number");
        return true;
    }
    // The items of an object or a list, from its opening mark to `close`:
    // none, or items read by `item` with a comma between each two.
    template <typename Item>
    bool sequence(char close, const char* unclosed, Item item) {
        ++at_;  // the opening mark
        skipSpace();
        if (at_ < text_.size() && text_[at_] == close) {
            ++at_;
            return true;
        }
        while (true) {
            // `item` sets its own message through fail(). After a comma an item has to follow, so
            // "[1,]" fails when value() meets the bracket.
            if (!item()) return false;
            skipSpace();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == close) {
                ++at_;
                return true;
            }
            return fail(unclosed);
        }
    }
    // Chooses the kind by the first character after white space and calls itself for members and
    // items, one level deeper. `out` must be a fresh Value, because the branches append to its
    // lists and text.
    bool value(Value& out, int depth) {
        if (depth > kMaxDepth) return fail("nested too deep");
        skipSpace();
        if (at_ >= text_.size()) return fail("the text ends early");
        const char c = text_[at_];
        if (c == '{') {
            out.kind = Value::Kind::Object;
            return sequence('}', "an object without its closing brace", [&] {
                skipSpace();
                if (at_ >= text_.size() || text_[at_] != '"') return fail("an object member without a name");
                std::string key;
                if (!string(key)) return false;
                skipSpace();
                if (at_ >= text_.size() || text_[at_] != ':') return fail("a member without ':'");
                ++at_;
                Value member;
                if (!value(member, depth + 1)) return false;
                // Name and value are added together, and only once the value has been read, which
                // keeps the two lists the same length.
                out.keys.push_back(std::move(key));
                out.values.push_back(std::move(member));
                return true;
            });
        }
        if (c == '[') {
            out.kind = Value::Kind::Array;
            return sequence(']', "a list without its closing bracket", [&] {
                Value item;
                if (!value(item, depth + 1)) return false;
                out.items.push_back(std::move(item));
                return true;
            });
        }
        if (c == '"') {
            out.kind = Value::Kind::String;
            return string(out.text);
        }
        if (c == 't' || c == 'f') {
            out.kind = Value::Kind::Bool;
            out.flag = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            out.kind = Value::Kind::Null;
            return literal("null");
        }
        // Whatever starts none of the other kinds ends up here, so a stray letter is reported as a
        // broken number.
        out.kind = Value::Kind::Number;
        return number(out.number);
    }

    const std::string& text_;
    size_t at_ = 0;
    std::string error_;
};

// A missing member and one of another kind give the same message, and `out` is then left as it
// was.
bool numberMember(const Value& object, const char* key, double& out, std::string& error) {
    const Value* v = object.find(key);
    if (v == nullptr || v->kind != Value::Kind::Number) {
        error = std::string("\"") + key + "\" must be a number";
        return false;
    }
    out = v->number;
    return true;
}

using Getter = double (*)(const QualityMeasures&);

// One table for the names, their order and how each is read, made from the
// list QualityMeasures itself is made from; a flag reads as 1 or 0.
const std::vector<std::pair<std::string, Getter>>& measureTable() {
    // Built on the first call, which the language makes safe across threads, and unchanged
    // afterwards, so the returned reference stays good.
    static const std::vector<std::pair<std::string, Getter>> table = [] {
        std::vector<std::pair<std::string, Getter>> entries = {
#define TALVIK_MEASURE_ENTRY(type, member, name) \
    {#member, [](const QualityMeasures& m) { return static_cast<double>(m.member); }},
            TALVIK_QUALITY_MEASURES(TALVIK_MEASURE_ENTRY)
#undef TALVIK_MEASURE_ENTRY
        };
        // The direction of a tilt tells nothing of the answer: its size is taken.
        for (auto& [name, get] : entries) {
            // `get` refers to the entry in the table, so the assignment replaces its getter: a
            // tilt of -12 is read as 12.
            if (name == "fingerTilt") get = [](const QualityMeasures& m) { return std::fabs(m.fingerTilt); };
        }
        return entries;
    }();
    return table;
}

}  // namespace

const std::vector<std::string>& calibrationMeasureNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& entry : measureTable()) out.push_back(entry.first);
        // The score is a member of Quality, not of QualityMeasures, so it is missing from the
        // table. calibrationMeasure handles the same name separately, and the two must stay in
        // step.
        out.push_back("score");
        return out;
    }();
    return names;
}

// Reads one measure by its name; for an unknown name it returns false and leaves `value` alone.
bool calibrationMeasure(const Quality& quality, const std::string& name, double& value) {
    if (name == "score") {
        value = quality.score;
        return true;
    }
    for (const auto& [known, get] : measureTable()) {
        if (known == name) {
            value = get(quality.measures);
            return true;
        }
    }
    return false;
}

// Everything is read into a local calibration that is moved to `out` only at the end, so a refused
// text leaves the caller's calibration as it was.
bool Calibration::parse(const std::string& text, Calibration& out, std::string& error) {
    if (text.size() > kMaxCalibrationBytes) {
        error = "larger than a calibration file can be (1 MB)";
        return false;
    }
    Value root;
    if (!Reader(text).document(root, error)) return false;
    if (root.kind != Value::Kind::Object) {
        error = "a calibration file holds one JSON object";
        return false;
    }
    Calibration c;
    double threshold = 0;
    if (!numberMember(root, "intercept", c.intercept, error) ||
        !numberMember(root, "reviewBelow", threshold, error)) {
        return false;
    }
    // Scores run from 0 to 100, so 0 sends none to review by score and 101 sends every one. The
    // range is checked before the cast below, because converting a double that does not fit an int
    // is undefined.
    if (threshold < 0 || threshold > 101 || threshold != std::floor(threshold)) {
        error = "\"reviewBelow\" must be a whole number from 0 to 101";
        return false;
    }
    c.reviewBelow = static_cast<int>(threshold);
    const Value* terms = root.find("terms");
    // The list must be present but may be empty; the chance then comes from the intercept alone.
    if (terms == nullptr || terms->kind != Value::Kind::Array || terms->items.size() > kMaxTerms) {
        error = "\"terms\" must be a list of at most 64 terms";
        return false;
    }
    const std::vector<std::string>& names = calibrationMeasureNames();
    for (const Value& item : terms->items) {
        const Value* measure = item.kind == Value::Kind::Object ? item.find("measure") : nullptr;
        if (measure == nullptr || measure->kind != Value::Kind::String) {
            error = "a term must be an object with a \"measure\" name";
            return false;
        }
        // Refusing unknown names here means that chanceRight finds every measure of a parsed
        // calibration.
        if (std::find(names.begin(), names.end(), measure->text) == names.end()) {
            error = "unknown measure \"" + measure->text + "\"";
            return false;
        }
        Term term;
        term.measure = measure->text;
        if (!numberMember(item, "centre", term.centre, error) || !numberMember(item, "scale", term.scale, error) ||
            !numberMember(item, "weight", term.weight, error)) {
            return false;
        }
        // chanceRight divides by the scale, so zero is refused along with negative values.
        if (!(term.scale > 0)) {
            error = "the scale of \"" + term.measure + "\" must be above 0";
            return false;
        }
        c.terms.push_back(std::move(term));
    }
    out = std::move(c);
    return true;
}

bool Calibration::readFile(const std::string& path, Calibration& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot read the file";
        return false;
    }
    std::string text;
    char block[65536];
    // The last read usually comes up short and fails, but gcount() still tells what arrived. A
    // file of 70,000 bytes gives 65,536, then 4,464 from the failed read, then 0, which ends the
    // loop.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        text.append(block, static_cast<size_t>(in.gcount()));
        // Stops soon after the limit is passed, so a huge file is not loaded whole; parse then
        // refuses the text for its size.
        if (text.size() > kMaxCalibrationBytes) break;
    }
    // Reaching the end sets only the eof and fail bits; the bad bit marks a real read error.
    if (in.bad()) {
        error = path + ": cannot read the file";
        return false;
    }
    if (!parse(text, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// A logistic model: the intercept plus each measure's distance from its centre, in units of its
// scale, times its weight. With intercept 0.5 and one term of centre 10, scale 4 and weight 2, a
// value of 12 gives 0.5 + 2 * 0.5 = 1.5, a chance of about 0.82.
double Calibration::chanceRight(const Quality& uncalibrated) const {
    double logit = intercept;
    for (const Term& term : terms) {
        double value = 0;
        if (!calibrationMeasure(uncalibrated, term.measure, value)) continue;
        logit += term.weight * ((value - term.centre) / term.scale);
    }
    // A measure that is not a number (a degenerate rectangle) or terms that
    // cancel to one say nothing for the answer: no trust.
    if (std::isnan(logit)) return 0;
    // Extreme sums are harmless: the chance goes to 1 for a large positive logit and to 0 for a
    // large negative one, infinities included.
    return 1.0 / (1.0 + std::exp(-logit));
}

// Replaces the score and the review flag of a result that has a hand; other results stay
// unchanged. With a "score" term, a second call would take the calibrated score as its input, so
// apply it once per result.
void Calibration::apply(Result& result) const {
    if (!result.ok() || !result.handFound) return;
    Quality& quality = result.quality;
    // chanceRight reads the old score before the assignment replaces it. A chance of 0.8176
    // becomes 82.
    quality.score = static_cast<int>(std::lround(100.0 * chanceRight(quality)));
    bool serious = false;
    for (const QualityReason& reason : quality.reasons) serious = serious || reason.serious;
    // A serious reason asks for review whatever the score. Otherwise the comparison is strict: a
    // score of 82 passes a threshold of 82 and goes to review at 83.
    quality.review = serious || quality.score < reviewBelow;
}

}  // namespace talvik
