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

bool refusedAsSynthetic(const app::Services& services, const image::FirmwareImage& img) {
  return img.synthetic() && !services.transport.takesSyntheticImages();
}

std::string_view syntheticImageMessage(int language) {
  return language == res::kLanguageJapanese ? res::fixed::kSyntheticImageJapanese : res::fixed::kSyntheticImage;
}

image::OpenStatus openImageAs(const app::Services& services, std::optional<image::ImageClass> expected,
                              image::FirmwareImage& out) {
  const res::Catalogue& cat = services.catalogue;
  const image::OpenStatus opened =
      image::FirmwareImage::open(std::string(cat.text(res::row::kFileName)), out);
  if (opened != image::OpenStatus::Ok) return opened;
  if (!expected || !out.identificationPasses(cat) || out.classify(cat) != *expected ||
      !out.longEnoughFor(*expected)) {
    return image::OpenStatus::NotFound;
  }
  if (refusedAsSynthetic(services, out)) return image::OpenStatus::Synthetic;
  return image::OpenStatus::Ok;
}

void reportImageFailure(platform::Dialog& owner, image::OpenStatus status, int language) {
  std::string_view text = res::fixed::kFileNotFound;
  if (status == image::OpenStatus::MappingError) text = res::fixed::kMappingError;
  if (status == image::OpenStatus::Synthetic) text = syntheticImageMessage(language);
  owner.messageBox(res::fixed::kTitle, text, platform::Icon::Exclamation);
  owner.platform().requestQuit(0);
}

}  // namespace update
