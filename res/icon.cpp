// Icon 128: the bytes compiled in from res/icon.
#include <cstddef>

#include "res/layouts.h"

namespace res {
namespace embedded {
extern const unsigned char kIconSvg[];
extern const std::size_t kIconSvgSize;
extern const unsigned char kIconPng16[];
extern const std::size_t kIconPng16Size;
extern const unsigned char kIconPng32[];
extern const std::size_t kIconPng32Size;
}  // namespace embedded

std::span<const std::uint8_t> iconSvg() { return {embedded::kIconSvg, embedded::kIconSvgSize}; }

std::span<const std::uint8_t> iconPng(int size) {
  if (size == 16) return {embedded::kIconPng16, embedded::kIconPng16Size};
  return {embedded::kIconPng32, embedded::kIconPng32Size};
}

}  // namespace res
