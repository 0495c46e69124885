#include "scsi/sg/device_map.h"

#include <fcntl.h>
#include <scsi/sg.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <ostream>
#include <utility>

#include "platform/stderr_text.h"

namespace scsi::sg {
namespace {

constexpr int kFirstAsyncVersion = 30000;  // the sg driver's v3 interface

std::optional<int> numberAfter(const std::string& name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  int value = 0;
  const char* first = name.data() + prefix.size();
  const char* last = name.data() + name.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last || value < 0) return std::nullopt;
  return value;
}

// "2:0:5:0", possibly at the end of a longer path.
std::optional<Hctl> parseHctl(const std::string& text) {
  const std::string name = text.substr(text.find_last_of('/') + 1);
  Hctl h;
  int* fields[] = {&h.host, &h.channel, &h.target, &h.lun};
  const char* p = name.data();
  const char* last = name.data() + name.size();
  for (int i = 0; i < 4; ++i) {
    const auto [end, ec] = std::from_chars(p, last, *fields[i]);
    if (ec != std::errc() || *fields[i] < 0) return std::nullopt;
    p = end;
    if (i < 3) {
      if (p == last || *p != ':') return std::nullopt;
      ++p;
    }
  }
  if (p != last) return std::nullopt;
  return h;
}

// SCSI peripheral device types of CD drives: 5 (CD/DVD) and 4 (write-once, which early CD-R drives
// report). A type that cannot be read (-1) counts as possibly one.
bool mayBeCdType(int type) { return type < 0 || type == 4 || type == 5; }

int sysfsType(SystemCalls& sys, const std::string& name) {
  const std::string text = sys.readFile(std::string(kGenericClass) + "/" + name + "/device/type");
  int value = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || value < 0) return -1;
  return value;
}

