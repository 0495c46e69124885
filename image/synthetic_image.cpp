// Building synthetic firmware images.
#include "image/synthetic_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace image {
namespace {

// Copies `bytes` to `offset`, cut at the end of the image.
void put(std::vector<std::uint8_t>& data, std::size_t offset, std::string_view bytes) {
  // The offset is tested before the subtraction, which therefore cannot wrap, even for a huge
  // patch offset. In a 262144-byte image, 8 bytes put at 262140 lose their last four.
  for (std::size_t i = 0; i < bytes.size() && offset < data.size() && i < data.size() - offset; ++i) {
    data[offset + i] = static_cast<std::uint8_t>(bytes[i]);
  }
}

// The result has exactly `length` characters, so a field overwrites the fill over its whole width:
// "KV730" padded to 16 gets 11 spaces.
std::string padded(std::string_view text, std::size_t length, char pad) {
  std::string out(text.substr(0, length));
  out.resize(length, pad);
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<std::uint8_t> buildImage(const ImageSpec& recipe) {
  std::vector<std::uint8_t> data(recipe.size);
  if (recipe.fill) {
    std::fill(data.begin(), data.end(), *recipe.fill);
  } else {
    // xorshift32: cheap, and the same seed gives the same image everywhere.
    std::uint32_t x = recipe.seed ? recipe.seed : 0x9E3779B9u;
    // The state must not be zero here, since shifts and xors would keep it zero and every byte
    // would be 0; that is why seed 0 is replaced above.
    for (auto& b : data) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<std::uint8_t>(x >> 24);
    }
  }
  const std::uint8_t p2 = recipe.p2.value_or(recipe.size == kSize512K ? 'V' : 'A');
  put(data, kOffsetP0, std::string_view(reinterpret_cast<const char*>(&recipe.p0), 1));
  put(data, kOffsetVersion, padded(recipe.version, 4, '\0'));
  put(data, kOffsetP1, std::string_view(reinterpret_cast<const char*>(&recipe.p1), 1));
  put(data, kOffsetP2, std::string_view(reinterpret_cast<const char*>(&p2), 1));
  // With the default offsets the two fields touch: 196105 + 8 = 196113, where the product starts.
  put(data, recipe.vendorOffset, padded(recipe.vendor, kVendorLength, ' '));
  put(data, recipe.productOffset, padded(recipe.product, kProductLength, ' '));
  if (recipe.mark) put(data, kOffsetSyntheticMark, kSyntheticMark);
  for (const ImagePatch& patch : recipe.patches) {
    put(data, patch.offset,
        std::string_view(reinterpret_cast<const char*>(patch.bytes.data()), patch.bytes.size()));
  }
  return data;
}

std::optional<std::string> unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '0': out += '\0'; break;
      case 'x': {
        // i stands on the 'x', so both digits must exist at i + 1 and i + 2. A text ending in \x4
        // is refused here.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexDigit(text[i + 1]);
        const int lo = hexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // \x4B gives 4 * 16 + 11 = 75, the letter K.
        out += static_cast<char>(hi * 16 + lo);
        // Leaves i on the second digit; the loop's own step moves past it.
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

std::string writeImageFile(const std::string& path, const std::vector<std::uint8_t>& bytes, bool overwrite) {
  constexpr const char* kFifo = "a FIFO, not a regular file";
  // A FIFO in the image's place is no image to replace: the write would wait for a reader for ever.
  // The opening does not wait for one, so that the FIFO is refused either way.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (overwrite ? O_TRUNC : O_EXCL);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    const int error = errno;
    if (error == EEXIST) return "file exists (use --force to replace it)";
    struct stat there {};
    if (::stat(path.c_str(), &there) == 0 && S_ISFIFO(there.st_mode)) return kFifo;
    return std::strerror(error);
  }
  struct stat opened {};
  if (::fstat(fd, &opened) == 0 && S_ISFIFO(opened.st_mode)) {
    ::close(fd);
    return kFifo;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string reason = std::strerror(errno);
      ::close(fd);
      return reason;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::strerror(errno);
  return {};
}

}  // namespace image
