// Icon 128: the artwork compiled in from res/icon.
#include <cstddef>

#include "res/layouts.h"

namespace res {
namespace embedded {
extern const unsigned char kIconSvg[];
extern const std::size_t kIconSvgSize;
}  // namespace embedded

std::span<const std::uint8_t> iconSvg() { return {embedded::kIconSvg, embedded::kIconSvgSize}; }

}  // namespace res