// A group the user can be told to join: one with a name, and not the superuser's.
bool joinable(const std::string& group) {
  if (group.empty() || group == "root") return false;
  return !std::all_of(group.begin(), group.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void reportUnopenable(SystemCalls& sys, std::ostream& err, const std::string& node, const std::string& where,
                      int error) {
  err << "updater: " << node << where;
  if (error == EBUSY || error == EAGAIN) {
    err << " is left out: another program holds it for itself alone (an update under way, or a burning "
           "program); it is offered again at a scan after that program has let it go\n";
    return;
  }
  err << " is left out: it cannot be opened for reading and writing (" << std::strerror(error) << ")";
  if (error != EACCES && error != EPERM) {
    err << "\n";
    return;
  }
  const std::string group = sys.groupOf(node);
  err << "; it belongs to group " << (group.empty() ? std::string("(unknown)") : platform::stderrText(group))
      << ": log in at the machine's own seat (the desktop grants that user its CD drives), or ";
  if (joinable(group)) {
    err << "join the group with: sudo usermod -aG " << platform::stderrText(group) << " \"$USER\" and log in again\n";
  } else {
    err << "check who may open it with: ls -l " << node << "\n";
  }
}

// Why a CD-type device at `h` cannot be offered in the drive list; empty when it can. `adapter` is
// its bus's place among the buses, or -1 when its bus is not numbered.
std::string outOfReach(const Hctl& h, int adapter) {
  if (h.lun != 0) return "its logical unit is " + std::to_string(h.lun) + ", and drives are asked at logical unit 0 only";
  if (h.target >= kScanTargets) {
    return "its SCSI id is " + std::to_string(h.target) + ", and the scan asks ids 0 to 6 only";
  }
  if (adapter < 0 || adapter >= kScanAdapters) {
    return "its bus (host " + std::to_string(h.host) + ", channel " + std::to_string(h.channel) +
           ") comes after four others with CD-type devices, and the scan asks four (SCSI Port0 to Port3)";
  }
  return {};
}

bool withinIds(const Hctl& h) { return h.lun == 0 && h.target >= 0 && h.target < kScanTargets; }

// One generic node /sys lists with a device that may be a CD drive.
struct Candidate {
  std::string node;
  std::optional<Hctl> hctl;  // from /sys until the open node's driver has said
  int fd = -1;
  bool openFailed = false;
  bool exclusive = false;
};

std::vector<Candidate> listCandidates(SystemCalls& sys) {
  std::vector<std::pair<int, std::string>> names;  // by sg number, for a stable order
  for (const std::string& name : sys.listDirectory(kGenericClass)) {
    if (const auto n = numberAfter(name, "sg")) names.emplace_back(*n, name);
  }
  std::sort(names.begin(), names.end());
  std::vector<Candidate> candidates;
  for (const auto& [number, name] : names) {
    // Disks and the like are not this program's business: never opened.
    if (!mayBeCdType(sysfsType(sys, name))) continue;
    candidates.push_back({"/dev/" + name, parseHctl(sys.readLink(std::string(kGenericClass) + "/" + name + "/device"))});
  }
  return candidates;
}

// The buses (host, channel) that carry a device the scan could ask, in ascending order.
std::vector<std::pair<int, int>> numberBuses(const std::vector<Candidate>& candidates) {
  std::vector<std::pair<int, int>> buses;
  for (const Candidate& c : candidates) {
    if (c.hctl && withinIds(*c.hctl)) buses.emplace_back(c.hctl->host, c.hctl->channel);
  }
  std::sort(buses.begin(), buses.end());
  buses.erase(std::unique(buses.begin(), buses.end()), buses.end());
  return buses;
}

int adapterOf(const std::vector<std::pair<int, int>>& buses, const Hctl& h) {
  const auto it = std::find(buses.begin(), buses.end(), std::pair{h.host, h.channel});
  return it == buses.end() ? -1 : static_cast<int>(it - buses.begin());
}

}  // namespace

std::string hctlText(const Hctl& h) {
  return std::to_string(h.host) + ":" + std::to_string(h.channel) + ":" + std::to_string(h.target) + ":" +
         std::to_string(h.lun);
}

bool driverAddress(SystemCalls& sys, int fd, Hctl& address, int& type) {
  sg_scsi_id id{};
  if (sys.ioctl(fd, SG_GET_SCSI_ID, &id) != 0) return false;
  address = Hctl{id.host_no, id.channel, id.scsi_id, id.lun};
  type = id.scsi_type;
  return true;
}

std::size_t DeviceMap::adapterCount(SystemCalls& sys) { return numberBuses(listCandidates(sys)).size(); }

void DeviceMap::build(SystemCalls& sys, std::ostream& err) {
  std::vector<SgDevice> held;
  for (SgDevice& d : devices_) {
    if (d.exclusive) {
      held.push_back(std::move(d));
    } else {
      sys.close(d.fd);
    }
  }
  devices_.clear();

  std::vector<Candidate> candidates = listCandidates(sys);
  for (Candidate& c : candidates) {
    const auto kept = std::find_if(held.begin(), held.end(), [&](const SgDevice& d) { return d.node == c.node; });
    if (kept != held.end()) {
      c.hctl = kept->hctl;
      c.fd = kept->fd;
      c.exclusive = true;
      held.erase(kept);
      continue;
    }
    if (c.hctl && !withinIds(*c.hctl)) continue;  // named below, never opened
    const std::string where = c.hctl ? " (" + hctlText(*c.hctl) + ")" : std::string();
    c.fd = sys.open(c.node, kNodeFlags);
    if (c.fd < 0) {
      reportUnopenable(sys, err, c.node, where, errno);
      c.openFailed = true;
      continue;
    }
    int version = 0;
    if (sys.ioctl(c.fd, SG_GET_VERSION_NUM, &version) < 0 || version < kFirstAsyncVersion) {
      err << "updater: " << c.node << " is left out: its SCSI generic driver is too old (version " << version
          << ", 3.0 or later needed)\n";
      sys.close(c.fd);
      c = Candidate{};
      continue;
    }
    // The open node's driver has the last word on its address: the name read from /sys may be stale
    // if devices came and went in between, and a command must never reach the wrong drive. (An open
    // descriptor stays with its device for good: a device that goes away leaves it answering ENODEV.)
    Hctl address;
    int type = -1;
    if (driverAddress(sys, c.fd, address, type)) {
      c.hctl = address;
      if (!mayBeCdType(type)) {
        sys.close(c.fd);
        c = Candidate{};
      }
    } else if (!c.hctl) {
      err << "updater: " << c.node << " is left out: its SCSI address cannot be read (" << std::strerror(errno)
          << ")\n";
      sys.close(c.fd);
      c = Candidate{};
    }
  }
  // A held node /sys no longer lists: its device went away, which its descriptor will tell.
  for (SgDevice& d : held) candidates.push_back({d.node, d.hctl, d.fd, false, true});

  const auto buses = numberBuses(candidates);
  for (const Candidate& c : candidates) {
    if (!c.hctl) continue;
    const int adapter = adapterOf(buses, *c.hctl);
    const std::string why = outOfReach(*c.hctl, adapter);
    if (!why.empty()) {
      if (!c.openFailed) err << "updater: " << c.node << " (" << hctlText(*c.hctl) << ") cannot be offered: " << why << "\n";
      if (c.fd >= 0 && !c.exclusive) sys.close(c.fd);
      if (!c.exclusive) continue;
    }
    if (c.fd < 0) continue;
    const bool reachable = why.empty();
    devices_.push_back({static_cast<std::uint8_t>(reachable ? adapter : 0xFF),
                        static_cast<std::uint8_t>(reachable ? c.hctl->target : 0xFF), c.node, hctlText(*c.hctl),
                        *c.hctl, c.fd, c.exclusive});
  }
}

void DeviceMap::closeAll(SystemCalls& sys) {
  for (const SgDevice& d : devices_) sys.close(d.fd);
  devices_.clear();
}

const SgDevice* DeviceMap::find(std::uint8_t adapter, std::uint8_t target) const {
  if (adapter >= kScanAdapters || target >= kScanTargets) return nullptr;
  for (const SgDevice& d : devices_) {
    if (d.adapter == adapter && d.target == target) return &d;
  }
  return nullptr;
}

SgDevice* DeviceMap::findByFd(int fd) {
  for (SgDevice& d : devices_) {
    if (d.fd == fd) return &d;
  }
  return nullptr;
}

SgDevice DeviceMap::take(int fd) {
  const auto it = std::find_if(devices_.begin(), devices_.end(), [&](const SgDevice& d) { return d.fd == fd; });
  if (it == devices_.end()) return {};
  SgDevice device = std::move(*it);
  devices_.erase(it);
  return device;
}

void DeviceMap::remove(const std::string& node) {
  std::erase_if(devices_, [&](const SgDevice& d) { return d.node == node; });
}

}  // namespace scsi::sg
