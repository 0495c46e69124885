// updater-image info: the image as the updater's start-up and transfer see it.
#include "tools/updater-image/info_command.h"

#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <variant>

#include "image/firmware_image.h"
#include "platform/stderr_text.h"
#include "rehearsal/result.h"
#include "tools/updater-image/text_format.h"

namespace updater_image {
namespace {

using image::FirmwareImage;
using image::ImageClass;

const char* className(ImageClass c) {
  // There is no default case, so a compiler that checks enum switches can report a class added
  // later; the "?" below covers a value outside the enum.
  switch (c) {
    case ImageClass::Image512K: return "Image512K";
    case ImageClass::Image256KPrep: return "Image256KPrep";
    case ImageClass::Image256K: return "Image256K";
  }
  return "?";
}

// The field of `length` bytes at the offset of catalogue row `offsetRow`, as far as the file holds it.
std::string fieldText(const FirmwareImage& img, int offsetRow, std::size_t length) {
  const long offset = image::decimalPrefix(res::Catalogue::builtIn().text(offsetRow));
  const auto data = img.bytes();
  // The sign is tested before the cast, and an offset equal to the data size is already outside.
  // This also keeps the subtraction below from wrapping.
  if (offset < 0 || static_cast<unsigned long>(offset) >= data.size()) return "(past the end of the file)";
  const std::size_t start = static_cast<std::size_t>(offset);
  // With 262144 bytes of data, an 8-byte field at 262140 shows its 4 remaining bytes and the note
  // that it was cut.
  const std::size_t n = std::min(length, data.size() - start);
  std::string text = quoted(data.subspan(start, n));
  if (n < length) text += " (cut by the end of the file)";
  return text;
}

// "Ver.A.BCD" as the notice screen fills it: a zero byte ends the text.
std::string noticeVersion(const std::array<std::uint8_t, 4>& v) {
  std::string text = "Ver.";
  // The bytes "1234" give "Ver.1.234", and '1', '2', 0, '4' give "Ver.1.2". The point follows the
  // first character even when nothing comes after it, and a leading zero byte leaves just "Ver.".
  for (std::size_t i = 0; i < v.size() && v[i] != 0; ++i) {
    text += escaped(std::span(v).subspan(i, 1));
    if (i == 0) text += '.';
  }
  return text;
}

// Gathers all the results first and then prints them, also for an image that would be refused, so
// that the report can show why. The sum, its range and the page count all follow from the kind
// that the classification gives.
void printReport(const FirmwareImage& img, std::ostream& out) {
  const res::Catalogue& cat = res::Catalogue::builtIn();
  const ImageClass cls = img.classify(cat);
  const std::uint8_t kind = image::kindOf(cls);
  std::string why;
  const bool identified = img.identificationPasses(cat, &why);
  const bool longEnough = img.longEnoughFor(cls);
  const image::TransferParams t = img.transferParams();
  const std::uint32_t sum = img.sum(kind);

  out << "size:           " << img.fileSize() << " bytes (" << hexValue(img.fileSize()) << ")\n";
  // The file can be larger than the part that is loaded; the fields and the sum can only come from
  // the loaded part.
  if (img.fileSize() > img.bytes().size()) {
    out << "                only the first " << img.bytes().size() << " bytes are read\n";
  }
  // The kind is an 8-bit integer, which a stream would print as a character without the cast to
  // int.
  out << "class:          " << className(cls) << " (kind " << int(kind) << ")\n";
  out << "vendor:         " << fieldText(img, res::row::kVendorOffset, 8) << "\n";
  out << "product:        " << fieldText(img, res::row::kProductOffset, 16) << "\n";
  out << "version:        " << noticeVersion(img.version()) << " (raw " << hexBytes(t.version) << ")\n";
  out << "P0 P1 P2:       " << hexValue(t.p0, 2) << " " << hexValue(t.p1, 2) << " " << hexValue(t.p2, 2) << "\n";
  out << "sum:            " << hexValue(sum, 8) << " over " << image::rangeOfKind(kind) << " bytes"
      << (img.longEnoughForKind(kind) ? "" : " (the file holds fewer)") << "\n";
  out << "checksum sent:  " << hexValue(FirmwareImage::checksum16(sum), 4) << "\n";
  out << "pages:          " << image::pagesOfKind(kind) << "\n";
  out << "synthetic:      " << (img.synthetic() ? "yes (a test image, not firmware: never sent to a real drive)" : "no")
      << "\n";
  out << "identification: " << (identified ? "passes" : "fails: " + why) << "\n";
  if (!longEnough) out << "length:         too short for its class\n";
  // Both conditions are needed: an image can pass identification and still be too short for its
  // class. runInfo() applies the same pair to its return value, so the two must change together.
  out << "start-up:       " << (identified && longEnough ? "accepted" : "refused") << "\n";
}

// The updater opens a plain name in its current directory; look at the file the same way.
rehearsal::Result<FirmwareImage> openAsTheUpdaterDoes(const std::string& path) {
  const std::filesystem::path p(path);
  const std::string name = p.filename().string();
  // For "fw/a.bin" this enters "fw" and then opens "a.bin"; a plain name has no parent path and
  // stays where it is. The change holds for the whole process and is not undone, so relative paths
  // used afterwards start from the new directory.
  if (p.has_parent_path() && chdir(p.parent_path().c_str()) != 0) {
    return rehearsal::Error{path, "cannot enter its directory"};
  }
  FirmwareImage img;
  std::string why;
  switch (FirmwareImage::open(name, img, &why)) {
    case image::OpenStatus::NotFound:
      // Errors carry the path as the user typed it, not the shortened name that was opened.
      return rehearsal::Error{path, "not found: " + why};
    case image::OpenStatus::MappingError:
      return rehearsal::Error{path, "File mapping error! (" + why + ")"};
    case image::OpenStatus::Ok:
    // A synthetic image is reported on like any other; only the "synthetic" line of the report
    // tells them apart.
    case image::OpenStatus::Synthetic: break;
  }
  return img;
}

}  // namespace

int runInfo(const std::string& path, std::ostream& out, std::ostream& err) {
  const auto opened = openAsTheUpdaterDoes(path);
  if (const rehearsal::Error* error = std::get_if<rehearsal::Error>(&opened)) {
    err << "updater-image: " << platform::stderrText(error->text()) << "\n";
    return 1;
  }
  const FirmwareImage& img = std::get<FirmwareImage>(opened);
  printReport(img, out);
  const ImageClass cls = img.classify(res::Catalogue::builtIn());
  return img.identificationPasses(res::Catalogue::builtIn()) && img.longEnoughFor(cls) ? 0 : 1;
}

}  // namespace updater_image
