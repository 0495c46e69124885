#pragma once
// A fake of the system calls the SCSI generic back end makes: a /sys tree, /dev/sg nodes and a driver
// that answers requests after a delay on its own clock. Like the real driver it writes data and
// sense into the buffers named in the submitted header when the answer is read, and it ends a
// command itself (host status "time-out") once the header's time-out has passed. A descriptor holds
// a limited number of requests until their answers are read; a detached device reports POLLHUP.
// Block nodes (/dev/srM) bound to a generic node follow the kernel's exclusive opens: an O_EXCL
// open fails with EBUSY while another one is held, or while another holder has the node. Generic
// nodes follow the sg driver's: a non-blocking O_EXCL open fails with EBUSY while the node is open at
// all, and any other open fails so while an exclusive one is held.
#include <fcntl.h>
#include <scsi/sg.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "scsi/sg/sg_outcome.h"
#include "scsi/sg/system_calls.h"

namespace scsi::fakes {

struct Answer {
  std::uint32_t afterMs = 0;
  std::uint8_t status = sg::kScsiGood;
  std::uint16_t host = sg::kHostOk;
  std::uint16_t driver = 0;
  std::vector<std::uint8_t> sense;
  std::vector<std::uint8_t> data;  // data in; fewer bytes than asked for leave a residue
};

struct FakeNode {
  int openErrno = 0;
  std::deque<int> openFailures;   // errors the next open() calls fail with, one each, before openErrno
  bool heldElsewhere = false;     // a disc mounted from it, or another program's exclusive open
  bool openElsewhere = false;     // another program has it open (generic nodes)
  std::string group = "cdrom";    // who owns it ("0": a gid without a name)
  int lastOpenFlags = 0;
  int writeErrno = 0;
  std::deque<int> writeFailures;  // errors the next write() calls fail with, one each, before writeErrno
  std::size_t queueLimit = 16;    // requests held until their answers are read; one more: EDOM
  bool detached = false;          // gone: poll() reports POLLHUP at once, write() and read() ENODEV
  int version = 30536;
  bool hasScsiId = false;
  sg_scsi_id id = [] {
    sg_scsi_id cd{};
    cd.scsi_type = 5;  // what the driver reports of a CD drive
    return cd;
  }();
  int opens = 0;
  int writes = 0;  // calls, refused ones included
  int polls = 0;
  std::function<Answer(const std::vector<std::uint8_t>& cdb)> respond;
};

struct Submission {
  std::string node;
  sg_io_hdr_t header{};
  std::vector<std::uint8_t> cdb;
  std::vector<std::uint8_t> out;
};

class FakeKernel : public sg::SystemCalls {
 public:
  static constexpr const char* kHosts = "/sys/class/scsi_host";
  static constexpr const char* kGeneric = "/sys/class/scsi_generic";

  FakeKernel() {
    dirs_[kHosts];
    dirs_[kGeneric];
    setCapabilities(1ull << 17);
  }

  void addHost(int n) { dirs_[kHosts].push_back("host" + std::to_string(n)); }
  FakeNode& addGeneric(int k, const std::string& hctl) {
    const std::string name = "sg" + std::to_string(k);
    dirs_[kGeneric].push_back(name);
    if (!hctl.empty()) {
      links_[std::string(kGeneric) + "/" + name + "/device"] = "../../../devices/pci0000:00/host/target/" + hctl;
    }
    return nodes_["/dev/" + name];
  }
  FakeNode& node(int k) { return nodes_["/dev/sg" + std::to_string(k)]; }
  // Generic node K leaves /sys and its device detaches (the drive was unplugged).
  void removeGeneric(int k) {
    std::erase(dirs_[kGeneric], "sg" + std::to_string(k));
    node(k).detached = true;
  }
  // A block device the CD-ROM driver binds to generic node K, listed in /sys but without a node in
  // /dev until `node(name)` makes one.
  void listBlock(int k, const std::string& name) {
    dirs_[std::string(kGeneric) + "/sg" + std::to_string(k) + "/device/block"].push_back(name);
  }
  FakeNode& addBlock(int k, const std::string& name) {
    listBlock(k, name);
    return nodes_["/dev/" + name];
  }
  FakeNode& node(const std::string& path) { return nodes_[path]; }
  // Descriptors open on `path` now.
  int openCount(const std::string& path) const {
    return static_cast<int>(std::count_if(fds_.begin(), fds_.end(), [&](const auto& f) { return f.second == path; }));
  }
  void removeGenericClass() { dirs_.erase(kGeneric); }
  void setCapabilities(unsigned long long effective) {
    char text[128];
    std::snprintf(text, sizeof text, "Name:\tupdater\nCapInh:\t0000000000000000\nCapEff:\t%016llx\n", effective);
    files_["/proc/self/status"] = text;
  }
  void hideCapabilities() { files_["/proc/self/status"] = "Name:\tupdater\n"; }
  void advance(std::uint64_t ms) { now_ += ms; }

