/*
 * Vets the firmware image whenever it is opened again and words the refusal when it fails.
 * openImageAs is the main path: openImageFile reads the file the catalogue names, then
 * identification, class and length are checked, and last the synthetic mark. A caller hands a bad
 * status to reportImageFailure, which builds the message from the detail helpers here and asks the
 * program to quit. No state is kept between calls.
 */
#include "update/image_check.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace update {

std::optional<image::ImageClass> classOfKind(std::uint8_t kind) {
  switch (kind) {
    case image::kKind512K: return image::ImageClass::Image512K;
    case image::kKind256KPrep: return image::ImageClass::Image256KPrep;
    case image::kKind256K: return image::ImageClass::Image256K;
    default: return std::nullopt;
  }
}

bool refusedAsSynthetic(const run::Services& services, const image::FirmwareImage& img) {
  return img.synthetic() && !services.transport.takesSyntheticImages();
}

std::string_view syntheticImageMessage(int language) {
  return language == res::kLanguageJapanese ? res::fixed::kSyntheticImageJapanese : res::fixed::kSyntheticImage;
}

std::string syntheticImageDetail(std::string_view file) {
  return std::string(file) + " carries the mark of a synthetic test image (\"" + std::string(image::kSyntheticMark) +
         "\" at offset " + std::to_string(image::kOffsetSyntheticMark) +
         "), written by updater-image make, the demo or a rehearsal for emulated drives only; put the "
         "drive's firmware file in its place";
}

std::string emptyImageDetail(std::string_view file) {
  return std::string(file) + ": the file is empty (0 bytes); a firmware image holds " +
         std::to_string(image::kSize256K) + " or " + std::to_string(image::kSize512K) +
         " bytes: copy the firmware file again";
}

// Joining follows std::filesystem: "fw.bin" in /data gives /data/fw.bin, while an absolute name
// replaces the current directory altogether.
std::string imagePath(std::string_view name) {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) return "./" + std::string(name);  // a folder that is gone has no name to give
  return (here / std::filesystem::path(name)).string();
}

image::OpenStatus openImageFile(const run::Services& services, image::FirmwareImage& out, std::string* why) {
  image::FirmwareImage::ReadSeam seam;
  seam.wait = [&services](std::uint32_t ms) { services.platform.clock().sleep(ms); };
  return image::FirmwareImage::open(std::string(services.catalogue.text(res::row::kFileName)), out, why, seam);
}

image::OpenStatus openImageAs(const run::Services& services, std::optional<image::ImageClass> expected,
                              image::FirmwareImage& out, std::string* why) {
  const res::Catalogue& cat = services.catalogue;
  std::string reason;
  const image::OpenStatus opened = openImageFile(services, out, &reason);
  // A file that changed during the read is the one reason passed on. For other failures `why`
  // keeps what the caller put there, and if that is empty reportImageFailure uses its own wording.
  if (why && reason == image::kChangedWhileRead) *why = reason;
  if (opened != image::OpenStatus::Ok) return opened;
  // `expected` is tested first because the later terms dereference it.
  if (!expected || !out.identificationPasses(cat) || out.classify(cat) != *expected ||
      !out.longEnoughFor(*expected)) {
    return image::OpenStatus::NotFound;
  }
  // Runs after the class check, so a synthetic image of the wrong class is reported as NotFound
  // and not as Synthetic.
  if (refusedAsSynthetic(services, out)) return image::OpenStatus::Synthetic;
  return image::OpenStatus::Ok;
}

// The default detail states that nothing of the image was sent, so this may be called only before
// the first page goes out. For an empty file or a synthetic image the detail is replaced and `why`
// is dropped.
void reportImageFailure(platform::Dialog& owner, const run::Services& services, image::OpenStatus status,
                        int language, std::string_view why) {
  const std::string path = imagePath(services.catalogue.text(res::row::kFileName));
  std::string_view text = res::fixed::kFileNotFound;
  std::string detail = path + (why.empty() ? std::string(" is gone or no longer the image this run accepted")
                                           : ": " + std::string(why)) +
                       "; nothing of it was sent to the drive: start the updater again";
  if (status == image::OpenStatus::MappingError) {
    text = res::fixed::kMappingError;
    detail = emptyImageDetail(path);
  }
  if (status == image::OpenStatus::Synthetic) {
    text = syntheticImageMessage(language);
    detail = syntheticImageDetail(path);
  }
  owner.messageBox(res::fixed::kTitle, text, platform::Icon::Exclamation, detail);
  owner.platform().setOutcome(platform::Outcome::CheckStopped);
  owner.platform().requestQuit(0);
}

}  // namespace update
