// The truth-file reader on fuzzed bytes: the JSON reader under it, then the
// truth file's members. What must hold: a bad text is a refusal with a
// reason, never a crash; a document read holds no more values than its text
// has bytes, every one reachable; a truth file read says a hand and at most
// five codes from 1 to 10. The fuzzer's malloc and RSS limits hold the
// reader to memory in proportion to its input.
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "fuzz_targets.h"
#include "json/json_reader.h"
#include "synth/truth_file.h"

namespace talvik::fuzz {

namespace {

size_t countValues(const json::Value& value, int depth) {
    require(depth <= json::Limits{}.maxDepth + 1, "the depth within the limit");
    size_t count = 1;
    if (value.isArray()) {
        for (const json::Value& item : value.items()) count += countValues(item, depth + 1);
    } else if (value.isObject()) {
        for (const auto& [key, member] : value.members()) {
            require(member.exists(), "every member has a value");
            require(value[key].exists(), "every member is found by its name");
            count += countValues(member, depth + 1);
        }
    }
    return count;
}

}  // namespace

int truthReaderTarget(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    json::Document document;
    std::string error;
    if (document.parse(text, error)) {
        require(countValues(document.root(), 1) <= size, "no more values than bytes");
    } else {
        require(!error.empty() && !document.root().exists(), "a refusal names its reason");
    }
    synth::SynthTruth truth;
    if (!synth::parseTruth(text, truth, error)) {
        require(!error.empty(), "a refusal names its reason");
        return 0;
    }
    require(truth.fingerCodes.size() <= 5, "at most five finger codes");
    for (const int code : truth.fingerCodes) require(code >= 1 && code <= 10, "codes from 1 to 10");
    return 0;
}

}  // namespace talvik::fuzz
