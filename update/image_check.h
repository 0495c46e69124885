#pragma once
// The image is opened afresh by the Update command and by the transfer. Each time it must still be the
// image that start-up accepted: identification, class and length. A file that no longer is counts as
// not found, so that nothing of a download is sent from it. A synthetic image never goes to real drives.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "run/services.h"
#include "image/firmware_image.h"
#include "platform/dialog.h"
#include "res/catalogue.h"

namespace update {

// The class whose drives get this kind code; none for a code no class gives.
std::optional<image::ImageClass> classOfKind(std::uint8_t kind);

// A synthetic image while the drives are real ones: it is refused before anything is sent.
bool refusedAsSynthetic(const run::Services& services, const image::FirmwareImage& img);
// The text of that refusal, Japanese for the language code 411.
std::string_view syntheticImageMessage(int language);

// Details of a refused image for the message box and stderr: the reason and the remedy. `file` names
// the image (a full path where known).
std::string syntheticImageDetail(std::string_view file);
std::string emptyImageDetail(std::string_view file);
// Where an image of this name is looked for: the current directory and the name.
std::string imagePath(std::string_view name);

// The image file the catalogue names, opened and read as a snapshot, with the program's clock between
// the read's passes.
image::OpenStatus openImageFile(const run::Services& services, image::FirmwareImage& out, std::string* why);

// Opens the snapshot and checks it against the class found at start-up (none: always refused), then
// refuses a synthetic image where the drives are real.
// `why`, when given, receives the reader's reason for a file it could not read as one still snapshot.
image::OpenStatus openImageAs(const run::Services& services, std::optional<image::ImageClass> expected,
                              image::FirmwareImage& out, std::string* why = nullptr);

// "The firmware file was not found." or "File mapping error!" (the same text in both languages), or the
// synthetic image's text in the language, owned by `owner`, with the reason in the detail; then the end
// of the program.
void reportImageFailure(platform::Dialog& owner, const run::Services& services, image::OpenStatus status,
                        int language, std::string_view why = {});

}  // namespace update
