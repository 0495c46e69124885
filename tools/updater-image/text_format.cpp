/*
 * Turns command-line text into numbers and bytes, and formats bytes and numbers as text. The two
 * number parsers share one digit loop that checks the range as it goes. Malformed input gives an
 * empty optional, never a partial value. The two escaping functions share a helper that appends to
 * the caller's string, and no state is kept between calls.
 */
#include "tools/updater-image/text_format.h"

#include <cstdio>

namespace updater_image {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::uint64_t> parseDigits(std::string_view digits, unsigned base, std::uint64_t max) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    const int d = hexDigit(c);
    if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
    // Tested before the multiplication, so the next step can neither overflow nor pass max, given
    // a max of at least base - 1. With base 10 and max 255, a value of 25 accepts the digit 5, as
    // 250 / 10 is 25, but refuses 6, as 249 / 10 is 24.
    if (value > (max - static_cast<unsigned>(d)) / base) return std::nullopt;
    value = value * base + static_cast<unsigned>(d);
  }
  return value;
}

void appendEscaped(std::string& out, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) {
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else {
      // Four characters and the terminator: byte 0x0A becomes \x0a.
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", b);
      out += buf;
    }
  }
}

}  // namespace

std::optional<std::uint64_t> parseNumber(std::string_view text, std::uint64_t max) {
  // The prefix is tested first, so "0x1Fh" is refused because its h is not a digit.
  if (text.starts_with("0x") || text.starts_with("0X")) return parseDigits(text.substr(2), 16, max);
  if (text.ends_with('h') || text.ends_with('H')) return parseDigits(text.substr(0, text.size() - 1), 16, max);
  return parseDigits(text, 10, max);
}

std::optional<std::uint8_t> parseHexByte(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  // Prefix and suffix are stripped independently, so "0x1Fh" passes here, and a bare "10" means
  // 16.
  if (text.ends_with('h') || text.ends_with('H')) text.remove_suffix(1);
  const auto value = parseDigits(text, 16, 0xFF);
  if (!value) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

std::optional<std::vector<std::uint8_t>> parseHexBytes(std::string_view text) {
  // The even length is what keeps text[i + 1] in range below.
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hexDigit(text[i]);
    const int lo = hexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

std::string escaped(std::span<const std::uint8_t> bytes) {
  std::string out;
  appendEscaped(out, bytes);
  return out;
}

// Appended in place: the quotes go around the text without copying it into a second string.
std::string quoted(std::span<const std::uint8_t> bytes) {
  std::string out(1, '"');
  appendEscaped(out, bytes);
  out += '"';
  return out;
}

std::string hexBytes(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", b);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

std::string hexValue(std::uint64_t value, int minDigits) {
  char buf[32];
  // Pads with zeros on the left: 1Fh with minDigits 4 gives "001Fh".
  std::snprintf(buf, sizeof buf, "%0*llXh", minDigits, static_cast<unsigned long long>(value));
  return buf;
}

}  // namespace updater_image
