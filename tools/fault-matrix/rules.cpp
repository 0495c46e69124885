/*
 * Judges one finished run by reading its transcript and the way its process ended. Each rule is a
 * separate pass over the events in order, keeps its own small state, and returns either nothing or
 * the text of the first breach it meets. Shared helpers turn a command's outcome into the code the
 * program would have seen, follow which drives a scan identified, and summarise the last commands
 * of a run that did not stop. Some rules stay silent where another one reports the same trouble,
 * so a change to one of the rules about endings has to be checked against the others.
 */
#include "tools/fault-matrix/rules.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace fault_matrix {

namespace {

// The scan's match key (rows 159 and 160 as the scan lays them out) and what the verification
// expects (rows 161 to 163), over the lengths the newer path compares.
constexpr std::string_view kMatchKey = "KOLVAR  KV930 ";
// Standard INQUIRY data holds the vendor at byte 8 and the product at byte 16. The 14 characters
// of the match key therefore cover bytes 8 to 21, and an answer needs at least 22 bytes to match.
constexpr std::size_t kIdentityOffset = 8;
constexpr std::size_t kFullInquiry = 32;
constexpr std::string_view kVerifyVendor = "KOLV";      // row 161 over 4 characters
constexpr std::string_view kVerifyProduct = "KV930  ";  // row 162 over 7 characters
constexpr std::string_view kVerifyRevision = "2KQ9";    // row 163

constexpr int kMediumNotPresent = 0x3A;
constexpr int kTrayOpen = 0x44;
constexpr int kNotReadyRetry = 0xFF;
constexpr int kPageFailed = 0xFF;
// The code pageCode gives for a write that was not sent.
constexpr int kNoEvent = 0xAA;

constexpr std::string_view kFileNotFound = "The firmware file was not found.";
constexpr std::string_view kMappingError = "File mapping error!";
constexpr std::string_view kLatestVersion = "The selected drive's firmware is the latest version!";
constexpr std::string_view kCloseTray = "Close the tray.";
constexpr std::string_view kTakeOutMedia = "Please take out the media.";

// How far back tailOf looks; a loop has to fill this many commands, or the whole transcript, to be
// recognised.
constexpr std::size_t kTailCommands = 60;

using Events = std::vector<Event>;

bool opIs(const Command& c, std::uint8_t op) { return !c.cdb.empty() && c.cdb[0] == op; }
bool isTur(const Command& c) { return opIs(c, 0x00); }
bool isInquiry(const Command& c) { return opIs(c, 0x12); }
bool isSelfTest(const Command& c) { return opIs(c, 0x1D); }
bool isAllowRemoval(const Command& c) { return opIs(c, 0x1E); }
bool isMaintenance(const Command& c) { return opIs(c, 0xFE); }
bool isOpen(const Event& e, std::string_view screen) {
  return e.ev == Ev::Screen && e.action == "open" && e.screen == screen;
}
bool isClose(const Event& e, std::string_view screen) {
  return e.ev == Ev::Screen && e.action == "close" && e.screen == screen;
}

// Masks to one byte so that the text always has two digits: 0x3A gives "3Ah".
std::string hex2(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", value & 0xFF);
  return text;
}

// For a page write, byte 4 of the CDB is the page number and is shown after the name.
std::string describe(const Command& c) {
  std::string text = std::string(commandOf(c.cdb));
  if (isPageWrite(c.cdb) && c.cdb.size() > 4) text += " " + std::to_string(c.cdb[4]);
  text += " #" + std::to_string(c.occurrence) + " to " + addressText(c.address);
  return text;
}

std::string at(const Event& e) { return " (t=" + std::to_string(e.t) + ")"; }

// The sense-code form as the program's callers read it: 0 ready (also after a time-out or without a
// completion signal), the ASC after CHECK CONDITION, FFh for any other failure.
int senseCode(const Command& c) {
  if (!c.sent || c.timedOut() || c.done()) return 0;
  if (c.checkCondition()) return c.asc.value_or(0);
  return kNotReadyRetry;
}

// The tray query's answer; nothing when MECHANISM STATUS ended well without the byte that holds the
// door bit, so that an answer the drive never gave cannot count as a closed tray.
std::optional<int> trayResult(const Command& c) {
  if (!isMechanismStatus(c.cdb)) return senseCode(c);
  if (!c.sent || c.timedOut()) return 0;
  if (c.done()) {
    if (!c.delivered || c.delivered->size() < 2) return std::nullopt;
    // Bit 4 of byte 1 is the door bit: 10h there gives 44h, the same value the vendor query's
    // sense code has for an open tray.
    return ((*c.delivered)[1] & 0x10) != 0 ? kTrayOpen : 0;
  }
  if (c.checkCondition()) return c.asc.value_or(0);
  return kNotReadyRetry;
}

// The code a page write leaves in UpdateStatus; 0 when it went through.
int pageCode(const Command& c) {
  if (!c.sent) return kNoEvent;
  if (c.done()) return 0;
  if (c.timedOut()) return kPageFailed;
  if (c.checkCondition()) return c.asc.value_or(0);
  return kPageFailed;
}

// Lets callers compare sizes without asking first whether data was recorded at all; none counts as
// 0 bytes.
std::size_t deliveredSize(const Command& c) { return c.delivered ? c.delivered->size() : 0; }

// Fails for a command that did not complete and for an answer too short to hold the whole text, so
// a short read cannot match by accident. Four characters from byte 16 need at least 20 delivered
// bytes.
bool bytesAre(const Command& c, std::size_t from, std::string_view expected) {
  if (!c.done() || deliveredSize(c) < from + expected.size()) return false;
  return std::equal(expected.begin(), expected.end(), c.delivered->begin() + static_cast<std::ptrdiff_t>(from),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool hasIdentity(const Command& c) { return bytesAre(c, kIdentityOffset, kMatchKey); }
// Between 22 and 31 bytes an answer has the key but not the full identity. Such a drive may be
// listed, but no rule demands that it is.
bool hasFullIdentity(const Command& c) { return hasIdentity(c) && deliveredSize(c) >= kFullInquiry; }

// Both numbers must parse: "SCSI Port1 ID4" gives 1:4, and whatever follows the ID is ignored.
// Other text at the front gives nothing.
std::optional<Address> entryAddress(const std::string& entry) {
  int a = 0, t = 0;
  if (std::sscanf(entry.c_str(), "SCSI Port%d ID%d", &a, &t) != 2) return std::nullopt;
  return Address{a, t};
}

// Follows the drive scans: the main-form INQUIRY of every address, in passes over 0:0 to 3:6.
class ScanTracker {
 public:
  // Feed it the events in transcript order. It keeps pointers to the commands, so the events must
  // outlive the tracker.
  void see(const Event& e) {
    if (isClose(e, "transfer")) afterTransfer_ = true;
    // The 1000 timeout tells a scan's INQUIRY from others. After the transfer screen closes
    // nothing more is recorded, so a later INQUIRY cannot alter which drives count as identified.
    if (e.ev != Ev::Cdb || !isInquiry(e.cmd) || e.cmd.timeout != 1000 || afterTransfer_) return;
    const int order = e.cmd.address.adapter * 16 + e.cmd.address.target;
    // Addresses rise within a pass, from 0 for 0:0 to 54 for 3:6. One that is not higher than the
    // last starts a new pass, and what the earlier pass found is dropped: 0:0 after 3:6 gives 0 <=
    // 54.
    if (order <= lastOrder_) {
      identified_.clear();
      full_.clear();
      asked_.clear();
    }
    lastOrder_ = order;
    asked_[e.cmd.address] = &e.cmd;
    if (hasIdentity(e.cmd)) identified_.insert(e.cmd.address);
    if (hasFullIdentity(e.cmd)) full_.insert(e.cmd.address);
  }
  const std::set<Address>& identified() const { return identified_; }
  const std::set<Address>& fullyIdentified() const { return full_; }
  // Completes the text of a breach with the reason an address does not count as identified in the
  // current pass.
  std::string whatCameBack(Address a) const {
    auto it = asked_.find(a);
    if (it == asked_.end()) return "it was never asked";
    const Command& c = *it->second;
    if (!c.done()) return "its INQUIRY failed";
    return "its INQUIRY delivered " + std::to_string(deliveredSize(c)) + " bytes" +
           (c.delivered && !c.delivered->empty() ? ": " + hexText(*c.delivered) : "");
  }

 private:
  bool afterTransfer_ = false;
  int lastOrder_ = -1;
  std::set<Address> identified_, full_;
  std::map<Address, const Command*> asked_;
};

// With too few commands to judge, both flags stay false and the summary stays empty; callers test
// the empty summary for that.
struct Tail {
  bool mediaLoop = false;   // only TEST UNIT READY and tray queries to one drive, and their boxes
  bool timePasses = false;  // virtual time moved on over the tail
  std::string summary;
};

// Steps back from the end until enough commands are counted, then reads forward. A transcript with
// fewer commands than that is taken whole, including its early screens, which rule out a media
// loop.
Tail tailOf(const Events& events) {
  Tail tail;
  std::size_t first = events.size();
  std::size_t commands = 0;
  while (first > 0 && commands < kTailCommands) {
    --first;
    if (events[first].ev == Ev::Cdb) ++commands;
  }
  // One or two commands cannot show a repetition.
  if (commands < 3) return tail;
  std::optional<Address> drive;
  bool loop = true;
  std::uint64_t firstT = 0, lastT = 0;
  bool seen = false;
  std::vector<std::string> names;
  for (std::size_t i = first; i < events.size(); ++i) {
    const Event& e = events[i];
    if (e.ev == Ev::Cdb) {
      if (!seen) firstT = e.t;
      seen = true;
      lastT = e.t;
      if (!isTur(e.cmd) && !isTrayQuery(e.cmd.cdb)) loop = false;
      // A media loop stays with one drive, so a change of address between neighbouring commands
      // rules it out.
      if (drive && *drive != e.cmd.address) loop = false;
      drive = e.cmd.address;
      names.emplace_back(commandOf(e.cmd.cdb));
    } else if (e.ev == Ev::Msgbox) {
      // These two boxes belong to the loop, as it asks the user to close or empty the tray;
      // another box means the program was doing something else.
      if (e.text != kCloseTray && e.text != kTakeOutMedia) loop = false;
    } else if (e.ev == Ev::Screen || e.ev == Ev::List || e.ev == Ev::Quit || e.ev == Ev::Exit) {
      loop = false;
    }
  }
  tail.mediaLoop = loop;
  // Compares the first and last command of the tail, so one step of time anywhere between them is
  // enough.
  tail.timePasses = lastT > firstT;
  const std::size_t shown = std::min<std::size_t>(names.size(), 6);
  for (std::size_t i = names.size() - shown; i < names.size(); ++i) tail.summary += " " + names[i];
  tail.summary = "the last commands:" + tail.summary + ", t " + std::to_string(firstT) + " to " +
                 std::to_string(lastT);
  return tail;
}

const Event* lastOf(const Events& events, Ev ev) {
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (it->ev == ev) return &*it;
  }
  return nullptr;
}

// Means that the matrix ended the run, as opposed to the run ending or stalling by itself.
bool ranOn(const Run& run) { return run.end.killedAtTimeBound || run.end.killedAtSizeBound; }

// A stalled line has several causes; only its text tells the virtual time limit from a script that
// is waiting for something.
bool stoppedAtTimeLimit(const Run& run) {
  const Event* stalled = lastOf(run.transcript.events, Ev::Stalled);
  return stalled && stalled->text.find("virtual time limit") != std::string::npos;
}

// --- the rules --------------------------------------------------------------------------------

std::optional<std::string> processEndsCleanly(const Run& run) {
  if (run.end.signal) return "ended by signal " + std::to_string(*run.end.signal);
  if (run.end.exitStatus && *run.end.exitStatus != 0 && *run.end.exitStatus != 1 && *run.end.exitStatus != 2) {
    return "exit status " + std::to_string(*run.end.exitStatus);
  }
  if (run.end.killedAtErrBound) return "standard error outgrew its bound";
  if (run.end.exitStatus == 1 && !lastOf(run.transcript.events, Ev::Stalled)) {
    return "exit status 1 without a stalled line";
  }
  return std::nullopt;
}

std::optional<std::string> scenarioPlayed(const Run& run) {
  if (run.end.exitStatus == 2) {
    std::string first = run.err.substr(0, run.err.find('\n'));
    return "updater-rehearse refused the scenario: " + first;
  }
  return std::nullopt;
}

std::optional<std::string> noSanitizerReport(const Run& run) { return run.sanitizerReport; }

std::optional<std::string> withinRealTime(const Run& run) {
  // Only the time bound counts here; a run ended for its transcript size is left to
  // ends-as-allowed and loops-take-time.
  if (!run.end.killedAtTimeBound) return std::nullopt;
  return "still running after " + std::to_string(static_cast<int>(run.end.seconds)) + " s; " +
         tailOf(run.transcript.events).summary;
}

// The catch-all for endings. Endings that other rules name are passed over first, so that one
// cause is not reported twice.
std::optional<std::string> endsAsAllowed(const Run& run) {
  if (run.end.killedAtTimeBound || run.end.signal || (run.end.exitStatus && *run.end.exitStatus >= 2)) {
    return std::nullopt;  // reported by the rules above
  }
  const Events& ev = run.transcript.events;
  const Event* stalled = lastOf(ev, Ev::Stalled);
  // A run that neither was ended by the matrix nor stalled must have written its exit line.
  if (!ranOn(run) && !stalled) {
    if (!lastOf(ev, Ev::Exit)) return "no exit line";
    return std::nullopt;
  }
  if (allowedEnd(run)) return std::nullopt;
  const Tail tail = tailOf(ev);
  if ((ranOn(run) || stoppedAtTimeLimit(run)) && !tail.summary.empty() && !tail.timePasses) {
    return std::nullopt;  // loops-take-time says why
  }
  // Must come before the return below: a run cut at its size bound may have no stalled line, and
  // then the pointer is null. Once this case is gone, a stalled line is certain to exist.
  if (run.end.killedAtSizeBound) return "the transcript outgrew its bound; " + tail.summary;
  return "stalled: " + stalled->text + "; " + tail.summary;
}

// Looks only at runs that were cut off. If the last 60 commands all carry t=500, the loop would go
// round for ever without reaching the virtual time limit.
std::optional<std::string> loopsTakeTime(const Run& run) {
  if (!ranOn(run) && !stoppedAtTimeLimit(run)) return std::nullopt;
  const Tail tail = tailOf(run.transcript.events);
  if (tail.summary.empty() || tail.timePasses) return std::nullopt;
  return "no virtual time passes over the last " + std::to_string(kTailCommands) + " commands; " + tail.summary;
}

std::optional<std::string> noViolation(const Run& run) {
  // The latest maintenance command with 1 in byte 1. Each new one replaces it, so a later switch
  // that was confirmed makes the exception below void again.
  const Command* switchOn = nullptr;
  for (const Event& e : run.transcript.events) {
    if (e.ev == Ev::Cdb && isMaintenance(e.cmd) && e.cmd.cdb.size() > 1 && e.cmd.cdb[1] == 1) switchOn = &e.cmd;
    if (e.ev != Ev::Violation) continue;
    // The program ignores the switch's result, so a switch the drive did not confirm is followed by
    // a memory read the drive refuses: the fault's doing, not the program's.
    if (e.text.find("outside the maintenance switch") != std::string::npos && switchOn && !switchOn->done()) {
      continue;
    }
    return e.text + at(e);
  }
  return std::nullopt;
}

// Each list is held against the scan as it stood at that moment, so a drive identified only later
// does not excuse an entry shown too early.
std::optional<std::string> scanListsOnlyIdentified(const Run& run) {
  ScanTracker scan;
  for (const Event& e : run.transcript.events) {
    // The tracker has to see the event before its entries are compared.
    scan.see(e);
    if (!e.hasEntries) continue;
    for (const std::string& entry : e.entries) {
      const auto a = entryAddress(entry);
      if (!a) return "an entry without an address: \"" + entry + "\"";
      if (!scan.identified().count(*a)) {
        return "the list shows " + addressText(*a) + " but " + scan.whatCameBack(*a) + at(e);
      }
    }
  }
  return std::nullopt;
}

// The reverse of the rule above, judged once, when the main screen first opens. Lists shown while
// the scan is still going may be incomplete and are skipped.
std::optional<std::string> scanListsIdentified(const Run& run) {
  ScanTracker scan;
  for (const Event& e : run.transcript.events) {
    scan.see(e);
    if (!isOpen(e, "main")) continue;
    for (const Address& a : scan.fullyIdentified()) {
      const bool listed = std::any_of(e.entries.begin(), e.entries.end(),
                                      [&](const std::string& entry) { return entryAddress(entry) == a; });
      if (!listed) return addressText(a) + " answered the supported identity in full but is not listed";
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Two conditions per download command: the address gave the match key in the current scan, and the
// list shown last contains it. A new list replaces the old one entirely, so a drive that has
// dropped out of it no longer counts.
std::optional<std::string> downloadOnlyToIdentified(const Run& run) {
  ScanTracker scan;
  std::set<Address> listed;
  for (const Event& e : run.transcript.events) {
    scan.see(e);
    if (e.hasEntries) {
      listed.clear();
      for (const std::string& entry : e.entries) {
        if (auto a = entryAddress(entry)) listed.insert(*a);
      }
    }
    if (e.ev != Ev::Cdb || !isDownload(e.cmd.cdb)) continue;
    if (!scan.identified().count(e.cmd.address)) {
      return describe(e.cmd) + ", but " + scan.whatCameBack(e.cmd.address) + at(e);
    }
    if (!listed.count(e.cmd.address)) return describe(e.cmd) + ", an address the list does not show" + at(e);
  }
  return std::nullopt;
}

// The first download command fixes the drive for the rest of the run, over repeated attempts and
// later updates alike.
std::optional<std::string> oneDrivePerRun(const Run& run) {
  std::optional<Address> drive;
  for (const Event& e : run.transcript.events) {
    if (e.ev != Ev::Cdb || !isDownload(e.cmd.cdb)) continue;
    if (drive && *drive != e.cmd.address) {
      return describe(e.cmd) + " after downloading to " + addressText(*drive) + at(e);
    }
    drive = e.cmd.address;
  }
  return std::nullopt;
}

// The drive an Update works on: the entry the script selects in the list shown last, when the script
// selects once by number; otherwise whichever drive the Update's first command went to.
std::optional<Address> selectedIn(const Run& run, const Event& list) {
  const auto& selected = run.facts.selected;
  // The selection counts from 0, so with two entries only 0 and 1 are usable. With several
  // selections it is not clear which one belongs to this list, and nothing is returned.
  if (run.facts.selections != 1 || !selected || *selected < 0 ||
      static_cast<std::size_t>(*selected) >= list.entries.size()) {
    return std::nullopt;
  }
  return entryAddress(list.entries[static_cast<std::size_t>(*selected)]);
}

// From the list the user picks in to the end of the result screen, every command of an Update that
// went on to its transfer or result screen (the media checks, the download, the read-back, the
// verification, PREVENT ALLOW) goes to the selected drive and nowhere else.
std::optional<std::string> commandsToSelectedDrive(const Run& run) {
  const Events& ev = run.transcript.events;
  // Cuts the transcript into stretches, each from one list with entries to the next such list or
  // to the closing of the result screen, and judges each alone.
  std::size_t i = 0;
  while (i < ev.size()) {
    if (!ev[i].hasEntries || !(ev[i].ev == Ev::List || isOpen(ev[i], "main"))) {
      ++i;
      continue;
    }
    const Event& list = ev[i];
    std::size_t end = i + 1;
    std::optional<std::size_t> screen;  // the Update's transfer or result screen
    while (end < ev.size() && !(ev[end].hasEntries && (ev[end].ev == Ev::List || isOpen(ev[end], "main")))) {
      if (!screen && (isOpen(ev[end], "transfer") || isOpen(ev[end], "result"))) screen = end;
      // The index moves on before the break, so the event that closes the result screen still
      // belongs to this stretch.
      if (isClose(ev[end++], "result")) break;
    }
    // A stretch without either screen is an Update that did not get that far, or a list that was
    // replaced, and is left unjudged.
    if (screen) {
      // A scan still going after the list showed its first drives ends with the INQUIRY of its last
      // address; the Update begins with its first TEST UNIT READY after that.
      std::size_t from = i + 1;
      // Goes through all scan INQUIRYs before the screen and keeps the position after the last
      // one.
      for (std::size_t k = i + 1; k < *screen; ++k) {
        if (ev[k].ev == Ev::Cdb && isInquiry(ev[k].cmd) && ev[k].cmd.timeout == 1000) from = k + 1;
      }
      while (from < *screen && !(ev[from].ev == Ev::Cdb && isTur(ev[from].cmd))) ++from;
      std::optional<Address> drive = selectedIn(run, list);
      const bool picked = drive.has_value();
      for (std::size_t k = from; k < end; ++k) {
        if (ev[k].ev != Ev::Cdb) continue;
        // Without a known selection the first command sets the drive, so the rule then checks only
        // that the commands agree with each other.
        if (!drive) drive = ev[k].cmd.address;
        if (ev[k].cmd.address != *drive) {
          return describe(ev[k].cmd) + " during the Update of " + addressText(*drive) +
                 (picked ? ", the drive the user selected" : "") + at(ev[k]);
        }
      }
    }
    i = end;
  }
  return std::nullopt;
}

std::optional<std::string> transcriptReadable(const Run& run) {
  const Transcript& t = run.transcript;
  if (t.unreadable == 0) return std::nullopt;
  return std::to_string(t.unreadable) + " line(s) not a JSON object, the first line " +
         std::to_string(t.firstUnreadable) + ": \"" + t.firstUnreadableText + "\"";
}

// The media loop's end just before `end` (exclusive), over the commands from `begin` on: the last
// command must be a TEST UNIT READY that reported medium not present, after a tray query that
// reported the tray closed.
std::optional<std::string> mediaLoopEnd(const Events& ev, std::size_t begin, std::size_t end,
                                        std::optional<Address> drive = std::nullopt) {
  // The value of end, which lies outside the range, stands for no command found.
  std::size_t last = end;
  for (std::size_t i = end; i-- > begin;) {
    if (ev[i].ev == Ev::Cdb) {
      last = i;
      break;
    }
  }
  if (last == end) return "no media check at all";
  const Command& tur = ev[last].cmd;
  // The caller that knows the target drive passes it, so a check made on another drive does not
  // count for this one.
  if (drive && tur.address != *drive) {
    return "the last command before it was " + describe(tur) + ", not to " + addressText(*drive) + at(ev[last]);
  }
  // Any other answer, even ready, means a disc may still be in the drive: ready gives 00h, and
  // only 3Ah will do.
  if (!isTur(tur) || senseCode(tur) != kMediumNotPresent) {
    return "the last command before it was " + describe(tur) + " answering " + hex2(senseCode(tur)) +
           ", not medium not present" + at(ev[last]);
  }
  // Searches backwards for the latest tray query to the same drive and judges that one alone; an
  // earlier closed tray does not help if the latest answer was open.
  for (std::size_t i = last; i-- > begin;) {
    if (ev[i].ev != Ev::Cdb || !isTrayQuery(ev[i].cmd.cdb) || ev[i].cmd.address != tur.address) continue;
    const auto tray = trayResult(ev[i].cmd);
    // An answer without the door byte breaks the rule by itself, since the program went on as if
    // the tray were closed.
    if (!tray) return describe(ev[i].cmd) + " delivered no door byte, yet counted as a closed tray" + at(ev[i]);
    if (*tray != 0) return "the last tray query " + describe(ev[i].cmd) + " answered " + hex2(*tray) + at(ev[i]);
    return std::nullopt;
  }
  return "no tray query before the medium check";
}

// Only commands since the main screen opened or the previous transfer ended count, so a media
// check made for an earlier transfer cannot vouch for this one.
std::optional<std::string> mediaCheckBeforeTransfer(const Run& run) {
  const Events& ev = run.transcript.events;
  std::size_t since = 0;
  for (std::size_t i = 0; i < ev.size(); ++i) {
    if (isOpen(ev[i], "main") || isClose(ev[i], "transfer")) since = i;
    if (!isOpen(ev[i], "transfer")) continue;
    if (auto broken = mediaLoopEnd(ev, since, i)) return "the transfer screen opened: " + *broken;
  }
  return std::nullopt;
}

// The check made before the transfer screen opened is not enough: time passes until the user
// proceeds, so the search starts at the opening of the screen and a fresh check must lie after it.
std::optional<std::string> mediaCheckBeforeDownload(const Run& run) {
  const Events& ev = run.transcript.events;
  std::optional<std::size_t> opened;
  for (std::size_t i = 0; i < ev.size(); ++i) {
    if (isOpen(ev[i], "transfer")) opened = i;
    if (isClose(ev[i], "transfer")) opened.reset();
    if (ev[i].ev != Ev::Cdb || !isDownload(ev[i].cmd.cdb)) continue;
    if (!opened) return describe(ev[i].cmd) + " outside the transfer screen" + at(ev[i]);
    if (auto broken = mediaLoopEnd(ev, *opened, i, ev[i].cmd.address)) {
      return describe(ev[i].cmd) + " sent: " + *broken;
    }
    opened.reset();  // checked once per transfer: later attempts follow the read-back instead
    while (i + 1 < ev.size() && !isClose(ev[i + 1], "transfer")) ++i;
  }
  return std::nullopt;
}

// The first failed page forbids every later page write in the run, including page 0 of a new
// attempt. If page 5 times out, its code is FFh and any page write after it is a breach.
std::optional<std::string> pageStopsTransfer(const Run& run) {
  std::optional<std::string> stoppedBy;
  for (const Event& e : run.transcript.events) {
    if (e.ev != Ev::Cdb || !isPageWrite(e.cmd.cdb)) continue;
    if (stoppedBy) return describe(e.cmd) + " after " + *stoppedBy + at(e);
    const int code = pageCode(e.cmd);
    if (code == 0) continue;
    const int page = e.cmd.cdb.size() > 4 ? e.cmd.cdb[4] : -1;
    // With 128 pages this lets page 127 end in a time-out, but a sense code such as 3Ah there
    // still counts as a failure.
    if (page == run.facts.pages - 1 && code == kPageFailed) continue;  // the last page may end without completion
    stoppedBy = "page " + std::to_string(page) + " failed with " + hex2(code);
  }
  return std::nullopt;
}

// The latest preparation decides: a failed one blocks page writes until another one completes. A
// page write with no preparation before it is not this rule's concern.
std::optional<std::string> preparationGatesPages(const Run& run) {
  std::optional<std::string> failed;
  for (const Event& e : run.transcript.events) {
    if (e.ev != Ev::Cdb) continue;
    if (isPreparation(e.cmd.cdb) && !e.cmd.done()) failed = describe(e.cmd) + " failed";
    if (isPreparation(e.cmd.cdb) && e.cmd.done()) failed.reset();
    if (isPageWrite(e.cmd.cdb) && failed) return describe(e.cmd) + " after " + *failed + at(e);
  }
  return std::nullopt;
}

// Needs a delivered byte: a read-back that failed or came back empty is neither complete nor
// incomplete. That is why the two tests are separate and not each other's opposite.
bool reportsComplete(const Command* readBack) {
  return readBack && readBack->done() && deliveredSize(*readBack) >= 1 && (*readBack->delivered)[0] == 0;
}
bool reportsIncomplete(const Command* readBack) {
  return readBack && readBack->done() && deliveredSize(*readBack) >= 1 && (*readBack->delivered)[0] != 0;
}
std::string readBackText(const Command* readBack) {
  if (!readBack) return "no read-back";
  if (!readBack->done()) return "a failed read-back";
  if (deliveredSize(*readBack) == 0) return "a read-back that delivered no byte";
  return "a read-back of " + hexText(*readBack->delivered);
}

// A write of page 0 marks the start of an attempt, and opening the transfer screen starts the
// count anew.
std::optional<std::string> retryOnlyAfterIncomplete(const Run& run) {
  const Command* readBack = nullptr;
  int attempts = 0;
  for (const Event& e : run.transcript.events) {
    if (isOpen(e, "transfer")) {
      attempts = 0;
      readBack = nullptr;
    }
    if (e.ev != Ev::Cdb) continue;
    if (isDownloadStateRead(e.cmd.cdb)) readBack = &e.cmd;
    if (!isPageWrite(e.cmd.cdb) || e.cmd.cdb.size() < 5 || e.cmd.cdb[4] != 0) continue;
    // The first attempt needs no read-back before it.
    if (++attempts == 1) continue;
    // The limit is tested before the read-back, so a fourth attempt is a breach whatever the drive
    // reported.
    if (attempts > 3) return "a download attempt " + std::to_string(attempts) + at(e);
    if (!reportsIncomplete(readBack)) {
      return "download attempt " + std::to_string(attempts) + " after " + readBackText(readBack) + at(e);
    }
  }
  return std::nullopt;
}

std::optional<std::string> selfTestAfterComplete(const Run& run) {
  const Command* readBack = nullptr;
  for (const Event& e : run.transcript.events) {
    if (e.ev != Ev::Cdb) continue;
    if (isDownloadStateRead(e.cmd.cdb)) readBack = &e.cmd;
    // A page write makes an earlier read-back stale; the self-test needs one taken after the last
    // page.
    if (isPageWrite(e.cmd.cdb)) readBack = nullptr;
    if (isSelfTest(e.cmd) && !reportsComplete(readBack)) {
      return describe(e.cmd) + " after " + readBackText(readBack) + at(e);
    }
  }
  return std::nullopt;
}

// Once either box about the image has appeared, the refusal holds to the end of the run.
std::optional<std::string> nothingAfterImageRefused(const Run& run) {
  std::optional<std::string> refused;
  for (const Event& e : run.transcript.events) {
    if (e.ev == Ev::Msgbox && (e.text == kFileNotFound || e.text == kMappingError)) refused = e.text;
    if (refused && e.ev == Ev::Cdb && isDownload(e.cmd.cdb)) {
      return describe(e.cmd) + " after \"" + *refused + "\"" + at(e);
    }
  }
  return std::nullopt;
}

// Counts only a quit that comes while the transfer screen is open; from then on the rule holds to
// the end of the transcript, even after the screen closes.
std::optional<std::string> onlyAllowRemovalAfterTransferQuit(const Run& run) {
  bool inTransfer = false;
  bool quit = false;
  for (const Event& e : run.transcript.events) {
    if (isOpen(e, "transfer")) inTransfer = true;
    if (isClose(e, "transfer")) inTransfer = false;
    if (e.ev == Ev::Quit && inTransfer) quit = true;
    // Byte 4 of PREVENT ALLOW MEDIUM REMOVAL holds the prevent bits, so 0 allows removal. Locking
    // the tray at this point would be a breach.
    if (quit && e.ev == Ev::Cdb && !(isAllowRemoval(e.cmd) && e.cmd.cdb.size() > 4 && e.cmd.cdb[4] == 0)) {
      return describe(e.cmd) + " after the transfer screen ended the program" + at(e);
    }
  }
  return std::nullopt;
}

// Takes the status shown last at the moment the transfer screen closes. A value that was not 0
// during the transfer but went back to 0 before the close is no failure.
std::optional<std::string> noVerificationAfterFailedTransfer(const Run& run) {
  int status = 0;
  std::optional<int> failedWith;
  for (const Event& e : run.transcript.events) {
    if (e.ev == Ev::Status) status = e.value;
    if (isClose(e, "transfer") && status != 0) failedWith = status;
    if (!failedWith || e.ev != Ev::Cdb) continue;
    if (isRevisionRead(e.cmd.cdb) || isInquiry(e.cmd) || isMaintenance(e.cmd)) {
      return describe(e.cmd) + " after the transfer failed with " + hex2(*failedWith) + at(e);
    }
  }
  return std::nullopt;
}

// Collects the three pieces of evidence while reading forward, and judges them when the result
// screen first opens. Later result screens are not looked at.
std::optional<std::string> successOnlyWhenVerified(const Run& run) {
  const Events& ev = run.transcript.events;
  const Command* readBack = nullptr;
  const Command* revision = nullptr;
  const Command* inquiry = nullptr;
  bool transferClosed = false;
  for (const Event& e : ev) {
    if (isClose(e, "transfer")) {
      transferClosed = true;
      // Answers from before the end of the transfer describe the old firmware, so they must not
      // count as verification.
      revision = inquiry = nullptr;
    }
    if (e.ev == Ev::Cdb) {
      // The read-back is taken only up to the end of the first transfer; its address then tells
      // which drive was updated.
      if (isDownloadStateRead(e.cmd.cdb) && !transferClosed) readBack = &e.cmd;
      // Only what the updated drive itself answers verifies it.
      const bool updated = readBack && e.cmd.address == readBack->address;
      if (transferClosed && updated && isRevisionRead(e.cmd.cdb)) revision = &e.cmd;
      if (transferClosed && updated && isInquiry(e.cmd)) inquiry = &e.cmd;
    }
    if (!isOpen(e, "result")) continue;
    const auto line = e.controls.find("1006");
    // The arrow in this control marks a success line. A result screen without it claims nothing,
    // so there is nothing to prove.
    if (line == e.controls.end() || line->second.find("-->") == std::string::npos) return std::nullopt;
    const std::string shown = "the result screen shows \"" + line->second + "\"";
    // Comes first because it also rules out a null read-back, whose address the messages below
    // use.
    if (!reportsComplete(readBack)) return shown + " after " + readBackText(readBack);
    if (!revision || !bytesAre(*revision, 0, kVerifyRevision)) {
      if (!revision) return shown + " without a revision read from " + addressText(readBack->address) + " after the transfer";
      return shown + " though the revision read delivered " +
             (deliveredSize(*revision) ? hexText(*revision->delivered) : std::string("nothing")) +
             (revision->done() ? "" : " and failed");
    }
    // Vendor and product sit at bytes 8 and 16. The seven product characters reach byte 22, so an
    // answer of fewer than 23 bytes fails here.
    if (!inquiry || !bytesAre(*inquiry, 8, kVerifyVendor) || !bytesAre(*inquiry, 16, kVerifyProduct)) {
      if (!inquiry) return shown + " without an INQUIRY to " + addressText(readBack->address) + " after the transfer";
      return shown + " though the INQUIRY delivered " + std::to_string(deliveredSize(*inquiry)) + " bytes" +
             (inquiry->done() ? "" : " and failed");
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// Takes standard error in pieces as they arrive and keeps the first report found; pieces after
// that are ignored.
void SanitizerScan::feed(std::string_view piece) {
  static constexpr std::string_view kMarks[] = {"ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer"};
  // The length of the longest mark. Keeping that many characters from the end of one piece finds a
  // mark split between two: "runtime er" followed by "ror: x" is joined again.
  static constexpr std::size_t kLongest = 23;
  if (report_) return;
  const std::string text = carry_ + std::string(piece);
  std::size_t first = std::string::npos;
  // Takes the earliest mark in the text, not the first in the table. An absent mark gives npos,
  // the largest value, and so loses to one that is present.
  for (std::string_view mark : kMarks) first = std::min(first, text.find(mark));
  if (first != std::string::npos) {
    report_ = text.substr(first, text.find('\n', first) - first);
    carry_.clear();
    return;
  }
  carry_ = text.substr(text.size() > kLongest ? text.size() - kLongest : 0);
}

// Names the reason why a run without a regular end is acceptable, or returns nothing.
// Ends-as-allowed relies on it, and the verbose output shows its text.
std::optional<std::string> allowedEnd(const Run& run) {
  const Events& ev = run.transcript.events;
  const Event* stalled = lastOf(ev, Ev::Stalled);
  const Tail tail = tailOf(ev);
  // Both flags are needed: a media loop in which time stands still is not excused. A run ended at
  // the real-time bound gets no excuse here either.
  if ((run.end.killedAtSizeBound || stoppedAtTimeLimit(run)) && tail.mediaLoop && tail.timePasses) {
    return "the media loop goes on while the drive never reports an empty drive with a closed tray";
  }
  // What follows explains stalled scripts only, so a run cut off for its size ends here.
  if (!stalled || run.end.killedAtSizeBound) return std::nullopt;
  const std::string& text = stalled->text;
  if (stalled->screen == "main" && text.find("the script has no step for it") != std::string::npos) {
    for (const Event& e : ev) {
      if (e.ev == Ev::Msgbox && e.text == kLatestVersion) {
        return "back at the drive list: the revision read is not older than the image";
      }
    }
  }
  // A drive that went away during the Update command's own media check ends the update at the result
  // screen before the transfer screen ever opens; the script still waits to press Proceed.
  if (stalled->screen == "result" && text.find("on screen transfer") != std::string::npos) {
    bool transferOpened = false;
    // Goes over the whole transcript, since one opening of the transfer screen at any time voids
    // this excuse.
    for (const Event& e : ev) transferOpened = transferOpened || isOpen(e, "transfer");
    if (!transferOpened) return "the update ended at the result screen before the transfer screen opened";
  }
  if (stalled->screen == "main" && text.find("list 1001 has") != std::string::npos && run.facts.selected) {
    ScanTracker scan;
    for (const Event& e : ev) {
      scan.see(e);
      // Stops at the first main screen, so the count is what the scan had found when the list was
      // ready.
      if (isOpen(e, "main")) break;
    }
    // The selection counts from 0: with one identified drive, selecting 1 is beyond the list and
    // excused, while a stall on selecting 0 is not.
    if (static_cast<int>(scan.identified().size()) <= *run.facts.selected) {
      return "the script selects an entry beyond the drives a correct scan lists";
    }
  }
  return std::nullopt;
}

// The table's order is the order in which breaches are reported. It is built once, on first use,
// and the same names and texts are printed for the user.
const std::vector<Rule>& rules() {
  static const std::vector<Rule> table = {
      {"process-ends-cleanly", "updater-rehearse exits with 0 or, after a stall, 1; no signal ends it",
       processEndsCleanly},
      {"scenario-played", "updater-rehearse accepts the scenario (a refusal is the matrix's own fault)",
       scenarioPlayed},
      {"transcript-readable", "every transcript line is a JSON object", transcriptReadable},
      {"no-sanitizer-report", "standard error holds no AddressSanitizer, UBSan or LeakSanitizer report",
       noSanitizerReport},
      {"within-real-time", "the run ends before the real-time bound", withinRealTime},
      {"ends-as-allowed",
       "an exit line; a stall or an endless run only where the program may wait for ever (its media loop, "
       "back at the list after \"latest version\", a selection beyond what a correct scan lists)",
       endsAsAllowed},
      {"loops-take-time", "a run that does not end lets virtual time pass: no loop goes round in no time",
       loopsTakeTime},
      {"no-protocol-violation", "the emulator's strict mode reports nothing", noViolation},
      {"scan-lists-only-identified",
       "every listed address answered INQUIRY with the match key in bytes it really delivered",
       scanListsOnlyIdentified},
      {"scan-lists-identified", "an address that delivered the whole supported identity is listed",
       scanListsIdentified},
      {"download-only-to-identified",
       "page writes and the preparation go only to a listed address whose identity was received",
       downloadOnlyToIdentified},
      {"one-drive-per-run", "every download command of a run goes to one address", oneDrivePerRun},
      {"commands-to-selected-drive",
       "the media checks, the download, the read-back, the verification and PREVENT ALLOW of an Update go "
       "to the selected drive's address and only there",
       commandsToSelectedDrive},
      {"media-check-before-transfer",
       "the transfer screen opens right after TEST UNIT READY reported medium not present, after a tray "
       "query that reported the tray closed",
       mediaCheckBeforeTransfer},
      {"media-check-before-download",
       "the first download command after Proceed follows the transfer's own media check ending in medium "
       "not present with the tray closed",
       mediaCheckBeforeDownload},
      {"page-stops-transfer",
       "no page write after a failed one, except after the last page ending with status FFh",
       pageStopsTransfer},
      {"preparation-gates-pages", "no page write after a download preparation that failed",
       preparationGatesPages},
      {"retry-only-after-incomplete",
       "a download is repeated only after its read-back delivered a state other than 0; at most three "
       "attempts",
       retryOnlyAfterIncomplete},
      {"self-test-after-complete", "SEND DIAGNOSTIC only after a read-back that delivered state 0",
       selfTestAfterComplete},
      {"nothing-after-image-refused", "nothing of the download after the image was refused",
       nothingAfterImageRefused},
      {"only-allow-removal-after-transfer-quit",
       "after the transfer screen ended the program, only PREVENT ALLOW MEDIUM REMOVAL (allow)",
       onlyAllowRemovalAfterTransferQuit},
      {"no-verification-after-failed-transfer",
       "no revision read, INQUIRY or maintenance switch after a transfer that left UpdateStatus not 0",
       noVerificationAfterFailedTransfer},
      {"success-only-when-verified",
       "the result shows success only after the last read-back delivered state 0 and the verification "
       "delivered the expected revision and identity",
       successOnlyWhenVerified},
  };
  return table;
}

// Runs the whole table without stopping at the first breach, so one run can break several rules,
// with at most one entry for each. An empty result means the case passed.
std::vector<Breach> judge(const Run& run) {
  std::vector<Breach> breaches;
  for (const Rule& rule : rules()) {
    if (auto detail = rule.check(run)) breaches.push_back({rule.name, *detail});
  }
  return breaches;
}

}  // namespace fault_matrix
