/*
 * Keeps the entry of the running update in entry_ and writes it out at fixed moments. begin fills
 * it in memory, downloadStarting writes it first, attemptEnded adds to it in memory, and
 * downloadEnded and finish write it again; while active_ is false these later steps do nothing.
 * store reloads the file each time and replaces only the line with this entry's id.
 * takeInterrupted works on the stored lines instead and looks for entries without "end", which a
 * run that stopped midway leaves behind.
 */
#include "record/recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <ostream>
#include <system_error>
#include <vector>

#include "platform/stderr_text.h"
#include "record/sha256.h"
#include "record/trace_stream.h"
#include "res/version.h"
#include "scsi/commands.h"

namespace record {

namespace fs = std::filesystem;

namespace {

// For an id the result is compact and has milliseconds, as in 20261231T174234.123Z; otherwise it
// is 2026-12-31T17:42:34Z, the 20 characters timeText expects.
std::string utcText(std::chrono::system_clock::time_point at, bool forId) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, forId ? "%Y%m%dT%H%M%S" : "%Y-%m-%dT%H:%M:%SZ", &parts);
  if (!forId) return text;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
  char withMs[48];
  std::snprintf(withMs, sizeof withMs, "%s.%03dZ", text, static_cast<int>(ms));
  return withMs;
}

// Only the newest traces stay; their names begin with the moment of their update.
void pruneTraces(const fs::path& folder) {
  std::vector<fs::path> traces;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(folder, ec)) {
    const std::string name = item.path().filename().string();
    if (name.rfind("trace-", 0) == 0 && item.path().extension() == ".jsonl") traces.push_back(item.path());
  }
  // The time in the names has a fixed width, so descending name order is newest first. With 12
  // traces, indexes 10 and 11, the two oldest, are removed.
  std::sort(traces.begin(), traces.end(), std::greater<>());
  for (std::size_t i = kTracesKept; i < traces.size(); ++i) fs::remove(traces[i], ec);
}

}  // namespace

std::string statusMeaning(int status) {
  switch (status) {
    case scsi::kUpdateOk:
      return "no failure";
    case scsi::kStatusError:
      return "the drive's memory read ended with an error; the drive must be power-cycled";
    case scsi::kUpdateIncomplete:
      return "the drive still reported the download as incomplete after three downloads";
    case scsi::kUpdatePrepFailed:
      return "the download preparation failed";
    case scsi::kUpdateNoDevice:
      return "the drive stopped answering; it must be power-cycled";
    case scsi::kUpdateNoEvent:
      return "no completion event could be created";
    case scsi::kUpdateVerifyFailed:
      return "the verification found another revision, vendor or product";
    case scsi::kUpdatePageFailed:
      return "a firmware page write failed or timed out";
    default: {
      char text[64];
      // Only the low byte is shown, in two digits: a low byte of 4 gives 04h.
      std::snprintf(text, sizeof text, "the drive answered with additional sense code %02Xh", status & 0xFF);
      return text;
    }
  }
}

std::string signalName(int number) {
  // The abbreviation comes without its prefix ("TERM"), and is null for a number with no known
  // name, which then reads like "signal 200".
  const char* abbreviation = ::sigabbrev_np(number);
  return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(number);
}

Recorder::Recorder(fs::path folder, std::ostream& err, WallClock wall)
    : file_(std::move(folder)), err_(err), wall_(std::move(wall)) {
  // Calling an empty std::function throws, so a missing clock becomes the system's.
  if (!wall_) wall_ = [] { return std::chrono::system_clock::now(); };
}

std::string Recorder::now() const { return utcText(wall_(), false); }

void Recorder::trouble(const std::string& what, const std::string& why) {
  if (reported_) return;
  reported_ = true;
  err_ << "updater: the update record " << platform::stderrText(what + " (" + why + ")")
       << "; the update goes on without it\n";
}

bool Recorder::store() {
  std::vector<std::string> lines;
  std::string why;
  // Stop here when the load fails: storing after it would replace the whole record with this one
  // entry.
  if (!file_.load(lines, why)) {
    trouble("cannot be read", why);
    return false;
  }
  RecordFile::put(lines, entry_);
  if (!file_.store(lines, why)) {
    trouble("cannot be written", why);
    return false;
  }
  return true;
}

