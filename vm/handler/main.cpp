// vm-tcmu-handler: serves one drive of a rehearsal scenario as a userspace SCSI device through the
// kernel's target stack (the command ring of /dev/uioN). SIGUSR1 tells it that the kernel's scan of
// the unit is over and the drive's own commands begin; SIGTERM ends it, with one line counting the
// commands that were not the program's, by phase of the update. With --control FIFO it takes the
// user's changes to the drive ("medium 0", "tray 1", one a line) from a named pipe it makes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "emulator/emulated_drive.h"
#include "rehearsal/scenario.h"
#include "rehearsal/work_dir.h"
#include "res/catalogue.h"
#include "vm/handler/drive_server.h"
#include "vm/handler/foreign_tally.h"
#include "vm/handler/tcmu_ring.h"

namespace {

// Prepares one emulated drive and its mapped command ring, then runs a single-threaded poll loop
// until told to stop. The signal handlers only set these flags, and the loop acts on them between
// waits. Each pass takes drive changes first, then fetches queued commands and answers or parks
// them, then settles aborts, then completes parked answers that have fallen due. The kernel is
// notified at most once per pass, after every completion has been written to the ring.
volatile sig_atomic_t gServe = 0;
volatile sig_atomic_t gStop = 0;

void onServe(int) { gServe = 1; }
void onStop(int) { gStop = 1; }

// Monotonic, so setting the wall clock cannot stretch or cut short a held command. 5 s and
// 250,000,000 ns give 5250.
std::uint64_t nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000u + static_cast<std::uint64_t>(t.tv_nsec) / 1000000u;
}

std::string cdbText(const vm::RingCommand& c) {
  std::string s;
  // Holds the longest piece: a space, two hex digits and the terminating zero.
  char b[4];
  for (int i = 0; i < c.cdbBytes; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", c.cdb[i]);
    s += b;
  }
  return s;
}

// The last two characters of the firmware version in the scenario's image, which the page write
// carries in the CDB bytes the target stack leaves out.
std::optional<std::array<std::uint8_t, 2>> versionTail(const rehearsal::Scenario& scenario) {
  auto it = scenario.files.find("CDRFIRM.BIN");
  if (it == scenario.files.end()) return std::nullopt;
  auto made = rehearsal::WorkDir::make();
  auto* scratch = std::get_if<rehearsal::WorkDir>(&made);
  if (!scratch) return std::nullopt;
  const auto placed = scratch->place("CDRFIRM.BIN", it->second, res::Catalogue::builtIn());
  if (std::holds_alternative<rehearsal::Error>(placed)) return std::nullopt;
  std::ifstream in(scratch->path() / "CDRFIRM.BIN", std::ios::binary);
  // Reads the bytes at FFCAh and FFCBh. An image too short to hold both fails the read below and
  // yields nullopt, as every other failure here does.
  in.seekg(0xFFCA);
  char tail[2];
  if (!in.read(tail, 2)) return std::nullopt;
  return std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(tail[0]), static_cast<std::uint8_t>(tail[1])};
}

// Applies every whole line waiting in the pipe.
void takeChanges(int fd, std::string& pending, emulator::EmulatedDrive& drive, bool trace) {
  char buffer[256];
  // Relies on a non-blocking descriptor: an empty pipe makes read return -1 and ends the loop,
  // where a blocking one would stall the command loop.
  for (long n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) pending.append(buffer, static_cast<std::size_t>(n));
  // The erase also runs after the continue below, so an unknown line is dropped rather than met
  // again. An unfinished line stays in pending: "tray 1\nmed" opens the tray and keeps "med" for
  // the next call.
  for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
    const std::string line = pending.substr(0, end);
    if (line == "medium 1" || line == "medium 0") {
      drive.setMedium(line.back() == '1');
    } else if (line == "tray 1" || line == "tray 0") {
      drive.setTrayOpen(line.back() == '1');
    } else {
      std::cerr << "vm-tcmu-handler: unknown drive change \"" << line << "\"\n";
      continue;
    }
    if (trace) std::cerr << "vm-tcmu-handler: drive change: " << line << '\n';
  }
}

// A command whose answer is ready but held back. It is a copy, because the list it was fetched
// into is cleared on every pass.
struct Parked {
  vm::RingCommand command;
  vm::Answer answer;
  std::uint64_t dueMs;  // 0: only an abort ends it
};

int usage() {
  std::cerr << "usage: vm-tcmu-handler UIO_DEVICE SCENARIO.json DRIVE_INDEX [--trace] [--control FIFO]\n"
               "       vm-tcmu-handler --list SCENARIO.json   (one line per drive: index adapter target present)\n";
  return 2;
}

