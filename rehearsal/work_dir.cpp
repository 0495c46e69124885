/*
 * Manages a scratch directory whose lifetime follows the object: make creates it, place fills it,
 * enter switches the process into it, and the destructor undoes both the switch and the creation.
 * The path and the entered flag record what is left to undo, and a move hands that duty over. The
 * current directory belongs to the whole process, so entering affects every relative path used
 * meanwhile.
 */
#include "rehearsal/work_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

#include "image/firmware_image.h"

namespace rehearsal {

namespace fs = std::filesystem;

Result<WorkDir> WorkDir::make(const fs::path& parent) {
  std::error_code ec;
  fs::path base = parent.empty() ? fs::temp_directory_path(ec) : parent;
  if (!ec) {
    fs::create_directories(base, ec);
    std::string templ = (base / "rehearsal-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so templ holds the real name afterwards.
    // It also fails when the parent could not be created, which covers the unchecked ec above.
    if (::mkdtemp(templ.data()) != nullptr) return WorkDir(fs::path(templ));
  }
  return Error{"", "cannot make a scratch working directory"};
}

// Empties the source's path and clears its entered flag, so that its destructor neither changes
// directory nor removes the one now owned here.
WorkDir::WorkDir(WorkDir&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      previous_(std::move(other.previous_)),
      entered_(std::exchange(other.entered_, false)),
      keep_(other.keep_) {}

WorkDir::~WorkDir() {
  std::error_code ec;
  // Going back comes first: a relative path_ resolves against the current directory, so removal
  // would otherwise look in the wrong place.
  if (entered_) fs::current_path(previous_, ec);
  if (!path_.empty() && !keep_) fs::remove_all(path_, ec);
}

// The flag is set only after the switch succeeded, so a failed call leaves the destructor nothing
// to go back from.
Result<Done> WorkDir::enter() {
  std::error_code ec;
  previous_ = fs::current_path(ec);
  if (!ec) fs::current_path(path_, ec);
  if (ec) return Error{"", "cannot enter " + path_.string()};
  entered_ = true;
  return Done{};
}

Result<Done> WorkDir::place(const std::string& name, const FileSpec& recipe, const res::Catalogue& catalogue) {
  std::error_code ec;
  const fs::path target = path_ / name;
  // Clearing the target first lets any kind replace any other; mkfifo, for one, fails on an
  // existing name. For Missing this is already the whole job.
  fs::remove_all(target, ec);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);

  auto writeBytes = [&](const std::string& bytes) -> Result<Done> {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close, because buffered bytes may fail to reach the disk only then.
    if (!out) return Error{"", "cannot write " + target.string()};
    return Done{};
  };

  switch (recipe.kind) {
    case FileSpec::Kind::Missing:
      return Done{};
    case FileSpec::Kind::Empty:
      return writeBytes({});
    case FileSpec::Kind::Bytes:
      return writeBytes(recipe.bytes);
    case FileSpec::Kind::Directory:
      fs::create_directory(target, ec);
      if (ec) return Error{"", "cannot make the directory " + target.string() + ": " + ec.message()};
      return Done{};
    case FileSpec::Kind::Fifo:
      if (::mkfifo(target.c_str(), 0600) != 0) return Error{"", "cannot make the FIFO " + target.string()};
      return Done{};
    case FileSpec::Kind::Copy:
      fs::copy_file(recipe.copyFrom, target, fs::copy_options::overwrite_existing, ec);
      if (ec) return Error{"", "cannot copy " + recipe.copyFrom.string() + ": " + ec.message()};
      return Done{};
    case FileSpec::Kind::Image: {
      image::ImageSpec build = recipe.image.build;
      // The identification block goes where the scenario's catalogue looks for it.
      if (!recipe.image.vendorOffsetGiven) {
        // Taken from the catalogue passed in, so a scenario that replaces the row moves the block
        // too. The built-in row holds "196105".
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
  return Error{"", "unknown file kind"};
}

}  // namespace rehearsal
