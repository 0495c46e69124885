#include "scsi/sg/device_map.h"

#include <fcntl.h>
#include <scsi/sg.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <ostream>

namespace scsi::sg {
namespace {

constexpr const char* kHostClass = "/sys/class/scsi_host";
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

struct Hctl {
  int host = -1, channel = -1, target = -1, lun = -1;
};

// "2:0:5:0", possibly at the end of a longer path.
std::optional<Hctl> parseHctl(const std::string& text) {
  const std::string name = text.substr(text.find_last_of('/') + 1);
  Hctl h;
  int* fields[] = {&h.host, &h.channel, &h.target, &h.lun};
  const char* p = name.data();
  const char* last = name.data() + name.size();
  for (int i = 0; i < 4; ++i) {
    const auto [end, ec] = std::from_chars(p, last, *fields[i]);
    if (ec != std::errc()) return std::nullopt;
    p = end;
    if (i < 3) {
      if (p == last || *p != ':') return std::nullopt;
      ++p;
    }
  }
  if (p != last) return std::nullopt;
  return h;
}

std::string hctlText(const Hctl& h) {
  return std::to_string(h.host) + ":" + std::to_string(h.channel) + ":" + std::to_string(h.target) + ":" +
         std::to_string(h.lun);
}

}  // namespace

std::vector<int> DeviceMap::hostNumbers(SystemCalls& sys) {
  std::vector<int> hosts;
  for (const std::string& name : sys.listDirectory(kHostClass)) {
    if (const auto n = numberAfter(name, "host")) hosts.push_back(*n);
  }
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  return hosts;
}

namespace {

// SCSI peripheral device types of CD drives: 5 (CD/DVD) and 4 (write-once, which early CD-R drives
// report). A type that cannot be read counts as possibly one.
bool mayBeCdDrive(SystemCalls& sys, const std::string& name) {
  const std::string type = sys.readFile(std::string(kGenericClass) + "/" + name + "/device/type");
  if (type.empty()) return true;
  const long value = std::strtol(type.c_str(), nullptr, 10);
  return value == 4 || value == 5;
}

}  // namespace

void DeviceMap::build(SystemCalls& sys, std::ostream& err) {
  closeAll(sys);
  const std::vector<int> hosts = hostNumbers(sys);

  std::vector<std::pair<int, std::string>> nodes;  // by sg number, for a stable order
  for (const std::string& name : sys.listDirectory(kGenericClass)) {
    if (const auto n = numberAfter(name, "sg")) nodes.emplace_back(*n, name);
  }
  std::sort(nodes.begin(), nodes.end());

  for (const auto& [number, name] : nodes) {
    const std::string node = "/dev/" + name;
    std::optional<Hctl> hctl = parseHctl(sys.readLink(std::string(kGenericClass) + "/" + name + "/device"));
    auto fits = [&](const Hctl& h) {
      return h.channel == 0 && h.lun == 0 && h.target >= 0 && h.target <= 255 &&
             std::binary_search(hosts.begin(), hosts.end(), h.host);
    };
    if (hctl && !fits(*hctl)) continue;

    // Read and write: the driver lets the drives' vendor commands through on such a node without any
    // capability, while a node opened only for reading filters them.
    const int fd = sys.open(node, O_RDWR | O_NONBLOCK);
    if (fd < 0) {
      const int e = errno;
      if (e == EACCES || e == EPERM) {
        // Disks and the like are not this program's business; a CD-type drive (or one of unknown type)
        // may be the drive the user came for.
        if (!mayBeCdDrive(sys, name)) continue;
        const std::string group = sys.groupOf(node);
        err << "updater: " << node << (hctl ? " (" + hctlText(*hctl) + ")" : std::string())
            << " is left out: it cannot be opened for reading and writing (" << std::strerror(e) << "); it "
            << (group.empty() ? std::string("belongs to a group") : "belongs to group " + group)
            << ": log in at the machine's own seat (the desktop grants that user its CD drives), or join the group"
            << " with: sudo usermod -aG " << (group.empty() ? std::string("cdrom") : group)
            << " \"$USER\" and log in again\n";
      } else {
        err << "updater: " << node << (hctl ? " (" + hctlText(*hctl) + ")" : std::string())
            << " is left out: it cannot be opened for reading and writing (" << std::strerror(e) << ")\n";
      }
      continue;
    }
    int version = 0;
    if (sys.ioctl(fd, SG_GET_VERSION_NUM, &version) < 0 || version < kFirstAsyncVersion) {
      err << "updater: " << node << " is left out: its SCSI generic driver is too old (version " << version
          << ", 3.0 or later needed)\n";
      sys.close(fd);
      continue;
    }
    // The open node's driver has the last word on its address: the name read from /sys may be stale
    // if devices came and went in between, and a command must never reach the wrong drive.
    sg_scsi_id id{};
    if (sys.ioctl(fd, SG_GET_SCSI_ID, &id) == 0) {
      hctl = Hctl{id.host_no, id.channel, id.scsi_id, id.lun};
    } else if (!hctl) {
      err << "updater: " << node << " is left out: its SCSI address cannot be read (" << std::strerror(errno)
          << ")\n";
      sys.close(fd);
      continue;
    }
    if (!fits(*hctl)) {
      sys.close(fd);
      continue;
    }
    const auto adapter = std::lower_bound(hosts.begin(), hosts.end(), hctl->host) - hosts.begin();
    if (adapter > 255) {
      sys.close(fd);
      continue;
    }
    devices_.push_back({static_cast<std::uint8_t>(adapter), static_cast<std::uint8_t>(hctl->target), node,
                        hctlText(*hctl), fd});
  }
}

void DeviceMap::closeAll(SystemCalls& sys) {
  for (const SgDevice& d : devices_) sys.close(d.fd);
  devices_.clear();
}

const SgDevice* DeviceMap::find(std::uint8_t adapter, std::uint8_t target) const {
  for (const SgDevice& d : devices_) {
    if (d.adapter == adapter && d.target == target) return &d;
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

}  // namespace scsi::sg
