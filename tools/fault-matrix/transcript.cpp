/*
 * Turns a scenario's JSON into the facts a run is judged against, and the run's output, one JSON
 * object per line, into typed events. The two are read in that order: readTranscript takes the
 * facts from factsOf and matches each command with its staged faults to work out which bytes were
 * delivered. The two inputs are treated differently when malformed: a bad fault in a scenario
 * throws, while a transcript line that is not a JSON object is counted and skipped. The hex
 * helpers convert between bytes and spaced two-digit text.
 */
#include "tools/fault-matrix/transcript.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace fault_matrix {

namespace {

// Takes a JSON integer or its text. Base 0 lets the text's prefix choose the base, so "0x28" gives
// 40 and "40" gives 40 too. A negative integer wraps to 32 bits: -1 becomes 4294967295.
std::uint32_t numberOf(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint32_t>();
  if (v.is_number_integer()) return static_cast<std::uint32_t>(v.get<std::int64_t>());
  if (v.is_string()) return static_cast<std::uint32_t>(std::stoul(v.get<std::string>(), nullptr, 0));
  throw std::runtime_error("not a number: " + v.dump());
}

// Text is looked up as a command name first and read as a number only when opcodeOf finds none, so
// "0x2A" gives 42.
std::uint8_t opcodeOfFault(const nlohmann::json& command) {
  if (command.is_string()) {
    const std::string name = command.get<std::string>();
    if (auto op = opcodeOf(name)) return *op;
    return static_cast<std::uint8_t>(std::stoul(name, nullptr, 0));
  }
  return static_cast<std::uint8_t>(numberOf(command));
}

std::string str(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string addressText(Address a) { return std::to_string(a.adapter) + ":" + std::to_string(a.target); }

// Each word must be exactly two characters, so "0A FF" gives 10 and 255 while "AFF" gives nothing.
// Empty text gives an empty list, which is not the same as nothing.
std::optional<Bytes> hexBytes(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    if (word.size() != 2) return std::nullopt;
    unsigned value = 0;
    if (std::sscanf(word.c_str(), "%2x", &value) != 1) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return out;
}

std::string hexText(const Bytes& bytes) {
  std::string out;
  char two[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(two, sizeof two, "%02X", bytes[i]);
    if (i != 0) out.push_back(' ');
    out += two;
  }
  return out;
}

// A plain string stands for its own characters; hex digits count only inside an object's "hex"
// key. Hex that hexBytes refuses ends in the throw below.
Bytes bytesOf(const nlohmann::json& value) {
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    return Bytes(text.begin(), text.end());
  }
  if (value.is_object() && value.contains("hex")) {
    if (auto bytes = hexBytes(value.at("hex").get<std::string>())) return *bytes;
  }
  throw std::runtime_error("not bytes: " + value.dump());
}

ScenarioFacts factsOf(const nlohmann::json& scenario) {
  ScenarioFacts facts;
  if (auto files = scenario.find("files"); files != scenario.end()) {
    for (const auto& [name, recipe] : files->items()) {
      if (recipe.contains("image") && str(recipe.at("image"), "class") == "512K") facts.pages = 128;
    }
  }
  if (auto steps = scenario.find("steps"); steps != scenario.end()) {
    for (const auto& step : *steps) {
      if (!step.contains("select") && !step.contains("dblclick")) continue;
      ++facts.selections;
      // Every select or dblclick step counts as a selection, but only the first integer select is
      // kept as the selected one.
      if (auto sel = step.find("select"); sel != step.end() && sel->is_number_integer() && !facts.selected) {
        facts.selected = sel->get<int>();
      }
    }
  }
  if (auto drives = scenario.find("drives"); drives != scenario.end()) {
    for (const auto& d : *drives) {
      Address a{d.contains("adapter") ? static_cast<int>(numberOf(d.at("adapter"))) : 0,
                d.contains("target") ? static_cast<int>(numberOf(d.at("target"))) : 2};
      // Indexing creates the entry even for a drive without faults, and drives that share an
      // address add to one list in scenario order.
      auto& staged = facts.faults[a];
      if (auto faults = d.find("faults"); faults != d.end()) {
        for (const auto& f : *faults) {
          StagedFault s;
          s.opcode = opcodeOfFault(f.at("command"));
          if (f.contains("occurrence")) s.occurrence = numberOf(f.at("occurrence"));
          if (f.contains("data")) s.data = bytesOf(f.at("data"));
          staged.push_back(std::move(s));
        }
      }
    }
  }
  return facts;
}

namespace {

Command commandOfLine(const nlohmann::json& j) {
  Command c;
  c.address = {j.value("adapter", 0), j.value("target", 0)};
  c.cdb = hexBytes(str(j, "cdb")).value_or(Bytes{});
  c.timeout = j.value("timeout", 0u);
  // Only an explicit false marks the command as not sent; a missing or non-boolean "signal" leaves
  // the default.
  if (j.contains("signal") && j.at("signal").is_boolean() && !j.at("signal").get<bool>()) c.sent = false;
  if (j.contains("status") && j.at("status").is_number()) c.status = j.at("status").get<int>();
  c.targetStatus = j.value("target_status", 0);
  if (j.contains("asc") && j.at("asc").is_number()) c.asc = j.at("asc").get<int>();
  if (j.contains("in") && j.at("in").is_string()) c.in = hexBytes(j.at("in").get<std::string>());
  return c;
}

// The first staged fault the drive applies to this command (the emulator takes the first match).
const StagedFault* faultFor(const ScenarioFacts& facts, const Command& c) {
  auto it = facts.faults.find(c.address);
  if (it == facts.faults.end() || c.cdb.empty()) return nullptr;
  for (const StagedFault& f : it->second) {
    // Occurrence 0 matches every command with this opcode; 2 matches only the second one sent to
    // this address.
    if (f.opcode == c.cdb[0] && (f.occurrence == 0 || f.occurrence == c.occurrence)) return &f;
  }
  return nullptr;
}

}  // namespace

Transcript readTranscript(const std::string& text, const ScenarioFacts& facts) {
  Transcript out;
  // Commands sent so far, per address and opcode. The count is raised before it is stored, so the
  // first is occurrence 1.
  std::map<std::pair<Address, std::uint8_t>, std::uint32_t> counts;
  std::istringstream lines(text);
  std::string line;
  std::size_t number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (line.empty()) continue;
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
      // Only the first bad line is remembered; its number counts blank lines too.
      if (out.unreadable++ == 0) {
        out.firstUnreadable = number;
        out.firstUnreadableText = line.substr(0, 80);
      }
      continue;
    }
    Event e;
    e.t = j.value("t", std::uint64_t{0});
    const std::string ev = str(j, "ev");
    if (ev == "cdb") {
      e.ev = Ev::Cdb;
      e.cmd = commandOfLine(j);
      if (e.cmd.sent && !e.cmd.cdb.empty()) e.cmd.occurrence = ++counts[{e.cmd.address, e.cmd.cdb[0]}];
      if (e.cmd.in) {
        Bytes delivered = *e.cmd.in;
        const StagedFault* f = faultFor(facts, e.cmd);
        // Staged data can only shorten what was delivered: 36 bytes in with 8 staged leaves 8.
        // This needs the occurrence set above, since faultFor compares it.
        if (f && f->data && f->data->size() < delivered.size()) delivered.resize(f->data->size());
        e.cmd.delivered = std::move(delivered);
      }
    } else if (ev == "screen") {
      e.ev = Ev::Screen;
      e.screen = str(j, "screen");
      e.action = str(j, "action");
      if (auto c = j.find("controls"); c != j.end() && c->is_object()) {
        for (const auto& [id, value] : c->items()) {
          if (value.is_string()) e.controls[id] = value.get<std::string>();
        }
      }
      if (auto l = j.find("lists"); l != j.end() && l->is_object() && l->contains("1001")) {
        // Set even when the list is empty, so an empty list differs from one that was not
        // reported.
        e.hasEntries = true;
        for (const auto& entry : l->at("1001")) e.entries.push_back(entry.get<std::string>());
      }
    } else if (ev == "list") {
      e.ev = Ev::List;
      e.screen = str(j, "screen");
      if (str(j, "id") == "1001" && j.contains("entries")) {
        e.hasEntries = true;
        for (const auto& entry : j.at("entries")) e.entries.push_back(entry.get<std::string>());
      }
    } else if (ev == "msgbox") {
      e.ev = Ev::Msgbox;
      e.text = str(j, "text");
    } else if (ev == "status") {
      e.ev = Ev::Status;
      e.value = j.value("value", 0);
    } else if (ev == "quit") {
      e.ev = Ev::Quit;
      e.value = j.value("code", 0);
    } else if (ev == "exit") {
      e.ev = Ev::Exit;
      e.value = j.value("code", 0);
    } else if (ev == "violation") {
      e.ev = Ev::Violation;
      e.text = str(j, "text");
    } else if (ev == "stalled") {
      e.ev = Ev::Stalled;
      e.screen = str(j, "screen");
      e.text = str(j, "text");
    }
    // An event with an unknown name is still added, carrying its time and the default kind.
    out.events.push_back(std::move(e));
  }
  return out;
}

}  // namespace fault_matrix
