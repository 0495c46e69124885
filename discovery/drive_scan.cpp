#include "discovery/drive_scan.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "image/drive_kind.h"
#include "res/catalogue.h"
#include "run/drive_text.h"
#include "run/main_ids.h"

namespace discovery {

namespace {

constexpr std::uint8_t kAdapters = 4;      // adapters 0-3, whatever the layer reports
constexpr std::uint8_t kTargets = 7;       // targets 0-6; 7 is the host's own id
constexpr std::size_t kMatchLength = 14;   // "KOLVAR", two spaces, "KV930", one space
constexpr std::size_t kEntryLength = 50;
constexpr std::size_t kIdentityLength = 24;  // vendor and product, from INQUIRY byte 8

// Places of the list entry template that each drive overwrites.
namespace place {
constexpr std::size_t kAdapter = 9;
constexpr std::size_t kTarget = 13;
constexpr std::size_t kIdentity = 15;
constexpr std::size_t kRevision0 = 45;
constexpr std::size_t kRevision12 = 47;
constexpr std::size_t kRevision3 = 49;
}  // namespace place

// The match key: spaces, row 159 from place 0 and row 160 from place 8, each with its terminating
// zero turned into a space. The vendor row's ninth character is overwritten by the product row.
void buildMatchKey(const res::Catalogue& cat, char (&key)[32]) {
  for (char& c : key) c = ' ';
  const auto put = [&key](std::string_view row, std::size_t at) {
    std::size_t i = 0;
    for (; i < row.size() && row[i] != '\0' && at + i < sizeof key; ++i) key[at + i] = row[i];
    // the terminating zero would land at at + i; it becomes a space, which the key already holds
  };
  put(cat.text(res::row::kScanVendor), 0);
  put(cat.text(res::row::kScanProduct), 8);
}

std::uint8_t kindOfClass(const run::ProgramState& s) {
  if (s.image512K) return image::kKind512K;
  if (s.image256KPrep) return image::kKind256KPrep;
  return image::kKind256K;
}

}  // namespace

bool scanDrives(platform::Dialog& mainDialog, run::Services& services, run::ProgramState& s) {
  scsi::MainCommands& cmd = services.main;

  char entry[kEntryLength + 1] = {};
  run::boundedCopy(entry, res::fixed::kListEntryTemplate.data(),
                         res::fixed::kListEntryTemplate.size() < kEntryLength
                             ? res::fixed::kListEntryTemplate.size()
                             : kEntryLength);
  s.driveCount = 0;
  services.transport.refreshDevices();  // the machine as it is now: drives plugged in or gone since
  buildMatchKey(services.catalogue, s.identification);

  for (std::uint8_t a = 0; a < kAdapters; ++a) {
    for (std::uint8_t t = 0; t < kTargets; ++t) {
      cmd.testUnitReady(a, t);
      cmd.testUnitReady(a, t);
      if (!cmd.inquiry(a, t, s.inquiry)) continue;
      const char* identity = reinterpret_cast<const char*>(s.inquiry) + scsi::kInquiryVendor;
      if (run::boundedCompare(identity, s.identification, kMatchLength) != 0) continue;

      const std::uint8_t n = s.driveCount;
      s.adapter[n] = a;
      s.target[n] = t;
      s.kind[n] = kindOfClass(s);
      int revisionRead = 0;
      if (s.image512K) {
        cmd.maintenanceSwitch(a, t, scsi::kMaintenanceOpcode, 1);
        revisionRead = cmd.memoryRead(a, t, s.readBack);
        cmd.maintenanceSwitch(a, t, scsi::kMaintenanceOpcode, 0);
      } else {
        revisionRead = cmd.memoryRead(a, t, s.readBack);
      }
      // A revision that did not arrive whole shows as none: never as a part of one, nor as the
      // revision of the drive asked before.
      if (!revisionRead) std::fill(std::begin(s.readBack), std::end(s.readBack), std::uint8_t{0});
      char* revision = s.revision[n];
      for (std::size_t i = 0; i < 4; ++i) revision[i] = static_cast<char>(s.readBack[i]);
      revision[4] = '\0';

      entry[place::kAdapter] = static_cast<char>('0' + a);
      entry[place::kTarget] = static_cast<char>('0' + t);
      run::boundedCopy(entry + place::kIdentity, identity, kIdentityLength);
      run::boundedCopy(entry + place::kRevision0, revision, 1);
      run::boundedCopy(entry + place::kRevision12, revision + 1, 2);
      const platform::KeyState keys = services.platform.keyboard();
      if (keys.shift && keys.ctrl && keys.alt) {
        run::boundedCopy(entry + place::kRevision3, revision + 3, 1);
      } else {
        entry[place::kRevision3] = ' ';
      }

      mainDialog.listAppend(run::main_ids::kDriveList, run::fieldText(entry, kEntryLength));
      s.driveCount = static_cast<std::uint8_t>(n + 1);
    }
  }
  return s.driveCount != 0;
}

}  // namespace discovery
