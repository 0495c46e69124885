#pragma once
// The fault kinds the matrix stages on each command: what the drive answers instead of its own
// answer, one row each.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/fault-matrix/commands.h"

namespace fault_matrix {

// How a data fault shapes its bytes from what the drive would have sent at that point.
enum class DataShape { None, OneByte, Half, AllButOne, Zeros, AllFF, Pattern, Longer };

struct FaultKind {
  std::string_view name;
  std::string_view what;             // for --list and the scenario's description
  nlohmann::json outcome;            // the fault's outcome fields
  std::optional<DataShape> data;     // data-in bytes in place of the drive's own
};

const std::vector<FaultKind>& faultKinds();

// The bytes of `shape` for a command reading `length` bytes whose fault-free answer was `truth`.
Bytes shapeData(DataShape shape, const Bytes& truth, std::size_t length);

}  // namespace fault_matrix
