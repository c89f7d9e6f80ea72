// The values of options: numbers, sizes and corner lists, and the usage
// error a command line it cannot run ends in.
#pragma once

#include <cstdint>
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

// A decimal integer in [low, high], the whole text.
std::optional<int> parseInt(std::string_view text, int low, int high);
// An unsigned 32-bit decimal number, the whole text.
std::optional<uint32_t> parseUint32(std::string_view text);
// "WxH" with both in [low, high].
std::optional<std::pair<int, int>> parseSize(std::string_view text, int low, int high);
// count finite decimal numbers separated by commas.
std::optional<std::vector<double>> parseNumberList(std::string_view text, size_t count);

}  // namespace talvik::cli
