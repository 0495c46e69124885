#pragma once
// The window system's own system commands (those of a window menu) and what it does with one that the
// screen's handler leaves to it. The four lowest bits of an id are the window system's own business:
// they do not tell commands apart.
#include <string_view>

namespace platform {

enum class SystemDefault {
  None,   // the window changes in place (moves, sizes, minimises, opens its menu): nothing the screen sees
  Close,  // closes the window the usual way: for a dialog, its cancel command, as the close box
};

struct SystemCommandSpec {
  unsigned id;
  std::string_view name;
  SystemDefault handling;
};

inline constexpr SystemCommandSpec kSystemCommands[] = {
    {0xF000, "size", SystemDefault::None},        {0xF010, "move", SystemDefault::None},
    {0xF020, "minimize", SystemDefault::None},    {0xF030, "maximize", SystemDefault::None},
    {0xF040, "next window", SystemDefault::None}, {0xF050, "previous window", SystemDefault::None},
    {0xF060, "close", SystemDefault::Close},      {0xF090, "mouse menu", SystemDefault::None},
    {0xF100, "key menu", SystemDefault::None},    {0xF120, "restore", SystemDefault::None},
    {0xF130, "task list", SystemDefault::None},
};

// What the window system does with `id` (its four lowest bits ignored) after the screen's handler:
// None also for a command of the program's own, such as the version entry 16.
SystemDefault systemDefault(unsigned id);

}  // namespace platform
