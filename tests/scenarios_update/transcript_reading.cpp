/*
 * Turns the recorded event lines of a played scenario into strings and numbers that a test can
 * compare with literals. The readers go through the lines in recorded order and keep what they
 * need, such as the open screen or the last bar position, in locals, so they can be called in any
 * order. commandName gives commands their names for updateLine, wrongTimeouts and
 * progressAfterEachPage, so a change to a name reaches all three. Fields read with value() may be
 * absent from a line; those read with [] must be present, because the lines are const and the JSON
 * library does not define that lookup for a missing key.
 */
#include "transcript_reading.h"

#include <map>
#include <sstream>

namespace scenarios {

namespace {

using nlohmann::json;

std::vector<std::string> bytesOf(const std::string& cdb) {
  std::vector<std::string> out;
  std::istringstream in(cdb);
  for (std::string b; in >> b;) out.push_back(b);
  return out;
}

bool isScreen(const json& l, const char* screen, const char* action) {
  return l.value("ev", "") == "screen" && l.value("screen", "") == screen && l.value("action", "") == action;
}

std::string compressRuns(const std::vector<std::string>& tokens) {
  std::string out;
  for (std::size_t i = 0; i < tokens.size();) {
    std::size_t j = i;
    while (j < tokens.size() && tokens[j] == tokens[i]) ++j;
    const std::size_t run = j - i;
    // A pair stays spelled out, so "U U" keeps its form, while 64 page writes become "Px64".
    const std::size_t written = run >= 3 ? 1 : run;
    for (std::size_t k = 0; k < written; ++k) {
      if (!out.empty()) out += ' ';
      out += tokens[i];
    }
    if (run >= 3) out += "x" + std::to_string(run);
    i = j;
  }
  return out;
}

}  // namespace

std::string commandName(const std::string& cdb) {
  static const std::map<std::string, std::string> exact = {
      {"00 00 00 00 00 00", "U"},
      {"12 00 00 00 20 00", "I"},
      {"1D 04 00 00 00 00", "D"},
      {"1E 00 00 00 00 00", "A"},
      {"CB 00 00 00 00 00 00 00 00 00", "T"},
      {"BD 00 00 00 00 00 00 00 00 08 00 00", "M"},
      {"FE 01 00 00 00 00 00 00 00 00 00 00", "S1"},
      {"FE 00 00 00 00 00 00 00 00 00 00 00", "S0"},
      {"BC 00 00 04 FF C8 00 04 00 00 00 00", "Rrev"},
      {"BC 00 00 00 00 90 00 02 00 00 00 00", "R90"},
      {"BC 00 00 00 00 91 00 02 00 00 00 00", "R91"},
  };
  // The match is on text, so the CDB must be in upper-case hex with single spaces. M also begins
  // with BD 00, but its 08 in byte 9 keeps it out of the Q pattern below.
  if (auto it = exact.find(cdb); it != exact.end()) return it->second;
  const auto b = bytesOf(cdb);
  // The preparation's constant lies in bytes 2-6; the rest of its CDB is fixed.
  if (b.size() == 12 && b[0] == "BD" && b[1] == "00" && b[7] == "00" && b[8] == "00" && b[9] == "00" &&
      b[10] == "00" && b[11] == "00") {
    return "Q";
  }
  if (b.size() == 12 && b[0] == "F0" && b[1] == "00") return "P";
  return "?" + cdb;
}

std::string updateLine(const Played& p, int adapter, int target) {
  std::vector<std::string> tokens;
  bool mainOpen = false;
  for (const auto& l : p.lines) {
    const std::string ev = l.value("ev", "");
    if (!mainOpen) {
      mainOpen = isScreen(l, "main", "open");
      continue;
    }
    if (ev == "cdb") {
      // Only commands are filtered by drive; pauses, boxes, screens and timers are kept whichever
      // drive they concern.
      if (l["adapter"] != adapter || l["target"] != target) continue;
      std::string t = commandName(l["cdb"].get<std::string>());
      // Status 1 adds no suffix. The ASC is written in decimal, so 3Ah gives "U/58"; with a null
      // ASC, status 4 gives "/s4". The suffix is part of the token, so different failures of one
      // command never merge into one run.
      if (l["status"] != 1) {
        t += "/" + (l["asc"].is_null() ? "s" + std::to_string(l["status"].get<int>())
                                       : std::to_string(l["asc"].get<int>()));
      }
      tokens.push_back(t);
    } else if (ev == "wait") {
      tokens.push_back("w" + std::to_string(l["ms"].get<std::uint64_t>()));
    } else if (ev == "msgbox") {
      tokens.push_back(l["icon"] == "stop" ? "!s" : "!e");
    } else if (ev == "timer") {
      tokens.push_back(l.value("action", "") == "fire" ? "fire" : "timer");
    } else if (ev == "screen") {
      const std::string screen = l["screen"];
      if (screen != "transfer" && screen != "result") continue;
      tokens.push_back(l["action"] == "open" ? "[" + screen : screen + "]");
    }
  }
  return compressRuns(tokens);
}

// Commands to every drive are checked, not just the selected one. A name missing from the current
// form's table is reported too, so a command new to a form needs an entry here.
std::vector<std::string> wrongTimeouts(const Played& p) {
  static const std::map<std::string, int> mainForm = {{"U", 1000}, {"I", 1000}, {"T", 2000},   {"M", 2000},
                                                      {"A", 1000}, {"S1", 1000}, {"S0", 1000}, {"Rrev", 1000}};
  static const std::map<std::string, int> transferForm = {
      {"U", 5000},  {"I", 5000},   {"T", 2000},   {"M", 2000}, {"S1", 5000},
      {"S0", 5000}, {"R90", 5000}, {"R91", 5000}, {"D", 5000}, {"Q", 2000}};
  std::vector<std::string> out;
  bool inTransfer = false;
  for (const auto& l : p.lines) {
    if (isScreen(l, "transfer", "open")) inTransfer = true;
    if (isScreen(l, "transfer", "close")) inTransfer = false;
    if (l.value("ev", "") != "cdb") continue;
    const std::string name = commandName(l["cdb"].get<std::string>());
    if (name == "P") continue;
    const auto& form = inTransfer ? transferForm : mainForm;
    const auto it = form.find(name);
    if (it == form.end() || l["timeout"] != it->second) {
      out.push_back(name + (inTransfer ? " (transfer) " : " (main) ") + std::to_string(l["timeout"].get<int>()));
    }
  }
  return out;
}

std::vector<int> progressAfterEachPage(const Played& p) {
  std::vector<int> out;
  int pos = 0;
  bool pending = false;
  for (const auto& l : p.lines) {
    const std::string ev = l.value("ev", "");
    if (ev == "progress") pos = l["pos"];
    if (ev != "cdb" && ev != "wait" && ev != "timer") continue;
    // The previous page is settled before this line is examined, so back-to-back page writes each
    // get an entry. A page with no progress line after it repeats the earlier position.
    if (pending) out.push_back(pos);
    pending = ev == "cdb" && commandName(l["cdb"].get<std::string>()) == "P";
  }
  // A transcript may end before another command, pause or timer settles the last page.
  if (pending) out.push_back(pos);
  return out;
}

int progressAt(const Played& p, const std::string& prefix) {
  int pos = 0;
  bool inTransfer = false;
  for (const auto& l : p.lines) {
    // Never reset, so a match may also come after the transfer screen has closed.
    if (isScreen(l, "transfer", "open")) inTransfer = true;
    const std::string ev = l.value("ev", "");
    if (ev == "progress") pos = l["pos"];
    if (inTransfer && ev == "cdb" && l["cdb"].get<std::string>().rfind(prefix, 0) == 0) return pos;
  }
  return -1;
}

int lastProgress(const Played& p) {
  const auto lines = p.events("progress");
  return lines.empty() ? 0 : lines.back()["pos"].get<int>();
}

int finalStatus(const Played& p) {
  const auto lines = p.events("status");
  return lines.empty() ? 0 : lines.back()["value"].get<int>();
}

std::vector<std::string> messages(const Played& p) {
  std::vector<std::string> out;
  for (const auto& l : p.events("msgbox")) out.push_back(l["text"]);
  return out;
}

// An empty screen or action matches any line, even one without that field; with both given, the
// first line meeting all conditions wins. A result of 0 can also be a real time.
std::uint64_t timeOf(const Played& p, const std::string& ev, const std::string& screen, const std::string& action) {
  for (const auto& l : p.lines) {
    if (l.value("ev", "") != ev) continue;
    if (!screen.empty() && l.value("screen", "") != screen) continue;
    if (!action.empty() && l.value("action", "") != action) continue;
    return l["t"];
  }
  return 0;
}

}  // namespace scenarios
