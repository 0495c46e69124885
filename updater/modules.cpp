/*
 * Reaches the updater's parts outside this program, by loading a module or by becoming the
 * windows' program. The inhibitor prefers an entry linked in, else loads the module. It remembers
 * both the entry and a failure to get one.
 */
#include "updater/modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <iostream>

#include "updater/sibling_program.h"

namespace updater {

void* moduleEntry(const char* file, const char* entry, std::string& problem) {
  problem = "not found";
  SiblingPlaces places;
  if (!siblingPlaces(file, places)) return nullptr;
  for (const char* candidate : places.places) {
    // The first readable file decides: if it fails to load, the next place is not tried.
    if (::access(candidate, R_OK) != 0) continue;
    // Bound lazily, as the program's own libraries are.
    void* module = ::dlopen(candidate, RTLD_LAZY | RTLD_LOCAL);
    void* found = module ? ::dlsym(module, entry) : nullptr;
    if (!found) problem = ::dlerror();
    return found;
  }
  return nullptr;
}

int handOverToWindows(char** argv) {
  // Replacing the process would discard whatever std::cout still buffers.
  std::cout.flush();
  return startSibling(kWindowsProgram, argv, "reinstall the updater, or use updater --text");
}

std::unique_ptr<platform::Inhibition> ModuleInhibitor::inhibit(std::string_view reason) {
  std::string problem;
  // After one failure told_ skips both lookups, so later requests return null without a second
  // message.
  if (!entry_ && !told_) entry_ = linkedInhibitor();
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
