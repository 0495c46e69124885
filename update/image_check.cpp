#include "update/image_check.h"

#include <string>

namespace update {

std::optional<image::ImageClass> classOfKind(std::uint8_t kind) {
  switch (kind) {
    case image::kKind512K: return image::ImageClass::Image512K;
    case image::kKind256KPrep: return image::ImageClass::Image256KPrep;
    case image::kKind256K: return image::ImageClass::Image256K;
    default: return std::nullopt;
  }
}

image::OpenStatus openImageAs(const res::Catalogue& cat, std::optional<image::ImageClass> expected,
                              image::FirmwareImage& out) {
  const image::OpenStatus opened =
      image::FirmwareImage::open(std::string(cat.text(res::row::kFileName)), out);
  if (opened != image::OpenStatus::Ok) return opened;
  if (!expected || !out.identificationPasses(cat) || out.classify(cat) != *expected ||
      !out.longEnoughFor(*expected)) {
    return image::OpenStatus::NotFound;
  }
  return image::OpenStatus::Ok;
}

void reportImageFailure(platform::Dialog& owner, image::OpenStatus status) {
  owner.messageBox(res::fixed::kTitle,
                   status == image::OpenStatus::MappingError ? res::fixed::kMappingError
                                                             : res::fixed::kFileNotFound,
                   platform::Icon::Exclamation);
  owner.platform().requestQuit(0);
}

}  // namespace update
