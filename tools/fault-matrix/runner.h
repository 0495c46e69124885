#pragma once
// Plays one scenario as its own updater-rehearse process, bounded in real time and in the size of its
// transcript; the process and anything it starts are ended by their process group when a bound passes.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "tools/fault-matrix/rules.h"

namespace fault_matrix {

struct Bounds {
  double seconds = 30;                     // real time
  std::size_t transcriptBytes = 4u << 20;  // standard output; three downloads of 128 pages write 1.4 MiB
  std::size_t errBytes = 64u << 20;        // standard error, a flood: a run writes a few lines
};

struct Played {
  ProcessEnd end;
  std::string out;  // the transcript
  std::string err;                             // the start of standard error
  std::optional<std::string> sanitizerReport;  // found anywhere in it
};

// Runs `rehearse --work-parent WORK SCENARIO`, its standard error in WORK/stderr. A process that cannot be started ends with exit status 127.
// The run starts with no signal blocked and SIGPIPE at its default, whatever the caller has set.
Played play(const std::filesystem::path& rehearse, const std::filesystem::path& scenario,
            const std::filesystem::path& work, const Bounds& bounds);

// Ends every run still going, with its process group: runs have groups of their own, so an interrupt
// of the matrix does not reach them by itself.
void endAllRuns();

}  // namespace fault_matrix
