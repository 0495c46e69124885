#pragma once
// What the program writes down of each update attempt, and when. An attempt is begun in memory once
// the drive is the program's; it is written and synced right before the download's first command,
// written again once the transfer is over (or when a held signal is about to end the program there),
// and completed when the update ends. Between the download's first and last command nothing reaches
// the disk. A record that cannot be written or read costs one line on standard error for the whole
// run, and never stops or changes an update.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "record/record_file.h"

namespace record {

class TraceStream;

inline constexpr int kTracesKept = 10;

// The SCSI layer the drive is reached through.
struct Backend {
  std::string kind = "emulated";  // "sg" or "emulated"
  std::string node;               // /dev/sgK
  std::string address;            // H:C:T:L
};

// What is known of an update attempt when it begins.
struct UpdateFacts {
  std::uint8_t adapter = 0;
  std::uint8_t target = 0;
  std::string vendor, product, revision;  // the drive as the scan listed it
  std::string imagePath;
  std::uint64_t imageSize = 0;
  std::string imageClass;  // "512K", "256K", "256KPrep"
  std::string imageVersion;
  std::span<const std::uint8_t> imageBytes;  // the snapshot to be sent
};

enum class Ending { Finished, Cancelled };

using WallClock = std::function<std::chrono::system_clock::time_point()>;

class Recorder {
 public:
  // `folder` empty: nowhere to keep it (said once, when an update would be written).
  Recorder(std::filesystem::path folder, std::ostream& err, WallClock wall = {});

  void setBackend(std::function<Backend(std::uint8_t, std::uint8_t)> describe) { describe_ = std::move(describe); }
  void setTrace(TraceStream* trace) { trace_ = trace; }
  const RecordFile& file() const { return file_; }

  // The Update command has the drive: an attempt begins (in memory only).
  void begin(const UpdateFacts& facts);
  // Right before the download's first command: the entry and the trace so far, synced.
  void downloadStarting();
  // One download of the transfer ended (in memory until the download is over).
  void attemptEnded(const std::string& outcome, int status);
  // The transfer is over and the drive may be let go. `waitingSignal` is a signal held during the
  // download that ends the program now: the run ends by it (0: none, or one the run goes on after).
  void downloadEnded(int status, int waitingSignal);
  // The update ended: `verified` is the revision read at verification (empty when none was read). An
  // attempt ends once; a second end is ignored.
  void finish(Ending ending, int status, const std::string& verified);

  // The newest attempt that began and never ended, not yet told; every such attempt is marked in the
  // record as interrupted and seen, so that it is told once.
  std::optional<Json> takeInterrupted();

 private:
  bool store();
  void trouble(const std::string& what, const std::string& why);
  std::string now() const;

  RecordFile file_;
  std::ostream& err_;
  WallClock wall_;
  std::function<Backend(std::uint8_t, std::uint8_t)> describe_;
  TraceStream* trace_ = nullptr;
  Json entry_;
  bool active_ = false;
  bool written_ = false;  // the download began: the entry is in the record
  bool reported_ = false;
};

// The meaning of an UpdateStatus value in words.
std::string statusMeaning(int status);
// "SIGTERM" for SIGTERM.
std::string signalName(int number);

}  // namespace record