// The result points into loaded, which the caller must keep alive and unchanged while using it.
// Null means the error has already been printed.
const rehearsal::Scenario* load(const char* path, std::variant<rehearsal::Scenario, rehearsal::ScenarioError>& loaded) {
  loaded = rehearsal::loadScenario(path);
  if (auto* error = std::get_if<rehearsal::ScenarioError>(&loaded)) {
    std::cerr << "vm-tcmu-handler: " << path << ": " << error->text() << '\n';
    return nullptr;
  }
  return &std::get<rehearsal::Scenario>(loaded);
}

}  // namespace

int main(int argc, char** argv) {
  std::variant<rehearsal::Scenario, rehearsal::ScenarioError> loaded;
  if (argc == 3 && std::strcmp(argv[1], "--list") == 0) {
    const rehearsal::Scenario* listed = load(argv[2], loaded);
    if (!listed) return 2;
    for (std::size_t i = 0; i < listed->drives.size(); ++i) {
      const auto& c = listed->drives[i].config;
      std::cout << i << ' ' << int{c.adapter} << ' ' << int{c.target} << ' ' << (c.present ? 1 : 0) << '\n';
    }
    return 0;
  }
  if (argc < 4) return usage();
  const std::string uio = argv[1];
  bool trace = false;
  std::string controlPath;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--trace") == 0) {
      trace = true;
    } else if (std::strcmp(argv[i], "--control") == 0 && i + 1 < argc) {
      // Steps over the path as well; a trailing --control without one falls through to the usage
      // text.
      controlPath = argv[++i];
    } else {
      return usage();
    }
  }
  const rehearsal::Scenario* found = load(argv[2], loaded);
  if (!found) return 2;
  const auto& scenario = *found;
  // A negative number wraps to a huge index, so the range check below turns it away too.
  const auto index = static_cast<std::size_t>(std::atoi(argv[3]));
  if (index >= scenario.drives.size()) {
    std::cerr << "vm-tcmu-handler: the scenario has no drive " << index << '\n';
    return 2;
  }
  emulator::EmulatedDrive drive(scenario.drives[index].config, [](const std::string& text) {
    std::cerr << "vm-tcmu-handler: violation: " << text << '\n';
  });
  vm::DriveServer server(drive);
  if (auto tail = versionTail(scenario)) server.setVersionTail(*tail);

  // "/dev/uio0" gives "uio0". Without a slash, npos + 1 wraps to 0 and the whole name is kept.
  const std::string name = uio.substr(uio.rfind('/') + 1);
  std::size_t size = 0;
  {
    std::ifstream s("/sys/class/uio/" + name + "/maps/map0/size");
    std::string text;
    s >> text;
    // Base 0 accepts the 0x prefix that sysfs writes. A missing file leaves the text empty and the
    // size 0, which is refused below.
    size = std::strtoul(text.c_str(), nullptr, 0);
  }
  const int fd = ::open(uio.c_str(), O_RDWR);
  if (fd < 0 || size == 0) {
    std::cerr << "vm-tcmu-handler: cannot open " << uio << ": " << std::strerror(errno) << '\n';
    return 1;
  }
  // Shared, so that the kernel and this process see each other's writes to the ring. Offset 0
  // selects map0, whose size was read above.
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    std::cerr << "vm-tcmu-handler: cannot map " << uio << ": " << std::strerror(errno) << '\n';
    return 1;
  }
  vm::TcmuRing ring(static_cast<std::uint8_t*>(map), size);
  if (!ring.usable()) {
    std::cerr << "vm-tcmu-handler: " << uio << " holds no command ring this handler knows\n";
    return 1;
  }

  int control = -1;
  std::string pendingChanges;
  if (!controlPath.empty()) {
    ::unlink(controlPath.c_str());
    // Open for writing as well, so that the pipe never reads as closed between two writers.
    if (::mkfifo(controlPath.c_str(), 0666) != 0 || ::chmod(controlPath.c_str(), 0666) != 0 ||
        (control = ::open(controlPath.c_str(), O_RDWR | O_NONBLOCK)) < 0) {
      std::cerr << "vm-tcmu-handler: cannot make " << controlPath << ": " << std::strerror(errno) << '\n';
      return 1;
    }
  }

  struct sigaction sa{};
  sa.sa_handler = onServe;
  sigaction(SIGUSR1, &sa, nullptr);
  sa.sa_handler = onStop;
  sigaction(SIGTERM, &sa, nullptr);
  // Printed only once both handlers are in place; before that, SIGUSR1 would end the process by
  // default.
  std::cerr << "vm-tcmu-handler: serving drive " << index << " on " << uio << '\n';

  std::vector<Parked> parked;
  std::vector<vm::RingCommand> commands;
  std::vector<vm::TaskManagement> notices;
  vm::ForeignTally foreign;
  // Only writes the completion into the ring. The caller must set answered so that the kernel is
  // notified at the end of the pass.
  auto finish = [&](const vm::RingCommand& c, const vm::Answer& a) {
    ring.complete(c, a.status, a.data, a.sense.empty() ? nullptr : a.sense.data(), a.sense.size());
    if (trace) {
      std::cerr << "vm-tcmu-handler: " << cdbText(c) << " -> status " << int{a.status};
      // Bytes 2 and 12 are the sense key and the additional sense code of fixed-format sense, so
      // sense that is not empty must reach at least 13 bytes.
      if (!a.sense.empty()) std::fprintf(stderr, " sense %02X/%02X", a.sense[2], a.sense[12]);
      std::cerr << ", " << a.data.size() << " bytes";
      if (server.serving() && !vm::isFamilyCommand(c.cdb, c.cdbBytes)) std::cerr << " (not the program's)";
      std::cerr << '\n';
    }
  };

  while (!gStop) {
    if (gServe && !server.serving()) server.startServing();
    int timeout = -1;
    const std::uint64_t now = nowMs();
    // Waits no longer than the nearest due time: at 1000, answers due at 1500 and 1200 give 200
    // ms, and an overdue one gives 0. With nothing due the timeout stays -1 and poll waits for an
    // event.
    for (const auto& p : parked) {
      if (p.dueMs == 0) continue;
      const int left = p.dueMs > now ? static_cast<int>(p.dueMs - now) : 0;
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    pollfd pfds[2] = {{fd, POLLIN, 0}, {control, POLLIN, 0}};
    const int ready = ::poll(pfds, control < 0 ? 1 : 2, timeout);
    // A signal is no failure: the pass goes on, and the flags are looked at again.
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (pfds[0].revents & POLLIN)) {
      std::uint32_t events = 0;
      // Takes the UIO event count, which clears the readiness; otherwise the next poll would
      // return at once. The count itself is not needed, since fetch finds what is queued.
      if (::read(fd, &events, sizeof events) < 0 && errno != EINTR) break;
    }
    // Checked again because the signal may have come during poll; the commands fetched below then
    // already count as the drive's own phase.
    if (gServe && !server.serving()) server.startServing();
    // A change is written before the command that follows it is sent: take changes first.
    if (control >= 0) takeChanges(control, pendingChanges, drive, trace);

    bool answered = false;
    commands.clear();
    notices.clear();
    ring.fetch(commands, notices);
    for (const auto& c : commands) {
      if (server.serving()) foreign.count(c.cdb, c.cdbBytes);
      const vm::Answer a = server.answer(c.cdb, c.cdbBytes, ring.dataOut(c), c.dataLength());
      if (a.neverCompletes || a.delayMs > 0) {
        if (trace) std::cerr << "vm-tcmu-handler: " << cdbText(c) << " held for " << a.delayMs << " ms\n";
        // Due 0 marks an answer that never completes. The clock is read again so that the delay
        // starts after the answer was worked out.
        parked.push_back({c, a, a.neverCompletes ? 0 : nowMs() + a.delayMs});
        continue;
      }
      finish(c, a);
      answered = true;
    }
    // An aborted command is handed back at once; the kernel drops whatever it carries.
    for (const auto& n : notices) {
      // Runs after the commands of the same pass, so a command fetched together with its abort is
      // already parked. An id that matches nothing parked is ignored.
      for (auto id : n.ids) {
        for (auto it = parked.begin(); it != parked.end(); ++it) {
          if (it->command.id != id) continue;
          vm::Answer aborted;
          aborted.status = vm::kStatusTaskAborted;
          if (trace) std::cerr << "vm-tcmu-handler: abort of " << cdbText(it->command) << '\n';
          finish(it->command, aborted);
          // Erased only after finish has read the command; the iterator is invalid from here,
          // hence the break.
          parked.erase(it);
          answered = true;
          break;
        }
      }
    }
    // A fresh reading, so that delays which ran out while this pass was answering are completed
    // now rather than after another poll.
    const std::uint64_t after = nowMs();
    for (auto it = parked.begin(); it != parked.end();) {
      if (it->dueMs != 0 && it->dueMs <= after) {
        finish(it->command, it->answer);
        it = parked.erase(it);
        answered = true;
      } else {
        ++it;
      }
    }
    if (answered) {
      const std::uint32_t kick = 0;
      // A four-byte write to the UIO device makes the kernel look at the ring; one covers all
      // completions of the pass.
      if (::write(fd, &kick, sizeof kick) < 0) std::cerr << "vm-tcmu-handler: cannot notify the kernel\n";
    }
  }
  std::cerr << "vm-tcmu-handler: " << foreign.summary() << '\n';
  ::munmap(map, size);
  ::close(fd);
  return 0;
}
