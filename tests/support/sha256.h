#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace talvik::test {

// Lower-case hex SHA-256 of a byte block.
std::string sha256Hex(const void* data, size_t size);

}  // namespace talvik::test
