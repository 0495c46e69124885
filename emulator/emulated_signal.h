#pragma once
// The completion signal of the emulated bus: a wait runs the bus's clock up to the completion.
#include "scsi/pass_through.h"

namespace emulator {

class EmulatedBus;

class EmulatedSignal : public scsi::CompletionSignal {
 public:
  explicit EmulatedSignal(EmulatedBus& bus) : bus_(&bus) {}
  ~EmulatedSignal() override;
  EmulatedSignal(const EmulatedSignal&) = delete;
  EmulatedSignal& operator=(const EmulatedSignal&) = delete;

  bool wait(std::uint32_t ms) override;

 private:
  friend class EmulatedBus;
  EmulatedBus* bus_;        // null once the bus is gone
  bool signalled_ = false;  // auto-reset: one wait consumes it
};

}  // namespace emulator
