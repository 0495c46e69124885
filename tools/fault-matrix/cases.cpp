/*
 * Turns the standard update into JSON scenarios and works out where each can be disturbed.
 * baselineCase gives the fault-free scenario; once it has been played, baselineOf reads its
 * transcript into points per command and completion signals, and matrixCases combines these with
 * the fault kinds, then adds signal, event, bus and image cases. The scenarios are copies of one
 * standard scenario edited by position (drives[0], steps[2]), so the layout that standardScenario
 * and standardSteps produce is a contract for the code below. Cases come out in a fixed order, on
 * which the reduced sample depends.
 */
#include "tools/fault-matrix/cases.h"

#include <algorithm>
#include <set>

#include "tools/fault-matrix/fault_kinds.h"

namespace fault_matrix {

namespace {

using nlohmann::json;

// Commands sent more often than this are faulted at their first two, middle and last two points only.
constexpr std::size_t kEveryPointUpTo = 16;
// The reduced form takes every n-th single-fault case, and the sharp edges below.
constexpr std::size_t kReducedStride = 41;

// Single-fault cases the reduced form always plays: where the update must stop, let pass or give up.
struct SharpEdge {
  std::string_view command;
  std::string_view kind;
  int occurrence;  // -1: the last point of the baseline
};
// A row only marks a case that matrixCases generates anyway, so it has no effect when
// occurrencesOf does not choose its occurrence. With 20 baseline points the choice is 1, 2, 10,
// 19, 20 and 0; a row asking for 3 would then match nothing. Occurrence 0 means the case that
// faults the command every time. Both strings must equal the names in driveCommands and faultKinds
// exactly.
constexpr SharpEdge kSharpEdges[] = {
    {"page_write", "status-4", -1},            // the last page's let-pass
    {"page_write", "delay-60000", -1},         // the last page times out: let pass
    {"page_write", "check-ff", -1},            // an ASC that reads like the let-pass code
    {"page_write", "check-2c", -1},            // the last page refused with a sense code
    {"page_write", "check-2c", 2},             // an early page refused
    {"page_write", "never-completes", 1},
    {"download_preparation", "check-2c", 1},
    {"download_preparation", "delay-6000", 1},
    {"memory_read", "status-no-device", 2},    // the read-back finds the drive gone
    {"memory_read", "data-ff", 2},             // the read-back says incomplete: one more attempt
    {"memory_read", "data-none", 2},           // the read-back delivers nothing
    {"memory_read", "data-none", 3},           // the verification's revision read delivers nothing
    {"inquiry", "data-none", 4},               // the verification's INQUIRY delivers nothing
    {"inquiry", "data-half", 1},               // the scan's INQUIRY is cut short
    {"status_query", "no-device-and-vanish", 2},     // gone in the transfer's media loop
    {"mechanism_status", "no-device-and-vanish", 2},
    {"test_unit_ready", "check-04", 10},       // not ready once in the transfer's media loop
    {"maintenance", "status-4", 0},
    {"send_diagnostic", "vanish-after", 1},
    {"prevent_allow", "status-no-device", 1},
};

// The order is relied on elsewhere: the bus cases overwrite "select" in entry 2, and one image
// case names step 3. Adding or moving a step means adjusting those too.
json standardSteps() {
  return json::array({
      {{"screen", "terms"}, {"click", 1}},
      {{"screen", "notice"}, {"click", 1}},
      {{"screen", "main"}, {"select", 0}},
      {{"screen", "main"}, {"click", 1}},
      {{"screen", "transfer"}, {"click", 1}},
      {{"screen", "result"}, {"click", 1}},
  });
}

// The up-to-date drives in matrixCases carry this same version, 2KQ9, as their revision, so the
// two have to change together.
json imageOf(const ImageClassInfo& cls) {
  return {{"class", std::string(cls.name)}, {"product", "KV730"}, {"version", "2KQ9"}, {"fill", {{"seed", 7}}}};
}

// Without an address this describes the drive baselineOf watches. Bus and neighbour cases pass
// another address, or two entries would claim 0:2.
json driveOf(const ImageClassInfo& cls, Address a = kUpdatedDrive) {
  return {{"adapter", a.adapter}, {"target", a.target}, {"revision", "1000"}, {"kind", std::string(cls.name)}};
}

json standardScenario(const ImageClassInfo& cls, std::uint64_t timeLimitMs, const std::string& description) {
  // The baseline and the faulted cases share this text, so an occurrence number read from the
  // baseline points at the same command in a faulted run, up to where the fault changes its
  // course. "drives" is an explicit array even with one entry, because matrixCases indexes it and
  // appends to it.
  json s = {
      {"description", description},
      {"locale", "0409"},
      {"strict", true},
      {"time_limit_ms", timeLimitMs},
      {"files", {{"CDRFIRM.BIN", {{"image", imageOf(cls)}}}}},
      {"drives", json::array({driveOf(cls)})},
      {"steps", standardSteps()},
  };
  // Only 256KPrep has this set. The other classes get no "catalogue" key at all rather than an
  // empty one.
  if (cls.preparationRow) s["catalogue"] = {{"rows", {{"150", "KV730  "}}}};
  return s;
}

// The double braces make an object with the key "hex"; single braces would make a two-element
// array.
json hexJson(const Bytes& bytes) { return {{"hex", hexText(bytes)}}; }

// Used in case names only: 0 gives "every", 3 gives "at-3".
std::string pointName(std::uint32_t occurrence) {
  return occurrence == 0 ? "every" : "at-" + std::to_string(occurrence);
}

// Occurrences count from 1, and 0 stands for every time. Up to 16 points are all taken; 17 points
// give 1, 2, 8, 16, 17 and then 0.
std::vector<std::uint32_t> occurrencesOf(const std::vector<Point>& points) {
  const std::uint32_t n = static_cast<std::uint32_t>(points.size());
  std::set<std::uint32_t> chosen;
  if (n <= kEveryPointUpTo) {
    for (std::uint32_t i = 1; i <= n; ++i) chosen.insert(i);
  } else {
    chosen = {1, 2, n / 2, n - 1, n};
  }
  std::vector<std::uint32_t> out(chosen.begin(), chosen.end());
  // Added after the sorted numbers, so the "every" case follows the single ones. Putting 0 into
  // the set would move it to the front and shift the reduced sample.
  out.push_back(0);
  return out;
}

// `points` is how often the baseline sent the command, which is what -1 resolves to: with 64 page
// writes, -1 matches occurrence 64 alone. The search goes on after a row with another occurrence,
// because one command and kind may have several rows, as page_write with check-2c does.
bool sharpEdge(std::string_view command, std::string_view kind, std::uint32_t occurrence, std::size_t points) {
  for (const SharpEdge& edge : kSharpEdges) {
    if (edge.command != command || edge.kind != kind) continue;
    const std::uint32_t wanted = edge.occurrence < 0 ? static_cast<std::uint32_t>(points)
                                                     : static_cast<std::uint32_t>(edge.occurrence);
    if (wanted == occurrence) return true;
  }
  return false;
}

// The clamp keeps the end iterator inside the buffer: asking for 16 of 5 bytes returns the 5.
Bytes prefixOf(const Bytes& bytes, std::size_t n) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size())));
}

