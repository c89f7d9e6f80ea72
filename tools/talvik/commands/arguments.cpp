/*
 * Turns option text into numbers, and accepts a text only if all of it is used and the value is in
 * range. Failure comes back as an empty optional, which leaves the wording of the error to the
 * caller. Sizes are built on the integer parser, while number lists go through strtod.
 */
#include "commands/arguments.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace talvik::cli {

std::optional<int> parseInt(std::string_view text, int low, int high) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // A minus sign is accepted but a leading plus or space is not; overflow sets ec.
    if (text.empty() || result.ec != std::errc() || result.ptr != end || value < low ||
        value > high) {
        return std::nullopt;
    }
    return value;
}

std::optional<uint32_t> parseUint32(std::string_view text) {
    uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::pair<int, int>> parseSize(std::string_view text, int low, int high) {
    // Splits at the first x, so "640x480x2" leaves "480x2" as the height, which parseInt refuses.
    const size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) {
        return std::nullopt;
    }
    const auto w = parseInt(text.substr(0, x), low, high);
    const auto h = parseInt(text.substr(x + 1), low, high);
    if (!w || !h) {
        return std::nullopt;
    }
    return std::make_pair(*w, *h);
}

std::optional<std::vector<double>> parseNumberList(std::string_view text, size_t count) {
    std::vector<double> values;
    size_t start = 0;
    // The <= gives an empty text or a trailing comma one more pass, whose empty item is then
    // refused: "1,2," fails.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            comma = text.size();
        }
        const std::string item(text.substr(start, comma - start));
        // strtod accepts what a person types (1e3, +2, .5) and reads the
        // exact double of each decimal.
        char* end = nullptr;
        const double value = item.empty() ? 0 : std::strtod(item.c_str(), &end);
        // The finite test refuses "inf", "nan" and overflow such as 1e999.
        if (item.empty() || end != item.c_str() + item.size() || !std::isfinite(value)) {
            return std::nullopt;
        }
        values.push_back(value);
        start = comma + 1;
        if (comma == text.size()) {
            break;
        }
    }
    if (values.size() != count) {
        return std::nullopt;
    }
    return values;
}

}  // namespace talvik::cli
