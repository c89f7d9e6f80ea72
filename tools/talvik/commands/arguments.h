// Reading a command line: options with and without values, positional
// arguments, and the numbers, sizes and corner lists the commands take.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvik::cli {

// A command line the command cannot run: reported with the command's usage
// and exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ArgumentReader {
public:
    explicit ArgumentReader(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

    bool done() const { return index_ >= arguments_.size(); }
    // Takes the current argument when it is one of the flags.
    bool flag(std::initializer_list<std::string_view> names);
    // Takes the current argument and its value when it is one of the
    // options: "-o DIR", "-oDIR" for a one-letter option, "--out DIR" and
    // "--out=DIR" for a long one. A missing value is a UsageError.
    bool option(std::initializer_list<std::string_view> names, std::string& value);
    // Takes the current argument as a positional one; anything else that
    // starts with '-' (except "-" itself and what follows "--") is an
    // unknown option.
    std::string positional();

private:
    std::vector<std::string> arguments_;
    size_t index_ = 0;
    bool onlyPositional_ = false;
};

// A decimal integer in [low, high], the whole text.
std::optional<int> parseInt(std::string_view text, int low, int high);
// An unsigned 32-bit decimal number, the whole text.
std::optional<uint32_t> parseUint32(std::string_view text);
// "WxH" with both in [low, high].
std::optional<std::pair<int, int>> parseSize(std::string_view text, int low, int high);
// count finite decimal numbers separated by commas.
std::optional<std::vector<double>> parseNumberList(std::string_view text, size_t count);

}  // namespace talvik::cli
