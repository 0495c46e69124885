#include "platform/stderr_text.h"

namespace platform {

char32_t nextCodePoint(std::string_view s, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  int length = 0;
  char32_t cp = 0;
  char32_t least = 0;
  if (b0 < 0x80) {
    ++pos;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1Fu, least = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0Fu, least = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07u, least = 0x10000;
  } else {
    ++pos;
    return kNotUtf8;
  }
  if (pos + static_cast<std::size_t>(length) > s.size()) {
    ++pos;
    return kNotUtf8;
  }
  for (int i = 1; i < length; ++i) {
    const unsigned char b = byte(pos + static_cast<std::size_t>(i));
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return kNotUtf8;
    }
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // Over-long forms, surrogates and values past Unicode are not characters.
  if (cp < least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
    ++pos;
    return kNotUtf8;
  }
  pos += static_cast<std::size_t>(length);
  return cp;
}

std::string stderrText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t cp = nextCodePoint(text, pos);
    if (cp == kNotUtf8 || isControl(cp))
      out += '?';
    else
      out.append(text.substr(start, pos - start));
  }
  return out;
}

}  // namespace platform