  const std::vector<Submission>& submitted() const { return submitted_; }
  std::size_t pendingAnswers() const { return pending_.size(); }

  // ---- SystemCalls ----
  int open(const std::string& path, int flags) override {
    const auto it = nodes_.find(path);
    if (it == nodes_.end()) return fail(ENOENT);
    FakeNode& n = it->second;
    ++n.opens;
    n.lastOpenFlags = flags;
    if (!n.openFailures.empty()) {
      const int error = n.openFailures.front();
      n.openFailures.pop_front();
      return fail(error);
    }
    if (n.openErrno != 0) return fail(n.openErrno);
    const bool generic = path.rfind("/dev/sg", 0) == 0;
    const bool openHere = std::any_of(fds_.begin(), fds_.end(), [&](const auto& f) { return f.second == path; });
    const bool exclusiveHere = std::any_of(exclusive_.begin(), exclusive_.end(), [&](int fd) { return fds_[fd] == path; });
    if (generic && (flags & O_EXCL) != 0 && (flags & O_ACCMODE) == O_RDONLY) return fail(EPERM);
    if (generic && (flags & O_EXCL) != 0 && (openHere || n.openElsewhere || n.heldElsewhere)) return fail(EBUSY);
    if (generic && (exclusiveHere || n.heldElsewhere)) return fail(EBUSY);
    if (!generic && (flags & O_EXCL) != 0) {
      const bool held = std::any_of(exclusive_.begin(), exclusive_.end(), [&](int fd) { return fds_[fd] == path; });
      if (held || n.heldElsewhere) return fail(EBUSY);
    }
    const int fd = nextFd_++;
    fds_[fd] = path;
    if ((flags & O_EXCL) != 0) exclusive_.push_back(fd);
    return fd;
  }
  int close(int fd) override {
    fds_.erase(fd);
    std::erase(exclusive_, fd);
    std::erase_if(pending_, [&](const Pending& p) { return p.fd == fd; });
    return 0;
  }
  int ioctl(int fd, unsigned long request, void* argument) override {
    FakeNode* n = nodeOf(fd);
    if (n == nullptr) return fail(EBADF);
    if (request == SG_GET_VERSION_NUM) {
      *static_cast<int*>(argument) = n->version;
      return 0;
    }
    if (request == SG_GET_SCSI_ID && n->hasScsiId) {
      *static_cast<sg_scsi_id*>(argument) = n->id;
      return 0;
    }
    return fail(EINVAL);
  }
  long write(int fd, const void* data, std::size_t size) override {
    FakeNode* n = nodeOf(fd);
    if (n == nullptr) return fail(EBADF);
    ++n->writes;
    if (size != sizeof(sg_io_hdr_t)) return fail(EINVAL);
    if (n->detached) return fail(ENODEV);
    if (!n->writeFailures.empty()) {
      const int error = n->writeFailures.front();
      n->writeFailures.pop_front();
      return fail(error);
    }
    if (n->writeErrno != 0) return fail(n->writeErrno);
    if (static_cast<std::size_t>(std::count_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
          return p.fd == fd;
        })) >= n->queueLimit) {
      return fail(EDOM);
    }
    Submission s;
    s.node = fds_[fd];
    std::memcpy(&s.header, data, sizeof s.header);
    s.cdb.assign(s.header.cmdp, s.header.cmdp + s.header.cmd_len);
    if (s.header.dxfer_direction == SG_DXFER_TO_DEV) {
      const auto* out = static_cast<const std::uint8_t*>(s.header.dxferp);
      s.out.assign(out, out + s.header.dxfer_len);
    }
    Answer a = n->respond ? n->respond(s.cdb) : Answer{};
    if (a.afterMs > s.header.timeout) {  // the driver gives up on the device itself
      a = Answer{};
      a.afterMs = s.header.timeout;
      a.host = sg::kHostTimeOut;
    }
    pending_.push_back({fd, now_ + a.afterMs, s.header, std::move(a)});
    submitted_.push_back(std::move(s));
    return static_cast<long>(size);
  }
  int poll(pollfd* fds, nfds_t count, int timeoutMs) override {
    if (count != 1) return fail(EINVAL);
    fds[0].revents = 0;
    FakeNode* n = nodeOf(fds[0].fd);
    // A poll that answers at once with an error still takes a moment, so that a loop of them
    // cannot spin in no time.
    if (n == nullptr) {
      fds[0].revents = POLLNVAL;
      ++now_;
      return 1;
    }
    ++n->polls;
    if (n->detached) {
      fds[0].revents = POLLHUP;
      ++now_;
      return 1;
    }
    const Pending* next = earliest(fds[0].fd);
    if ((fds[0].events & POLLIN) != 0 && next != nullptr &&
        next->readyAt <= now_ + static_cast<std::uint64_t>(timeoutMs)) {
      now_ = std::max(now_, next->readyAt);
      fds[0].revents = POLLIN;
      return 1;
    }
    now_ += static_cast<std::uint64_t>(timeoutMs);
    return 0;
  }
  long read(int fd, void* data, std::size_t size) override {
    if (size != sizeof(sg_io_hdr_t)) return fail(EINVAL);
    if (FakeNode* n = nodeOf(fd); n != nullptr && n->detached) return fail(ENODEV);
    const Pending* next = earliest(fd);
    if (next == nullptr || next->readyAt > now_) return fail(EAGAIN);
    const Pending p = *next;
    pending_.erase(pending_.begin() + (next - pending_.data()));
    sg_io_hdr_t h = p.header;
    const Answer& a = p.answer;
    const std::size_t moved = std::min<std::size_t>(a.data.size(), h.dxfer_len);
    if (h.dxfer_direction == SG_DXFER_FROM_DEV && moved > 0) std::memcpy(h.dxferp, a.data.data(), moved);
    h.resid = h.dxfer_direction == SG_DXFER_FROM_DEV ? static_cast<int>(h.dxfer_len - moved) : 0;
    const std::size_t senseBytes = std::min<std::size_t>(a.sense.size(), h.mx_sb_len);
    if (senseBytes > 0) std::memcpy(h.sbp, a.sense.data(), senseBytes);
    h.sb_len_wr = static_cast<unsigned char>(senseBytes);
    h.status = a.status;
    h.masked_status = static_cast<unsigned char>((a.status >> 1) & 0x7F);
    h.host_status = a.host;
    h.driver_status = static_cast<unsigned short>(a.driver | (senseBytes > 0 ? sg::kDriverSense : 0));
    h.info = (a.status != 0 || a.host != 0 || a.driver != 0) ? SG_INFO_CHECK : SG_INFO_OK;
    std::memcpy(data, &h, sizeof h);
    return static_cast<long>(size);
  }
  bool exists(const std::string& path) override { return dirs_.count(path) != 0 || nodes_.count(path) != 0; }
  std::vector<std::string> listDirectory(const std::string& path) override {
    const auto it = dirs_.find(path);
    return it == dirs_.end() ? std::vector<std::string>{} : it->second;
  }
  std::string readLink(const std::string& path) override {
    const auto it = links_.find(path);
    return it == links_.end() ? std::string() : it->second;
  }
  std::string readFile(const std::string& path) override {
    const auto it = files_.find(path);
    return it == files_.end() ? std::string() : it->second;
  }
  std::string groupOf(const std::string& path) override {
    const auto it = nodes_.find(path);
    return it == nodes_.end() ? std::string() : it->second.group;
  }
  // The peripheral device type /sys shows for generic node N.
  void setType(int n, int type) {
    files_["/sys/class/scsi_generic/sg" + std::to_string(n) + "/device/type"] = std::to_string(type) + "\n";
  }
  std::uint64_t monotonicMs() override { return now_; }

 private:
  struct Pending {
    int fd;
    std::uint64_t readyAt;
    sg_io_hdr_t header;
    Answer answer;
  };

  static int fail(int error) {
    errno = error;
    return -1;
  }
  FakeNode* nodeOf(int fd) {
    const auto it = fds_.find(fd);
    return it == fds_.end() ? nullptr : &nodes_[it->second];
  }
  const Pending* earliest(int fd) const {
    const Pending* best = nullptr;
    for (const Pending& p : pending_) {
      if (p.fd == fd && (best == nullptr || p.readyAt < best->readyAt)) best = &p;
    }
    return best;
  }

  std::map<std::string, std::vector<std::string>> dirs_;
  std::map<std::string, std::string> links_;
  std::map<std::string, std::string> files_;
  std::map<std::string, FakeNode> nodes_;
  std::map<int, std::string> fds_;
  std::vector<int> exclusive_;  // descriptors opened with O_EXCL
  std::vector<Pending> pending_;
  std::vector<Submission> submitted_;
  std::uint64_t now_ = 0;
  int nextFd_ = 100;
};

}  // namespace scsi::fakes
