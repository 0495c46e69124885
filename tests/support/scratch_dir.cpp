/*
 * Makes a uniquely named folder under the system's temporary directory, enters it if asked, and
 * undoes both on destruction.
 */
#include "tests/support/scratch_dir.h"

#include <cstdlib>
#include <stdexcept>

namespace test_support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(Where where, const std::string& prefix) {
  std::string templ = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp writes the real name over the X's, so templ is the finished path afterwards.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder " + templ);
  path_ = templ;
  if (where == Current) {
    previous_ = fs::current_path();
    fs::current_path(path_);
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Leave the folder before removing it; the error code keeps the destructor from throwing.
  if (!previous_.empty()) fs::current_path(previous_, ec);
  fs::remove_all(path_, ec);
}

}  // namespace test_support
