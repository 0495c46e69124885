#pragma once
// The emulated drives behind a pass-through that behaves as a real machine's does where it differs:
// it takes no synthetic image, and another program may hold a drive.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scsi/pass_through.h"

namespace testing_bus {

class RealMachineBus : public scsi::PassThrough {
 public:
  explicit RealMachineBus(scsi::PassThrough& drives) : drives_(drives) {}

  bool takesSynthetic = false;
  std::string holder;  // not empty: every drive is held by it
  std::size_t sent = 0;
  std::vector<std::size_t> sentAtRefresh;  // how many commands had been sent at each refresh

  std::uint32_t supportInfo() override { return drives_.supportInfo(); }
  std::unique_ptr<scsi::CompletionSignal> createSignal() override { return drives_.createSignal(); }
  void send(scsi::ScsiRequest& request) override {
    ++sent;
    drives_.send(request);
  }
  void refreshDevices() override {
    sentAtRefresh.push_back(sent);
    drives_.refreshDevices();
  }
  void abandon(scsi::ScsiRequest& request) override { drives_.abandon(request); }
  scsi::ClaimResult claim(std::uint8_t adapter, std::uint8_t target) override {
    if (holder.empty()) return drives_.claim(adapter, target);
    scsi::ClaimResult busy;
    busy.busy = true;
    busy.reason = holder;
    return busy;
  }
  bool takesSyntheticImages() const override { return takesSynthetic; }

 private:
  scsi::PassThrough& drives_;
};

}  // namespace testing_bus
