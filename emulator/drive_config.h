#pragma once
// What an emulated drive is: its address, identity, the firmware it takes, its mechanism state, its
// timing, and the faults it is told to stage.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "scsi/commands.h"

namespace emulator {

// The firmware a drive of the family takes.
enum class ImageKind : std::uint8_t {
  Image256K,      // 64 pages
  Image256KPrep,  // 64 pages, a download preparation before every download
  Image512K,      // 128 pages, memory reads only inside the maintenance switch
};

int pagesOf(ImageKind kind);  // 64 or 128

// A fixed-length identification field from text, padded with `pad`. Embedded zero bytes stay.
template <std::size_t N>
std::array<std::uint8_t, N> field(std::string_view text, std::uint8_t pad = ' ') {
  std::array<std::uint8_t, N> out;
  out.fill(pad);
  for (std::size_t i = 0; i < N && i < text.size(); ++i) out[i] = static_cast<std::uint8_t>(text[i]);
  return out;
}

// How one command ends when a fault rule takes it over. Unset fields keep what the drive would do.
// A request status other than 1, a target status or an ASC means the drive rejected the command: it
// does not act on it. Data or a delay alone leave the drive acting normally.
struct Outcome {
  std::optional<std::uint8_t> requestStatus;  // 1 done, 4 error, 82h no device, ...
  std::optional<std::uint8_t> targetStatus;   // 2 = CHECK CONDITION
  std::optional<std::uint8_t> asc;            // implies CHECK CONDITION (request status 4)
  std::optional<std::uint8_t> senseKey;       // default chosen by the ASC
  std::optional<std::vector<std::uint8_t>> data;  // data-in bytes in place of the drive's own
  std::optional<std::uint32_t> delayMs;       // completion due after this instead of the latency
  bool neverCompletes = false;                // the drive swallows the command: no effect, no end
  // A signal creation cannot know which command it is for, so a missing signal is staged from the
  // command before: after this command the next `failNextSignals` signal creations fail.
  int failNextSignals = 0;
  bool vanishAfter = false;  // once this command is done the drive answers everything with 82h
  bool atOnce = false;       // the command completes before its submission returns
  // A signal reaches the program (SIGTERM, say: the user's logout, a kill) as this command goes out.
  int signal = 0;
  // Of the data-in answer only the first `received` bytes arrive; the driver reports the rest as the
  // residual and the command still ends as the drive decided.
  std::optional<std::uint32_t> received;
};

// "The Nth command (1-based; 0 = every) with opcode X to this drive ends with outcome Z."
// Occurrences are counted per opcode per drive, for every command addressed to the drive. MECHANISM
// STATUS and the download preparation share opcode BDh and one count.
struct FaultRule {
  std::uint8_t opcode = 0;
  std::uint32_t occurrence = 0;
  Outcome outcome;
};

struct DriveConfig {
  std::uint8_t adapter = 0;
  std::uint8_t target = 2;
  std::array<std::uint8_t, 8> vendor = field<8>("KOLVAR");
  std::array<std::uint8_t, 16> product = field<16>("KV930");
  std::array<std::uint8_t, 4> revision = field<4>("1000");  // read at 4FFC8h
  ImageKind kind = ImageKind::Image256K;
  bool medium = false;
  bool trayOpen = false;
  std::uint32_t latencyMs = 5;
  bool finishBeforeReturn = false;  // complete inside send(), before it returns
  // Another model: every vendor-specific command is refused (ILLEGAL REQUEST, ASC 20h).
  bool foreign = false;
  // Another program holds the drive: the claim before a download finds it busy. Commands still reach it.
  bool heldElsewhere = false;
  // The five bytes (CDB bytes 2-6) the download preparation must carry; by default the program's
  // own. Unset: any bytes that are not all zero (all zeros make the command a MECHANISM STATUS).
  std::optional<std::array<std::uint8_t, 5>> preparationKey = scsi::kDownloadPreparationKey;

  // After a download that took effect. Unset: the revision is the image's version, the identity
  // stays.
  std::optional<std::array<std::uint8_t, 4>> postUpdateRevision;
  std::optional<std::array<std::uint8_t, 8>> postUpdateVendor;
  std::optional<std::array<std::uint8_t, 16>> postUpdateProduct;
  // The first n downloads that agree with their pages still do not take effect (-1: none ever does):
  // the download state keeps reading "not complete".
  int incompleteDownloads = 0;
  // Once the page write of this index is done the drive answers everything with 82h.
  std::optional<int> vanishAfterPage;

  std::vector<FaultRule> faults;

  // Not on the bus: its address answers "no such device" at once, as one without a drive, until the
  // drive is made present (a drive plugged in later, or one that goes away and comes back).
  bool present = true;
};

}  // namespace emulator
