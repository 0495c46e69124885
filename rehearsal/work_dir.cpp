#include "rehearsal/work_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "image/firmware_image.h"

namespace rehearsal {

namespace fs = std::filesystem;

WorkDir::WorkDir(const fs::path& parent) {
  std::error_code ec;
  fs::path base = parent.empty() ? fs::temp_directory_path(ec) : parent;
  if (ec) return;
  fs::create_directories(base, ec);
  std::string templ = (base / "rehearsal-XXXXXX").string();
  if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
}

WorkDir::~WorkDir() {
  std::error_code ec;
  if (entered_) fs::current_path(previous_, ec);
  if (!path_.empty() && !keep_) fs::remove_all(path_, ec);
}

bool WorkDir::enter() {
  std::error_code ec;
  previous_ = fs::current_path(ec);
  if (ec) return false;
  fs::current_path(path_, ec);
  entered_ = !ec;
  return entered_;
}

std::string WorkDir::place(const std::string& name, const FileSpec& recipe, const res::Catalogue& catalogue) {
  std::error_code ec;
  const fs::path target = path_ / name;
  fs::remove_all(target, ec);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);

  auto writeBytes = [&](const std::string& bytes) -> std::string {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return out ? std::string() : "cannot write " + target.string();
  };

  switch (recipe.kind) {
    case FileSpec::Kind::Missing:
      return {};
    case FileSpec::Kind::Empty:
      return writeBytes({});
    case FileSpec::Kind::Bytes:
      return writeBytes(recipe.bytes);
    case FileSpec::Kind::Directory:
      fs::create_directory(target, ec);
      return ec ? "cannot make the directory " + target.string() + ": " + ec.message() : std::string();
    case FileSpec::Kind::Fifo:
      return ::mkfifo(target.c_str(), 0600) == 0 ? std::string() : "cannot make the FIFO " + target.string();
    case FileSpec::Kind::Copy:
      fs::copy_file(recipe.copyFrom, target, fs::copy_options::overwrite_existing, ec);
      return ec ? "cannot copy " + recipe.copyFrom.string() + ": " + ec.message() : std::string();
    case FileSpec::Kind::Image: {
      image::ImageSpec build = recipe.image.build;
      // The identification block goes where the scenario's catalogue looks for it.
      if (!recipe.image.vendorOffsetGiven) {
        build.vendorOffset = static_cast<std::uint32_t>(image::decimalPrefix(catalogue.text(res::row::kVendorOffset)));
      }
      if (!recipe.image.productOffsetGiven) {
        build.productOffset =
            static_cast<std::uint32_t>(image::decimalPrefix(catalogue.text(res::row::kProductOffset)));
      }
      const auto bytes = image::buildImage(build);
      return writeBytes(std::string(bytes.begin(), bytes.end()));
    }
  }
  return "unknown file kind";
}

}  // namespace rehearsal
