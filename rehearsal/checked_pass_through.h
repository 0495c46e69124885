#pragma once
// The program's pass-through in a rehearsal: every request goes to the same drives unchanged, the
// run's limits are checked before each command starts, so a run whose commands take no virtual time
// still ends, and changes tied to the nth command are made before it goes out.
#include <functional>
#include <memory>

#include "scsi/pass_through.h"

namespace rehearsal {

class CheckedPassThrough : public scsi::PassThrough {
 public:
  // `check` throws when the run must end; `beforeSend` runs as each command is about to reach the
  // drives (a command without a completion signal never does).
  CheckedPassThrough(scsi::PassThrough& inner, std::function<void()> check, std::function<void()> beforeSend = {})
      : inner_(inner), check_(std::move(check)), beforeSend_(std::move(beforeSend)) {}

  std::uint32_t supportInfo() override { return inner_.supportInfo(); }
  // A command starts with its completion signal (also one that cannot be created).
  std::unique_ptr<scsi::CompletionSignal> createSignal() override {
    check_();
    return inner_.createSignal();
  }
  void send(scsi::ScsiRequest& request) override {
    if (beforeSend_) beforeSend_();
    inner_.send(request);
  }
  void abandon(scsi::ScsiRequest& request) override { inner_.abandon(request); }
  scsi::ClaimResult claim(std::uint8_t adapter, std::uint8_t target) override {
    return inner_.claim(adapter, target);
  }
  void refreshDevices() override { inner_.refreshDevices(); }
  bool takesSyntheticImages() const override { return inner_.takesSyntheticImages(); }
  std::string supportProblem() override { return inner_.supportProblem(); }

 private:
  scsi::PassThrough& inner_;
  std::function<void()> check_;
  std::function<void()> beforeSend_;
};

}  // namespace rehearsal
