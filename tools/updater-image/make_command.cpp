// updater-image make: writes a synthetic image for tests and rehearsals.
#include "tools/updater-image/make_command.h"

#include <optional>
#include <ostream>
#include <utility>
#include <variant>

#include "tools/updater-image/text_format.h"

namespace updater_image {
namespace {

constexpr std::uint64_t kLargestImage = 64ull * 1024 * 1024;  // far beyond any real image

using rehearsal::Error;
using rehearsal::Result;

Error optionError(const std::string& name, std::string message) { return Error{"--" + name, std::move(message)}; }

// A good value goes into `to`; else the error.
template <class T, class U>
std::optional<Error> into(Result<T> result, U& to) {
  // An empty return means success, so callers read `if (auto e = into(...))` as "if it failed". On
  // an error `to` is left untouched.
  if (Error* error = std::get_if<Error>(&result)) return std::move(*error);
  to = std::move(std::get<T>(result));
  return std::nullopt;
}

// A number, or one character that is not a digit standing for its own code ('V' is 56h), as the
// parameter bytes are written about.
Result<std::uint8_t> byteOption(const std::string& name, const std::string& text) {
  if (const auto value = parseNumber(text, 0xFF)) return static_cast<std::uint8_t>(*value);
  if (text.size() == 1 && text[0] > ' ' && text[0] <= '~' && !(text[0] >= '0' && text[0] <= '9'))
    return static_cast<std::uint8_t>(text[0]);
  return optionError(name, "expected a byte: a character (V), hex (0x56, 56h) or decimal (86), got '" + text + "'");
}

Result<std::string> textOption(const std::string& name, const std::string& text) {
  auto value = image::unescape(text);
  if (!value) return optionError(name, "malformed escape in '" + text + "' (use \\xHH, \\\\, \\0, \\r, \\n or \\t)");
  return std::move(*value);
}

Result<image::ImagePatch> setOption(const std::string& text) {
  // The text is split at the first '='. Without one, both halves stay empty and the same message
  // covers a missing sign, a bad offset and bad bytes.
  const auto eq = text.find('=');
  const auto offset = eq == std::string::npos ? std::nullopt : parseNumber(text.substr(0, eq), kLargestImage);
  auto bytes = eq == std::string::npos ? std::nullopt : parseHexBytes(text.substr(eq + 1));
  if (!offset || !bytes) {
    return optionError("set", "expected OFFSET=HEXBYTES such as 0x2FE09=4b4f or 196105=4b4f, got '" + text + "'");
  }
  // For "0x2FE09=4b4f" this is offset 196105 with the two bytes 4Bh and 4Fh.
  return image::ImagePatch{static_cast<std::size_t>(*offset), std::move(*bytes)};
}

}  // namespace

Result<image::ImageSpec> toSpec(const MakeOptions& o) {
  // Options are checked in a fixed order and the first bad one ends the work, so the user sees one
  // error at a time. Nothing is written to disk here.
  image::ImageSpec recipe;
  const auto size = parseNumber(o.size, kLargestImage);
  if (!size) {
    return optionError("size",
                       "expected a number of bytes up to " + std::to_string(kLargestImage) + ", got '" + o.size + "'");
  }
  recipe.size = static_cast<std::size_t>(*size);
  if (auto e = into(textOption("vendor", o.vendor), recipe.vendor)) return *e;
  if (auto e = into(textOption("product", o.product), recipe.product)) return *e;
  if (auto e = into(textOption("version", o.version), recipe.version)) return *e;
  if (auto e = into(byteOption("p0", o.p0), recipe.p0)) return *e;
  if (auto e = into(byteOption("p1", o.p1), recipe.p1)) return *e;
  // An empty text means the option was not given: recipe.p2 then keeps its initial state, so the
  // default that depends on the size can still be chosen. Passing the empty text to byteOption()
  // would turn an omitted option into an error.
  if (!o.p2.empty()) {
    if (auto e = into(byteOption("p2", o.p2), recipe.p2)) return *e;
  }
  const auto seed = parseNumber(o.seed, 0xFFFFFFFFu);
  if (!seed) return optionError("seed", "expected a 32-bit number, got '" + o.seed + "'");
  recipe.seed = static_cast<std::uint32_t>(*seed);
  if (!o.fill.empty()) {
    // parseHexByte() reads hex only, so "10" fills with 16, whereas byteOption() also takes
    // decimal.
    recipe.fill = parseHexByte(o.fill);
    if (!recipe.fill) return optionError("fill", "expected a hex byte such as ff, got '" + o.fill + "'");
  }
  for (const std::string& set : o.sets) {
    auto patch = setOption(set);
    if (Error* e = std::get_if<Error>(&patch)) return std::move(*e);
    // Patches keep the order of the command line, which matters when two of them cover the same
    // offset.
    recipe.patches.push_back(std::move(std::get<image::ImagePatch>(patch)));
  }
  return recipe;
}

int runMake(const MakeOptions& o, std::ostream& out, std::ostream& err) {
  // Every option is checked before the file is touched, so a usage error, which returns 2, cannot
  // damage an existing image. A failure to write returns 1.
  const auto made = toSpec(o);
  if (const Error* error = std::get_if<Error>(&made)) {
    err << "updater-image make: " << error->text() << "\n";
    return 2;
  }
  const image::ImageSpec& recipe = std::get<image::ImageSpec>(made);
  // An empty text from writeImageFile() means success; anything else is the reason to show.
  // `force` is passed on, because the decision about an existing file is made there.
  const std::string failure = image::writeImageFile(o.file, image::buildImage(recipe), o.force);
  if (!failure.empty()) {
    err << "updater-image make: " << o.file << ": " << failure << "\n";
    return 1;
  }
  out << "wrote " << o.file << " (" << recipe.size << " bytes)\n";
  return 0;
}

}  // namespace updater_image
