/*
 * Looks up a system command's handling in kSystemCommands: 0xF063 masks to 0xF060, Close.
 */
#include "platform/system_commands.h"

namespace platform {

SystemDefault systemDefault(unsigned id) {
  for (const auto& c : kSystemCommands) {
    if (c.id == (id & 0xFFF0u)) return c.handling;
  }
  return SystemDefault::None;
}

}  // namespace platform
