#pragma once
// The rules a played scenario must keep, each checked on its transcript and on how its process
// ended. A rule names what the program must never do whatever the drive answers; the table is the
// whole definition of a failing case.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/fault-matrix/transcript.h"

namespace fault_matrix {

// How one run's process ended, as the runner saw it.
struct ProcessEnd {
  std::optional<int> exitStatus;  // it exited with this status
  std::optional<int> signal;      // a signal ended it that the matrix did not send
  bool killedAtTimeBound = false;  // the matrix ended it: the real-time bound passed
  bool killedAtSizeBound = false;  // the matrix ended it: the transcript grew past its bound
  double seconds = 0;
};

struct Run {
  const ScenarioFacts& facts;
  const Transcript& transcript;
  const ProcessEnd& end;
  const std::string& err;  // standard error of the run
};

struct Rule {
  std::string_view name;
  std::string_view says;
  std::optional<std::string> (*check)(const Run&);  // what broke the rule, or nothing
};

const std::vector<Rule>& rules();

struct Breach {
  std::string_view rule;
  std::string detail;
};
std::vector<Breach> judge(const Run& run);

// Why a stall or an endless run is one the program is allowed (its media loop has no bound, the
// drive already holds the image's version, the script selects a drive a correct scan does not
// list); nothing when it is not.
std::optional<std::string> allowedEnd(const Run& run);

}  // namespace fault_matrix
