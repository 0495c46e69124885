#pragma once
// Time as the program sees it: real on a desktop, virtual in the headless back end.
#include <cstdint>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t nowMs() const = 0;
  // Blocks for `ms`. Windows keep repainting but take no input meanwhile. A virtual clock advances.
  virtual void sleep(std::uint32_t ms) = 0;
  // Called now and then by a wait that blocks elsewhere (poll on a device), so windows keep painting.
  virtual void idle() {}
  virtual bool isVirtual() const = 0;
};

}  // namespace platform
