#pragma once
// The image is opened afresh by the Update command and by the transfer. Each time it must still be the
// image that start-up accepted: identification, class and length. A file that no longer is counts as
// not found, so that nothing of a download is sent from it.
#include <cstdint>
#include <optional>

#include "image/firmware_image.h"
#include "platform/dialog.h"
#include "res/catalogue.h"

namespace update {

// The class whose drives get this kind code; none for a code no class gives.
std::optional<image::ImageClass> classOfKind(std::uint8_t kind);

// Opens the snapshot and checks it against the class found at start-up (none: always refused).
image::OpenStatus openImageAs(const res::Catalogue& cat, std::optional<image::ImageClass> expected,
                              image::FirmwareImage& out);

// "The firmware file was not found." or "File mapping error!" (the same text in both languages), owned
// by `owner`, then the end of the program.
void reportImageFailure(platform::Dialog& owner, image::OpenStatus status);

}  // namespace update