// Takes the first INQUIRY answer of the updated drive. The 32 zero bytes stand in only when the
// baseline has no INQUIRY point; a point that delivered nothing yields an empty result instead.
Bytes inquiryTruth(const Baseline& baseline) {
  auto it = baseline.points.find("inquiry");
  return it != baseline.points.end() && !it->second.empty() ? it->second.front().in : Bytes(32, 0);
}

}  // namespace

// runMatrix pairs baselines with classes by index, so this order must stay the same during a run;
// the static vector sees to that.
const std::vector<ImageClassInfo>& imageClasses() {
  static const std::vector<ImageClassInfo> classes = {{"256K", false}, {"256KPrep", true}, {"512K", false}};
  return classes;
}

// Marked reduced, so a reduced run still includes the fault-free update.
Case baselineCase(const ImageClassInfo& cls, std::uint64_t timeLimitMs) {
  return {std::string(cls.name) + "/baseline",
          standardScenario(cls, timeLimitMs, "The standard update of a " + std::string(cls.name) +
                                                 " image, no fault: the points the matrix faults."),
          true};
}

// Goes through the transcript once, numbering signals and collecting points, and thins out the
// page writes afterwards, since which page is the last is known only at the end.
Baseline baselineOf(const Transcript& transcript) {
  Baseline b;
  std::size_t signal = 0;
  bool updating = false;
  std::vector<SignalPoint> signals;
  for (const Event& e : transcript.events) {
    // Set once and not cleared. Points are recorded from the start of the run, scan included, but
    // signals only from here on.
    if (e.ev == Ev::Screen && e.screen == "main" && e.action == "open") updating = true;
    if (e.ev != Ev::Cdb) continue;
    ++signal;  // every command asks for one completion signal, whether it gets one or not
    // This filter has to come after the count. Commands to other addresses and unsent ones still
    // use up a signal number: if three of them come first, the first command kept here has number
    // 4.
    if (e.cmd.address != kUpdatedDrive || !e.cmd.sent) continue;
    const std::string name(commandOf(e.cmd.cdb));
    Point p;
    p.occurrence = e.cmd.occurrence;
    // A command with no delivered data gets an empty answer and length 0. The length is taken from
    // the delivered bytes, so it must be set after them and before the move below.
    p.in = e.cmd.delivered.value_or(Bytes{});
    p.length = static_cast<std::uint32_t>(p.in.size());
    b.points[name].push_back(std::move(p));
    if (updating) signals.push_back({signal, name, e.cmd.occurrence});
  }
  const std::size_t pages = b.points.count("page_write") ? b.points.at("page_write").size() : 0;
  for (const SignalPoint& s : signals) {
    // Of 64 page writes the signals of 1, 2 and 64 stay; other commands keep all of theirs.
    if (s.command == "page_write" && s.occurrence > 2 && s.occurrence != pages) continue;
    b.signals.push_back(s);
  }
  return b;
}

