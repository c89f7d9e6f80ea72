#include "commands/arguments.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace talvik::cli {

bool ArgumentReader::flag(std::initializer_list<std::string_view> names) {
    if (done() || onlyPositional_) {
        return false;
    }
    for (std::string_view name : names) {
        if (arguments_[index_] == name) {
            ++index_;
            return true;
        }
    }
    return false;
}

bool ArgumentReader::option(std::initializer_list<std::string_view> names, std::string& value) {
    if (done() || onlyPositional_) {
        return false;
    }
    const std::string& argument = arguments_[index_];
    for (std::string_view name : names) {
        if (argument == name) {
            if (index_ + 1 >= arguments_.size()) {
                throw UsageError("option " + std::string(name) + " needs a value");
            }
            value = arguments_[index_ + 1];
            index_ += 2;
            return true;
        }
        const bool longName = name.size() > 2 && name.substr(0, 2) == "--";
        if (longName && argument.size() > name.size() + 1 &&
            std::string_view(argument).substr(0, name.size()) == name &&
            argument[name.size()] == '=') {
            value = argument.substr(name.size() + 1);
            ++index_;
            return true;
        }
        if (!longName && name.size() == 2 && argument.size() > 2 &&
            std::string_view(argument).substr(0, 2) == name) {
            value = argument.substr(2);
            ++index_;
            return true;
        }
    }
    return false;
}

std::string ArgumentReader::positional() {
    std::string argument = arguments_[index_++];
    if (!onlyPositional_ && argument == "--") {
        onlyPositional_ = true;
        return done() ? std::string() : positional();
    }
    if (!onlyPositional_ && argument.size() > 1 && argument[0] == '-') {
        throw UsageError("unknown option " + argument);
    }
    return argument;
}

std::optional<int> parseInt(std::string_view text, int low, int high) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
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
