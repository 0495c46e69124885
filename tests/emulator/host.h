/*
 * Runs commands against the emulated bus one at a time, so that each has completed, failed or
 * timed out when the call returns. All helpers go through Host::run, which sends a request record
 * and turns what the bus left in it into a Result. The short overload works on the shared scratch
 * record, where a test can still read details of the last command. The free functions make a
 * firmware image, sum it and write it page by page, taking the header fields from the image itself
 * so that commands and data agree.
 */
#pragma once
// A tiny host for the emulated bus: a clock that only moves when slept on, and the execution steps
// of one command (signal, fill, send, wait, give up after a time-out).
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "emulator/emulated_bus.h"
#include "platform/clock.h"
#include "scsi/scsi_request.h"

namespace emulator::testing {

// Time stands still between waits, so reading `now` before and after a command gives the exact
// milliseconds it took.
class FakeClock : public platform::Clock {
 public:
  std::uint64_t nowMs() const override { return now; }
  void sleep(std::uint32_t ms) override { now += ms; }
  bool isVirtual() const override { return true; }
  std::uint64_t now = 1000;
};

enum class Dir { None, In, Out };

// With signal false nothing was sent and the other fields keep their defaults. asc and senseKey
// are filled on CHECK CONDITION and are 0 otherwise.
struct Result {
  bool signal = false;
  bool timedOut = false;
  std::uint8_t status = 0, targetStatus = 0, asc = 0, senseKey = 0;
};

class Host {
 public:
  Host() : bus(clock) {}