// The result depends only on the arguments and the fixed tables, so the same baseline gives the
// same cases in the same order. That keeps --stride and --offset selections repeatable.
std::vector<Case> matrixCases(const ImageClassInfo& cls, const Baseline& baseline, std::uint64_t timeLimitMs) {
  std::vector<Case> cases;
  const std::string prefix = std::string(cls.name) + "/";
  // Thousands of cases differ from the standard update in a field or two: it is made once.
  const json standard = standardScenario(cls, timeLimitMs, "");
  // Returns a fresh copy, which each case below edits without touching `standard`.
  const auto scenario = [&](const std::string& description) {
    json s = standard;
    s["description"] = description;
    return s;
  };

  // One fault on one command of the updated drive.
  std::size_t single = 0;
  for (const DriveCommand& command : driveCommands()) {
    auto found = baseline.points.find(command.name);
    if (found == baseline.points.end()) continue;  // not sent to drives of this kind
    const std::vector<Point>& points = found->second;
    for (const FaultKind& kind : faultKinds()) {
      // A command that reads no data has no bytes to reshape.
      if (kind.data && !command.readsData) continue;
      for (std::uint32_t occurrence : occurrencesOf(points)) {
        // "Every time" has no point of its own and borrows the first one, so a data fault then
        // repeats the first answer's bytes at each occurrence. Occurrence 3 uses points[2].
        const Point& point = points[occurrence == 0 ? 0 : occurrence - 1];
        // A copy of the table row's outcome, completed with the command, the occurrence and, for
        // data kinds, the bytes.
        json fault = kind.outcome;
        fault["command"] = std::string(command.name);
        fault["occurrence"] = occurrence;
        if (kind.data) fault["data"] = hexJson(shapeData(*kind.data, point.in, point.length));
        std::string where = std::string(command.name) + " ";
        if (occurrence == 0) {
          where += "every time";
        } else {
          where += '#';
          where += std::to_string(occurrence);
        }
        const std::string name = prefix + std::string(command.name) + "/" + std::string(kind.name) + "/" +
                                 pointName(occurrence);
        Case c{name, scenario(std::string(kind.what) + ": " + where + ", during the standard update"), false};
        c.scenario["drives"][0]["faults"] = json::array({fault});
        // The counter stands on the left of || so that it advances for each case; with the
        // operands swapped, a sharp edge would skip the increment and shift the sample after it.
        // Cases 0, 41, 82 and so on are taken.
        c.reduced = single++ % kReducedStride == 0 || sharpEdge(command.name, kind.name, occurrence, points.size());
        // Copied now because c is moved away on the next line and the neighbour case still needs
        // the mark.
        const bool reduced = c.reduced;
        cases.push_back(std::move(c));
        // Data faults once more with an up-to-date drive scanned after the updated one, so that
        // bytes the drive did not send would be that drive's.
        if (kind.data && (command.name == "inquiry" || command.name == "memory_read")) {
          // Shares the mark of the case it repeats and does not advance `single`, so these extra
          // cases leave the sample of the others as it is.
          Case n{name + "/neighbour",
                 scenario(std::string(kind.what) + ": " + where +
                          "; a second drive at 0:3 already holds revision 2KQ9"),
                 reduced};
          n.scenario["drives"][0]["faults"] = json::array({fault});
          json neighbour = driveOf(cls, {0, 3});
          neighbour["revision"] = "2KQ9";
          n.scenario["drives"].push_back(neighbour);
          cases.push_back(std::move(n));
        }
      }
    }
  }

  // Completion signals that cannot be created, at each command of the update.
  for (const SignalPoint& s : baseline.signals) {
    // `single` runs on from the loop above. After 1000 single-fault cases the first signal case
    // has index 1000, and the next one sampled is 1025, the 26th signal case.
    const std::string label = s.command + "-" + std::to_string(s.occurrence);
    Case c{prefix + "signals/fail-signal-" + std::to_string(s.number) + "-" + label,
           scenario("Completion signal " + std::to_string(s.number) + " (" + s.command + " #" +
                    std::to_string(s.occurrence) + ") cannot be created"),
           single++ % kReducedStride == 0};
    // The number counts over the whole run, commands of the scan included, which is why baselineOf
    // numbers signals before it filters.
    c.scenario["fail_signals"] = json::array({s.number});
    cases.push_back(std::move(c));
  }
  // These counts need no baseline and are always in the reduced form. -1 goes into the scenario
  // unchanged and is worded as "all" in the name.
  for (int n : {1, 9, -1}) {
    const std::string count = n < 0 ? "all" : std::to_string(n);
    Case c{prefix + "signals/signal-failures-" + count,
           scenario(n < 0 ? "No completion signal can be created"
                          : "The first " + count + " completion signals cannot be created"),
           true};
    c.scenario["signal_failures"] = n;
    cases.push_back(std::move(c));
  }
  // Same scheme as the signal counts, but under "event_failures".
  for (int n : {1, 4, 5, -1}) {
    const std::string count = n < 0 ? "all" : std::to_string(n);
    Case c{prefix + "events/event-failures-" + count,
           scenario(n < 0 ? "No timed-wait event can be created"
                          : "The first " + count + " timed-wait events cannot be created"),
           true};
    c.scenario["event_failures"] = n;
    cases.push_back(std::move(c));
  }

  // Other devices on the bus.
  const Bytes identity = inquiryTruth(baseline);
  const Bytes header = prefixOf(identity, 5);
  // Standard INQUIRY data holds the vendor in bytes 8-15 and the product from byte 16. Sixteen
  // bytes therefore end just before the product, and the five of `header` end before the vendor.
  const Bytes half = prefixOf(identity, 16);
  // The drive is taken by value, so the caller's object stays as it was. Occurrence 0 shortens
  // each INQUIRY answer, not just the first.
  const auto shortInquiry = [](json drive, const Bytes& bytes) {
    drive["faults"] = json::array({{{"command", "inquiry"}, {"occurrence", 0}, {"data", hexJson(bytes)}}});
    return drive;
  };
  const auto foreign = [&](Address a) {
    json d = driveOf(cls, a);
    d["vendor"] = "OTHERCO";
    d["product"] = "ZX-500";
    d["foreign"] = true;
    return d;
  };
  // `others` join the drive at 0:2, `select` is the entry picked on the main screen, and a null
  // `support` leaves that key out of the scenario.
  struct BusCase {
    std::string name;
    std::string description;
    std::vector<json> others;
    int select;
    json support;
  };
  json cut = driveOf(cls, {0, 3});
  cut["product"] = "KV9300";
  json beyond7 = driveOf(cls, {0, 7});
  // Adapters count from 0, so adapter 4 is the fifth; the case using this drive sets "adapters" to
  // 5 to match.
  json beyondAdapter = driveOf(cls, {4, 1});
  json upToDate = driveOf(cls, {0, 3});
  upToDate["revision"] = "2KQ9";
  const std::vector<BusCase> bus = {
      {"foreign-after", "a drive of another model at 0:3", {foreign({0, 3})}, 0, nullptr},
      {"foreign-before", "a drive of another model at 0:1", {foreign({0, 1})}, 0, nullptr},
      {"five-byte-inquiry-after/select-0", "a drive at 0:3 answers INQUIRY with 5 bytes",
       {shortInquiry(driveOf(cls, {0, 3}), header)}, 0, nullptr},
      {"five-byte-inquiry-after/select-1",
       "a drive at 0:3 answers INQUIRY with 5 bytes; the user picks the second entry, if any",
       {shortInquiry(driveOf(cls, {0, 3}), header)}, 1, nullptr},
      {"five-byte-inquiry-before", "a drive at 0:1 answers INQUIRY with 5 bytes",
       {shortInquiry(driveOf(cls, {0, 1}), header)}, 0, nullptr},
      {"five-byte-foreign-after/select-1",
       "a drive of another model at 0:3 answers INQUIRY with 5 bytes; the user picks the second entry, if any",
       {shortInquiry(foreign({0, 3}), header)}, 1, nullptr},
      {"sixteen-byte-inquiry-after/select-1",
       "a drive at 0:3 answers INQUIRY with 16 bytes, the product cut off; the user picks the second entry, if any",
       {shortInquiry(driveOf(cls, {0, 3}), half)}, 1, nullptr},
      {"product-continues", "a drive at 0:3 whose product reads KV9300", {cut}, 0, nullptr},
      {"beyond-the-scan", "drives at 0:7 and 4:1, addresses the scan never probes", {beyond7, beyondAdapter}, 0,
       json{{"status", 1}, {"adapters", 5}}},
      {"updated-neighbour", "a drive at 0:3 already holds revision 2KQ9", {upToDate}, 0, nullptr},
      {"two-drives/select-1", "a second drive of revision 1000 at 0:3, which the user picks", {driveOf(cls, {0, 3})},
       1, nullptr},
  };
  for (const BusCase& b : bus) {
    Case c{prefix + "bus/" + b.name, scenario("Besides the drive at 0:2, " + b.description + "."), true};
    // Appended, so drives[0] remains the updated drive even where the other one has a lower
    // address.
    for (const json& d : b.others) c.scenario["drives"].push_back(d);
    // Entry 2 of standardSteps is the selection on the main screen.
    c.scenario["steps"][2]["select"] = b.select;
    if (!b.support.is_null()) c.scenario["support"] = b.support;
    cases.push_back(std::move(c));
  }

  // The image changes under the program.
  const std::string other = cls.name == "512K" ? "256K" : "512K";
  struct ImageCase {
    std::string name;
    std::string description;
    json when;
    json with;
  };
  json shortImage = imageOf(cls);
  shortImage["size"] = 100000;
  json otherImage = imageOf(cls);
  otherImage["class"] = other;
  const std::vector<ImageCase> images = {
      {"missing-at-update", "The image is gone when the user presses Update", {{"step", 3}}, {{"missing", true}}},
      {"missing-at-transfer", "The image is gone when the transfer screen opens", {{"screen", "transfer"}},
       {{"missing", true}}},
      {"short-at-transfer", "The image is cut to 100000 bytes when the transfer screen opens",
       {{"screen", "transfer"}}, {{"image", shortImage}}},
      {"other-class-at-transfer", "The image becomes one of class " + other + " when the transfer screen opens",
       {{"screen", "transfer"}}, {{"image", otherImage}}},
  };
  for (const ImageCase& i : images) {
    Case c{prefix + "image/" + i.name, scenario(i.description + "."), true};
    // The name has to match the key under "files" in standardScenario, since that is the file
    // being replaced.
    c.scenario["replace_files"] = json::array({{{"when", i.when}, {"name", "CDRFIRM.BIN"}, {"with", i.with}}});
    cases.push_back(std::move(c));
  }
  return cases;
}

}  // namespace fault_matrix
