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
  bool killedAtErrBound = false;   // the matrix ended it: standard error grew past its bound
  double seconds = 0;
};

// Finds the first sanitizer report in a standard error read piece by piece, so that all of it is
// searched however long it grows; a mark split between two pieces is found too.
class SanitizerScan {
 public:
  void feed(std::string_view piece);
  // The report's first line, or as much of it as the piece held.
  const std::optional<std::string>& report() const { return report_; }

 private:
  std::string carry_;
  std::optional<std::string> report_;
};

struct Run {
  const ScenarioFacts& facts;
  const Transcript& transcript;
  const ProcessEnd& end;
  const std::string& err;  // the start of the run's standard error
  std::optional<std::string> sanitizerReport = std::nullopt;  // found in all of it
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