  // One command on (adapter, target) with record `r`; a time-out gives the request up.
  Result run(scsi::ScsiRequest& r, std::initializer_list<std::uint8_t> cdb, Dir dir = Dir::None,
             std::uint8_t* buffer = nullptr, std::uint32_t length = 0, std::uint32_t timeoutMs = 2000,
             std::uint8_t adapter = 0, std::uint8_t target = 2) {
    Result res;
    auto signal = bus.createSignal();
    // This comes before the record is touched, so a reused record still holds the previous
    // command.
    if (!signal) return res;
    res.signal = true;
    r.command = scsi::kCommandExecute;
    r.adapter = adapter;
    r.target = target;
    r.flags = static_cast<std::uint8_t>(scsi::kFlagNotify | (dir == Dir::In    ? scsi::kFlagDataIn
                                                            : dir == Dir::Out ? scsi::kFlagDataOut
                                                                              : 0));
    r.buffer = buffer;
    r.length = length;
    r.senseLength = scsi::kSenseLength;
    r.cdbLength = static_cast<std::uint8_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), r.cdb);
    r.signal = signal.get();
    r.timeoutMs = timeoutMs;
    // Must be set before send(): the test after it takes any other value as completion, and a
    // status left in a reused record would skip the wait.
    r.status = scsi::kStatusPending;
    bus.send(r);
    if (r.status == scsi::kStatusPending && !signal->wait(timeoutMs)) {
      res.timedOut = true;
      // The bus has to let go of the request here, because the signal is destroyed when this
      // function returns and the caller may reuse the record and buffer.
      bus.abandon(r);
    }
    // The signal belongs to this call; a record that lives longer must not keep pointing to it.
    r.signal = nullptr;
    res.status = r.status;
    res.targetStatus = r.targetStatus;
    // The sense bytes may be left over from an earlier command in the same record, so they are
    // read only when this one reported CHECK CONDITION.
    if (r.targetStatus == scsi::kTargetCheckCondition) {
      res.asc = r.sense[scsi::kSenseAscByte];
      res.senseKey = r.sense[2];
    }
    return res;
  }

  Result run(std::initializer_list<std::uint8_t> cdb, Dir dir = Dir::None, std::uint8_t* buffer = nullptr,
             std::uint32_t length = 0, std::uint32_t timeoutMs = 2000) {
    return run(scratch, cdb, dir, buffer, length, timeoutMs);
  }

  Result testUnitReady() { return run({0, 0, 0, 0, 0, 0}); }
  Result statusQuery() { return run({0xCB, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Dir::In); }
  Result maintenance(std::uint8_t on) { return run({0xFE, on, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }
  Result preparation() { return run({0xBD, 0, 0x55, 0x50, 0x44, 0x54, 0x45, 0, 0, 0, 0, 0}); }
  // The address goes into bytes 2 to 5, high byte first, and the count into byte 7: 4 bytes at
  // 4FFC8h give BC 00 00 04 FF C8 00 04.
  Result readMemory(std::uint32_t address, std::uint8_t* buffer, std::uint8_t count) {
    return run({0xBC, 0, static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
                static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), 0, count, 0, 0, 0, 0},
               Dir::In, buffer, count);
  }
  // The status is dropped, so a read that brings no data shows as four zero bytes.
  std::array<std::uint8_t, 4> revision() {
    std::array<std::uint8_t, 4> rev{};
    readMemory(0x4FFC8, rev.data(), 4);
    return rev;
  }
  // Zero means the download is complete. The filler keeps a read that brought nothing from looking
  // like that: it returns EEh.
  std::uint8_t downloadState(std::uint32_t address = 0x91) {
    std::uint8_t state[2] = {0xEE, 0xEE};
    readMemory(address, state, 2);
    return state[0];
  }

  FakeClock clock;
  EmulatedBus bus;
  scsi::ScsiRequest scratch;
};

// A firmware image of `pages` pages with a seeded fill and `version` at FFC8h.
inline std::vector<std::uint8_t> makeImage(int pages, const char* version, std::uint32_t seed = 7) {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(pages) * 4096);
  for (auto& b : image) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat quickly, so the byte is taken from higher up. The
    // same seed gives the same image.
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  // Written after the fill, which would overwrite it. The image needs at least 16 pages to reach
  // this offset.
  for (int i = 0; i < 4; ++i) image[0xFFC8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(version[i]);
  return image;
}

// The byte sum modulo 65536: a sum of 65537 gives 1.
inline std::uint16_t checksumOf(const std::vector<std::uint8_t>& image) {
  std::uint32_t sum = 0;
  for (std::uint8_t b : image) sum += b;
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

// The firmware page write of page `page` of `image`, the fields as the transfer sends them.
inline Result writePage(Host& host, scsi::ScsiRequest& r, std::vector<std::uint8_t>& image, int page,
                        std::uint16_t checksum, std::array<std::uint8_t, 4> version, std::uint32_t timeoutMs = 2000) {
  std::uint8_t* data = image.data() + static_cast<std::size_t>(page) * 4096;
  // The checksum goes low byte first, so AC72h is sent as 72 AC. Checksum and version come from
  // the caller, who can make them disagree with the image; the other header bytes are read from
  // it.
  return host.run(r,
                  {0xF0, 0, image[0xFFCC], image[0xFFCD], static_cast<std::uint8_t>(page), image[0xFFC7],
                   static_cast<std::uint8_t>(checksum), static_cast<std::uint8_t>(checksum >> 8), version[0],
                   version[1], version[2], version[3]},
                  Dir::Out, data, 4096, timeoutMs);
}

// Every page in order with agreeing fields; the number of pages that failed.
inline int downloadAll(Host& host, std::vector<std::uint8_t>& image) {
  scsi::ScsiRequest r;
  const std::uint16_t sum = checksumOf(image);
  std::array<std::uint8_t, 4> version{image[0xFFC8], image[0xFFC9], image[0xFFCA], image[0xFFCB]};
  int failed = 0;
  const int pages = static_cast<int>(image.size() / 4096);
  for (int p = 0; p < pages; ++p) {
    // A failed page is counted and the next one is still sent. The last page gets 50 seconds
    // instead of 2.
    if (writePage(host, r, image, p, sum, version, p == pages - 1 ? 50000 : 2000).status != 1) ++failed;
  }
  return failed;
}

inline std::array<std::uint8_t, 4> text4(const char* s) { return field<4>(s); }

}  // namespace emulator::testing
