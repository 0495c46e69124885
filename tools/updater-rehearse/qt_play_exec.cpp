// The headless runner carries no Qt: --qt hands the whole run, with the same arguments, to
// updater-rehearse-qt, the same runner built with the Qt back end. Random differential runs start this
// program thousands of times and so never pay for loading Qt.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <system_error>
#include <variant>

#include "rehearsal/result.h"
#include "tools/updater-rehearse/qt_play.h"

namespace updater_rehearse {

namespace {

// Next to this program in the build tree, else in the installed program's libexec folder.
rehearsal::Result<std::filesystem::path> qtRunner() {
  const rehearsal::Error missing{"", "updater-rehearse-qt is not installed; --qt is not available"};
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return missing;
  const std::filesystem::path here = self.parent_path();
  for (const std::filesystem::path& candidate :
       {here / "updater-rehearse-qt", here / ".." / UPDATER_LIBEXEC_DIR / "updater" / "updater-rehearse-qt"}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return missing;
}

}  // namespace

int playQt(const rehearsal::Scenario&, const QtPlayOptions&, int /*argc*/, char** argv, std::ostream& out,
           std::ostream& err) {
  const auto found = qtRunner();
  if (const rehearsal::Error* problem = std::get_if<rehearsal::Error>(&found)) {
    err << "updater-rehearse: " << problem->text() << '\n';
    return rehearsal::kExitNotPlayable;
  }
  const std::filesystem::path& runner = std::get<std::filesystem::path>(found);
  out.flush();
  err.flush();
  ::execv(runner.c_str(), argv);
  err << "updater-rehearse: " << runner.string() << ": " << std::strerror(errno) << '\n';
  return rehearsal::kExitNotPlayable;
}

}  // namespace updater_rehearse
