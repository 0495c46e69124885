#pragma once
// The SHA-256 digest of an image as the record keeps it: 64 lower-case hex digits.
#include <cstdint>
#include <span>
#include <string>

namespace record {

std::string sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace record
