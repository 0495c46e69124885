#pragma once
// Control ids of the main dialog's layout (102): the scan fills its list, the Update command reads the
// selection and puts the focus back on Cancel.

namespace run::main_ids {

inline constexpr int kUpdate = 1;
inline constexpr int kCancel = 2;
inline constexpr int kDriveList = 1001;
inline constexpr int kRescan = 1002;
inline constexpr int kInstruction = 1008;
inline constexpr int kEmpty = 1011;
inline constexpr int kModelLabel = 1012;

}  // namespace run::main_ids
