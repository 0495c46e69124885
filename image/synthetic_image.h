#pragma once
// Synthetic firmware images for tests, rehearsals and the updater-image tool: a deterministic fill,
// then the identification block, the version and the parameter bytes, then the mark of a synthetic
// image (kSyntheticMark at kOffsetSyntheticMark), then arbitrary patches.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/firmware_image.h"

namespace image {

// Where the built-in catalogue expects the identification block.
inline constexpr std::uint32_t kOffsetVendor = 0x2FE09;   // 196105, 8 bytes
inline constexpr std::uint32_t kOffsetProduct = 0x2FE11;  // 196113, 16 bytes

struct ImagePatch {
  std::size_t offset;
  std::vector<std::uint8_t> bytes;
};

struct ImageSpec {
  std::size_t size = kSize256K;
  std::string vendor = "KOLVAR";  // padded with spaces to 8 bytes (longer is cut); may hold zero bytes
  std::string product = "KV730";  // padded with spaces to 16 bytes
  std::string version = "2KQ9";   // first 4 bytes; a shorter text is padded with zero bytes
  std::uint8_t p0 = 0;
  std::uint8_t p1 = 0;
  std::optional<std::uint8_t> p2;   // default: 'V' for a 524288-byte image, 'A' otherwise
  std::uint32_t seed = 1;           // fill pattern, the same for the same seed
  std::optional<std::uint8_t> fill; // every byte this value instead of the pattern
  std::uint32_t vendorOffset = kOffsetVendor;
  std::uint32_t productOffset = kOffsetProduct;
  std::vector<ImagePatch> patches;  // applied last, in order
  bool mark = true;                 // the mark of a synthetic image (kSyntheticMark)
};

// The image bytes. Fields, the mark and patches that reach past `size` are cut at the end of the image.
// The mark comes after the fields (a field moved onto it loses those bytes) and before the patches, so
// that only a deliberate patch takes it away.
std::vector<std::uint8_t> buildImage(const ImageSpec& recipe);

// Reads C-like escapes: \xHH (two hex digits), \\, \r, \n, \t and \0. Nothing on a malformed escape.
std::optional<std::string> unescape(std::string_view text);

// Writes the bytes to `path`. Refuses to replace an existing file unless `overwrite`.
// Returns an empty text on success, otherwise the reason.
std::string writeImageFile(const std::string& path, const std::vector<std::uint8_t>& bytes, bool overwrite);

}  // namespace image
