#pragma once
// For measurements only: a pass-through whose claim holds nothing, so that the kernel's media polling
// and other programs keep reaching the drive during a download, to show what the claim keeps away.
#include <memory>

#include "scsi/pass_through.h"

namespace updater_rehearse {

class UnclaimedPassThrough : public scsi::PassThrough {
 public:
  explicit UnclaimedPassThrough(std::unique_ptr<scsi::PassThrough> inner) : inner_(std::move(inner)) {}

  std::uint32_t supportInfo() override { return inner_->supportInfo(); }
  std::unique_ptr<scsi::CompletionSignal> createSignal() override { return inner_->createSignal(); }
  void send(scsi::ScsiRequest& request) override { inner_->send(request); }
  void abandon(scsi::ScsiRequest& request) override { inner_->abandon(request); }
  scsi::ClaimResult claim(std::uint8_t, std::uint8_t) override { return {}; }
  void refreshDevices() override { inner_->refreshDevices(); }
  bool takesSyntheticImages() const override { return inner_->takesSyntheticImages(); }
  std::string supportProblem() override { return inner_->supportProblem(); }

 private:
  std::unique_ptr<scsi::PassThrough> inner_;
};

}  // namespace updater_rehearse
