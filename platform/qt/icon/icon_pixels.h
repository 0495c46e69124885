#pragma once
// Icon 128 as pictures rendered at build time from its artwork (res/icon): square, smallest first,
// each qCompress'ed premultiplied ARGB32 pixels.
#include <cstddef>

namespace platform::qt::icon {

struct Picture {
  int size;
  const unsigned char* packed;
  std::size_t packedSize;
};

extern const Picture kPictures[];
extern const std::size_t kPictureCount;

}  // namespace platform::qt::icon
