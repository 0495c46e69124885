// updater-image make: writes a synthetic image for tests and rehearsals.
#include "tools/updater-image/make_command.h"

#include <CLI/CLI.hpp>
#include <ostream>

#include "tools/updater-image/text_format.h"

namespace updater_image {
namespace {

constexpr std::uint64_t kLargestImage = 64ull * 1024 * 1024;  // far beyond any real image

bool byteOption(const std::string& name, const std::string& text, std::uint8_t& out, std::string& error) {
  const auto value = parseNumber(text, 0xFF);
  if (!value) {
    error = "--" + name + ": expected a byte, hex (0x56, 56h) or decimal (86), got '" + text + "'";
    return false;
  }
  out = static_cast<std::uint8_t>(*value);
  return true;
}

bool textOption(const std::string& name, const std::string& text, std::string& out, std::string& error) {
  const auto value = image::unescape(text);
  if (!value) {
    error = "--" + name + ": malformed escape in '" + text + "' (use \\xHH, \\\\, \\0, \\r, \\n or \\t)";
    return false;
  }
  out = *value;
  return true;
}

bool setOption(const std::string& text, image::ImagePatch& patch, std::string& error) {
  const auto eq = text.find('=');
  const auto offset = eq == std::string::npos ? std::nullopt : parseNumber(text.substr(0, eq), kLargestImage);
  const auto bytes = eq == std::string::npos ? std::nullopt : parseHexBytes(text.substr(eq + 1));
  if (!offset || !bytes) {
    error = "--set: expected OFFSET=HEXBYTES such as 0x2FE09=4b4f or 196105=4b4f, got '" + text + "'";
    return false;
  }
  patch = {static_cast<std::size_t>(*offset), *bytes};
  return true;
}

}  // namespace

void addMakeOptions(CLI::App& make, MakeOptions& o) {
  make.add_option("FILE", o.file, "image file to write")->required();
  make.add_option("--size", o.size, "size in bytes, e.g. 262144 or 524288")->capture_default_str();
  make.add_option("--vendor", o.vendor, "vendor field, padded with spaces to 8 (escapes like \\x00)")
      ->capture_default_str();
  make.add_option("--product", o.product, "product field, padded with spaces to 16")->capture_default_str();
  make.add_option("--version", o.version, "version, 4 characters (escapes allowed)")->capture_default_str();
  make.add_option("--p0", o.p0, "parameter byte at FFC7h")->capture_default_str();
  make.add_option("--p1", o.p1, "parameter byte at FFCCh")->capture_default_str();
  make.add_option("--p2", o.p2, "parameter byte at FFCDh (default 'V' for 524288 bytes, 'A' otherwise)");
  make.add_option("--seed", o.seed, "seed of the fill pattern")->capture_default_str();
  make.add_option("--fill", o.fill, "fill every byte with this hex value (e.g. ff) instead of the pattern");
  make.add_option("--set", o.sets, "OFFSET=HEXBYTES written last; repeatable");
  make.add_flag("--force", o.force, "replace an existing file");
}

bool toSpec(const MakeOptions& o, image::ImageSpec& recipe, std::string& error) {
  recipe = {};
  const auto size = parseNumber(o.size, kLargestImage);
  if (!size) {
    error = "--size: expected a number of bytes up to " + std::to_string(kLargestImage) + ", got '" + o.size + "'";
    return false;
  }
  recipe.size = static_cast<std::size_t>(*size);
  if (!textOption("vendor", o.vendor, recipe.vendor, error) || !textOption("product", o.product, recipe.product, error) ||
      !textOption("version", o.version, recipe.version, error)) {
    return false;
  }
  if (!byteOption("p0", o.p0, recipe.p0, error) || !byteOption("p1", o.p1, recipe.p1, error)) return false;
  if (!o.p2.empty()) {
    std::uint8_t p2 = 0;
    if (!byteOption("p2", o.p2, p2, error)) return false;
    recipe.p2 = p2;
  }
  const auto seed = parseNumber(o.seed, 0xFFFFFFFFu);
  if (!seed) {
    error = "--seed: expected a 32-bit number, got '" + o.seed + "'";
    return false;
  }
  recipe.seed = static_cast<std::uint32_t>(*seed);
  if (!o.fill.empty()) {
    recipe.fill = parseHexByte(o.fill);
    if (!recipe.fill) {
      error = "--fill: expected a hex byte such as ff, got '" + o.fill + "'";
      return false;
    }
  }
  for (const std::string& set : o.sets) {
    image::ImagePatch patch;
    if (!setOption(set, patch, error)) return false;
    recipe.patches.push_back(std::move(patch));
  }
  return true;
}

int runMake(const MakeOptions& o, std::ostream& out, std::ostream& err) {
  image::ImageSpec recipe;
  std::string error;
  if (!toSpec(o, recipe, error)) {
    err << "updater-image make: " << error << "\n";
    return 2;
  }
  const std::string failure = image::writeImageFile(o.file, image::buildImage(recipe), o.force);
  if (!failure.empty()) {
    err << "updater-image make: " << o.file << ": " << failure << "\n";
    return 1;
  }
  out << "wrote " << o.file << " (" << recipe.size << " bytes)\n";
  return 0;
}

}  // namespace updater_image
