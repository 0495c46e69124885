// vm-sg-probe ADAPTER TARGET: sends an INQUIRY, a TEST UNIT READY and the vendor status query (CBh)
// to one drive through the SCSI generic back end, past the program's up-front capability check, and
// prints what each request record holds afterwards. Run without CAP_SYS_RAWIO it shows how a
// command the driver refuses comes back.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "platform/clock.h"
#include "scsi/sg/sg_pass_through.h"

namespace {

class SteadyClock : public platform::Clock {
 public:
  std::uint64_t nowMs() const override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
  void sleep(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  bool isVirtual() const override { return false; }
};

struct Probe {
  const char* name;
  std::uint8_t cdb[12];
  std::uint8_t cdbLength;
  std::uint8_t flags;
  std::uint32_t length;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vm-sg-probe ADAPTER TARGET\n";
    return 2;
  }
  SteadyClock clock;
  scsi::sg::SgPassThrough sg(clock, scsi::sg::realSystemCalls(), std::cerr);
  const Probe probes[] = {
      {"INQUIRY", {0x12, 0, 0, 0, 36, 0}, 6, scsi::kFlagNotify | scsi::kFlagDataIn, 36},
      {"TEST UNIT READY", {0x00, 0, 0, 0, 0, 0}, 6, scsi::kFlagNotify, 0},
      {"CBh", {0xCB, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10, scsi::kFlagNotify | scsi::kFlagDataIn, 0},
  };
  std::uint8_t buffer[64] = {};
  for (const Probe& p : probes) {
    scsi::ScsiRequest r;
    r.command = scsi::kCommandExecute;
    r.adapter = static_cast<std::uint8_t>(std::atoi(argv[1]));
    r.target = static_cast<std::uint8_t>(std::atoi(argv[2]));
    r.flags = p.flags;
    r.buffer = buffer;
    r.length = p.length;
    r.senseLength = scsi::kSenseLength;
    r.cdbLength = p.cdbLength;
    std::copy(p.cdb, p.cdb + p.cdbLength, r.cdb);
    r.timeoutMs = 2000;
    auto signal = sg.createSignal();
    r.signal = signal.get();
    sg.send(r);
    if (r.status == scsi::kStatusPending && !signal->wait(r.timeoutMs)) sg.abandon(r);
    std::printf("%s: status %u, target status %u, ASC %02Xh\n", p.name, r.status, r.targetStatus,
                r.sense[scsi::kSenseAscByte]);
  }
  return 0;
}
