#pragma once
// Number parsing and byte formatting for the command line.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace updater_image {

// "0x1F", "1Fh" or "31". Nothing when malformed or above `max`.
std::optional<std::uint64_t> parseNumber(std::string_view text, std::uint64_t max);
// Hexadecimal only: "ff", "0xff", "ffh".
std::optional<std::uint8_t> parseHexByte(std::string_view text);
// Pairs of hex digits, e.g. "4b4f4c"; nothing when odd or malformed.
std::optional<std::vector<std::uint8_t>> parseHexBytes(std::string_view text);

// Printable ASCII as is, a quote or backslash escaped, every other byte as \xHH.
std::string escaped(std::span<const std::uint8_t> bytes);
// The escaped bytes in double quotes, so that trailing spaces show.
std::string quoted(std::span<const std::uint8_t> bytes);
// "32 4B 51 39"
std::string hexBytes(std::span<const std::uint8_t> bytes);
// "3FC0000h"
std::string hexValue(std::uint64_t value, int minDigits = 0);

}  // namespace updater_image
