#pragma once
// Fixed-length drive texts (identification fields, revisions, list entries, result lines) are plain
// bytes with bounded-string rules; the screens take UTF-8. Bytes above 7Fh come from the drive and are
// shown as the Western code page would show them (each byte its own character).
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace run {

// The text of a fixed field: up to its first zero byte, at most `length` bytes.
inline std::string fieldText(const char* field, std::size_t length) {
  std::string out;
  for (std::size_t i = 0; i < length && field[i] != '\0'; ++i) {
    const auto byte = static_cast<unsigned char>(field[i]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
    } else {
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

// A bounded copy of at most n characters into dst: stops at a zero byte of the source and pads the
// rest of the n places with zero bytes.
inline void boundedCopy(char* dst, const char* src, std::size_t n) {
  std::size_t i = 0;
  for (; i < n && src[i] != '\0'; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = '\0';
}

// A 4-character revision or version as a zero-ended source for the bounded copies: a copy then stops
// at its end as well as at a zero byte inside it.
template <typename Char>
std::array<char, 5> zeroEnded(const std::array<Char, 4>& text) {
  std::array<char, 5> out{};
  for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<char>(text[i]);
  return out;
}

// A bounded comparison over at most n characters: unsigned bytes, stopping at the first difference or
// at a zero byte in both. Negative, zero or positive like the standard one.
inline int boundedCompare(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

// A catalogue row as a zero-padded field of N - 1 significant places (the last place stays zero).
template <std::size_t N>
void rowField(std::string_view row, char (&out)[N]) {
  std::size_t i = 0;
  for (; i + 1 < N && i < row.size() && row[i] != '\0'; ++i) out[i] = row[i];
  for (; i < N; ++i) out[i] = '\0';
}

}  // namespace run