void Recorder::begin(const UpdateFacts& facts) {
  const auto started = wall_();
  // The process id tells apart two runs begun in the same millisecond. The clock is read once, so
  // "id" and "started" name the same moment.
  const std::string id = utcText(started, true) + "-" + std::to_string(::getpid());
  const Backend backend = describe_ ? describe_(facts.adapter, facts.target) : Backend{};
  Json where = {{"kind", backend.kind}};
  if (!backend.node.empty()) where["node"] = backend.node;
  if (!backend.address.empty()) where["address"] = backend.address;
  // A whole new object, so nothing of an earlier attempt stays. The image is hashed here and its
  // bytes are not kept, so the span need only last for this call.
  entry_ = Json{
      {"id", id},
      {"started", utcText(started, false)},
      {"program", "updater " + std::string(res::kVersion)},
      {"backend", where},
      {"adapter", facts.adapter},
      {"target", facts.target},
      {"drive", {{"vendor", facts.vendor}, {"product", facts.product}, {"revision", facts.revision}}},
      {"image",
       {{"path", facts.imagePath},
        {"size", facts.imageSize},
        {"class", facts.imageClass},
        {"version", facts.imageVersion},
        {"sha256", sha256Hex(facts.imageBytes)}}},
      {"download", "not begun"},
      {"attempts", Json::array()},
  };
  active_ = true;
  written_ = false;
}

void Recorder::downloadStarting() {
  if (!active_) return;
  // Set before the store below: if the run is cut off now, the record holds "begun" and no "end".
  entry_["download"] = "begun";
  if (trace_) {
    const std::string name = "trace-" + entry_["id"].get<std::string>() + ".jsonl";
    std::string why;
    // The folder must exist before the trace can be kept in it. "trace" is set only on success,
    // which finish relies on, and a failure still lets the entry be stored. Pruning comes last, so
    // that the new trace counts among those kept.
    if (file_.makeFolder(why) && trace_->keepIn(file_.folder() / name, why)) {
      entry_["trace"] = name;
      pruneTraces(file_.folder());
    } else {
      trouble("cannot be written", why);
    }
  }
  written_ = store();
}

void Recorder::attemptEnded(const std::string& outcome, int status) {
  if (!active_) return;
  entry_["attempts"].push_back(
      {{"attempt", entry_["attempts"].size() + 1}, {"outcome", outcome}, {"status", status}});
}

void Recorder::downloadEnded(int status, int waitingSignal) {
  // Only the first call after downloadStarting counts; without a begun download there is nothing
  // to end.
  if (!active_ || entry_["download"] != "begun") return;
  entry_["download"] = "ended";
  entry_["status"] = status;
  entry_["meaning"] = statusMeaning(status);
  if (waitingSignal != 0) {
    // The program ends as soon as the drive is let go: this is the end of the run.
    entry_["end"] = "signal";
    entry_["signal"] = signalName(waitingSignal);
    entry_["ended"] = now();
    if (trace_) trace_->letOut();
  }
  // Without a signal the entry still has no "end" here, so a stop before finish is told at the
  // next start as one before the verification.
  store();
}

void Recorder::finish(Ending ending, int status, const std::string& verified) {
  if (!active_) return;
  active_ = false;
  // Replaces the status of the transfer with that of the whole update, which includes the
  // verification.
  entry_["status"] = status;
  entry_["meaning"] = statusMeaning(status);
  if (!verified.empty()) entry_["verified"] = verified;
  // A held signal that ended the program once the drive was safe stays the run's ending. (Ctrl+C on
  // the terminal ends nothing by itself: it is the next screen's Escape, and the update ends here.)
  if (entry_.value("end", "") != "signal") entry_["end"] = ending == Ending::Cancelled ? "cancelled" : "finished";
  entry_["ended"] = now();
  store();
  if (trace_ && entry_.contains("trace")) trace_->letOut();
}

std::optional<Json> Recorder::takeInterrupted() {
  std::vector<std::string> lines;
  std::string why;
  if (!file_.load(lines, why)) {
    trouble("cannot be read", why);
    return std::nullopt;
  }
  std::optional<Json> newest;
  // entries returns parsed copies, so put may change `lines` inside the loop. They come oldest
  // first, so the last one marked is the newest: of three entries where the second and third lack
  // "end", both are marked and the third is returned.
  for (Json entry : RecordFile::entries(lines)) {
    if (entry.contains("end")) continue;
    entry["end"] = "interrupted";
    entry["seen"] = true;
    RecordFile::put(lines, entry);
    newest = entry;
  }
  // Written once, and only when something was marked. If this fails the entry is still returned,
  // but the marks are lost and the next start tells it again.
  if (newest && !file_.store(lines, why)) trouble("cannot be written", why);
  return newest;
}

}  // namespace record
