#pragma once
// The version of the program and its tools, as `--version` prints it after each one's name.
#include <string_view>

namespace res {

inline constexpr std::string_view kVersion = "2.10";

}  // namespace res
