#pragma once
// The scenarios of the matrix: the standard update of each image class, played once without a fault
// (the baseline) and then with one fault at every point where the baseline sent each command, plus
// bus-wide, signal, event and image cases.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/fault-matrix/transcript.h"

namespace fault_matrix {

struct ImageClassInfo {
  std::string_view name;       // 256K, 256KPrep, 512K: the image class and the drive kind alike
  bool preparationRow;         // catalogue row 150 names the image's product
};
const std::vector<ImageClassInfo>& imageClasses();

struct Case {
  std::string name;
  nlohmann::json scenario;
  bool reduced = false;  // part of the reduced form
};

// Where the fault-free run sent each command to the updated drive.
struct Point {
  std::uint32_t occurrence = 0;
  std::uint32_t length = 0;  // bytes asked for
  Bytes in;                  // what the drive delivered
};
// A completion signal the update asks for: its number, counted over the run, and its command.
struct SignalPoint {
  std::size_t number = 0;
  std::string command;
  std::uint32_t occurrence = 0;
};
struct Baseline {
  std::map<std::string, std::vector<Point>, std::less<>> points;  // by command name
  std::vector<SignalPoint> signals;  // after the scan; of the pages only the first two and the last
};

inline constexpr Address kUpdatedDrive{0, 2};

Case baselineCase(const ImageClassInfo& cls, std::uint64_t timeLimitMs);
Baseline baselineOf(const Transcript& transcript);

// Every case of one class but its baseline, in a fixed order.
std::vector<Case> matrixCases(const ImageClassInfo& cls, const Baseline& baseline, std::uint64_t timeLimitMs);

}  // namespace fault_matrix
