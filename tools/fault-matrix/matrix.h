#pragma once
// The whole matrix: the baselines, the cases made from them, played in parallel, judged by the
// rules, one line per failing case and a summary.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "tools/fault-matrix/runner.h"

namespace fault_matrix {

struct Options {
  std::filesystem::path rehearse;
  int jobs = 4;
  Bounds bounds;
  std::uint64_t timeLimitMs = 1'200'000;  // virtual: three downloads of 128 pages fit with room
  bool reduced = false;
  std::size_t stride = 1;
  std::size_t offset = 0;
  std::vector<std::string> filters;  // a case runs when its name contains one of them
  std::filesystem::path keepFailures;
  std::filesystem::path scratch;     // default: the temporary folder
  bool list = false;
  bool verbose = false;
};

// Returns the exit status: 0 when every case passed, 1 when one failed, 2 when the matrix could not
// be played at all.
int runMatrix(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace fault_matrix
