#include "updater/modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <system_error>

namespace updater {

void* moduleEntry(const char* file, const char* entry, std::string& problem) {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  problem = "not found";
  if (ec) return nullptr;
  for (const std::filesystem::path& candidate : {here / file, here / ".." / UPDATER_LIBEXEC_DIR / "updater" / file}) {
    if (::access(candidate.c_str(), R_OK) != 0) continue;
    // Bound lazily, as the program's own libraries are: a window run calls a small part of Qt's.
    void* module = ::dlopen(candidate.c_str(), RTLD_LAZY | RTLD_LOCAL);
    void* found = module ? ::dlsym(module, entry) : nullptr;
    if (!found) problem = ::dlerror();
    return found;
  }
  return nullptr;
}

int runInWindows(int argc, char** argv, bool exitOnFirstScreen, const Run& run) {
  std::string problem;
  if (auto* entry = reinterpret_cast<WindowsEntry*>(moduleEntry("updater-windows.so", kWindowsEntry, problem)))
    return entry(argc, argv, exitOnFirstScreen, run);
  std::cerr << "updater: the windows cannot be loaded (updater-windows.so: " << problem
            << "); reinstall the updater, or use updater --text\n";
  return 1;
}

std::unique_ptr<platform::Inhibition> ModuleInhibitor::inhibit(std::string_view reason) {
  std::string problem;
  if (!entry_ && !told_) entry_ = reinterpret_cast<InhibitEntry*>(moduleEntry("updater-bus.so", kInhibitEntry, problem));
  if (!entry_) {
    if (!told_) {
      std::cerr << "updater: cannot keep the machine up during the download (updater-bus.so: " << problem
                << "): do not switch it off\n";
    }
    told_ = true;
    return nullptr;
  }
  std::unique_ptr<platform::Inhibition> inhibition;
  entry_(inhibitor_, reason, inhibition);
  return inhibition;
}

}  // namespace updater
