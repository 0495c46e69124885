#pragma once
// The scratch working directory of one rehearsal: made fresh, filled with the scenario's files,
// entered for the run and removed afterwards.
#include <filesystem>
#include <string>

#include "res/catalogue.h"
#include "rehearsal/result.h"
#include "rehearsal/scenario.h"

namespace rehearsal {

class WorkDir {
 public:
  // Makes a fresh directory under `parent` (the system's temporary folder when empty).
  static Result<WorkDir> make(const std::filesystem::path& parent = {});
  ~WorkDir();  // leaves the directory and removes it unless kept
  WorkDir(WorkDir&& other) noexcept;
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  WorkDir& operator=(WorkDir&&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void keep() { keep_ = true; }

  // Puts `recipe` at `name`, replacing whatever stands there. Generated images take their
  // identification offsets from `catalogue` unless given.
  Result<Done> place(const std::string& name, const FileSpec& recipe, const res::Catalogue& catalogue);

  // Makes it the current directory; the destructor goes back.
  Result<Done> enter();

 private:
  explicit WorkDir(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;
  std::filesystem::path previous_;
  bool entered_ = false;
  bool keep_ = false;
};

}  // namespace rehearsal
