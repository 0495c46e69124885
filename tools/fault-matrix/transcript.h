#pragma once
// A rehearsal transcript read back for judging: its commands with what the drive really delivered,
// its screens, message boxes, UpdateStatus changes and its end. What was staged comes from the
// scenario, so that bytes a fault cut short are not taken for bytes the drive sent.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/fault-matrix/commands.h"

namespace fault_matrix {

struct Address {
  int adapter = 0;
  int target = 0;
  auto operator<=>(const Address&) const = default;
};
std::string addressText(Address a);

// One staged fault, as far as judging needs it.
struct StagedFault {
  std::uint8_t opcode = 0;
  std::uint32_t occurrence = 0;  // 0: every one
  std::optional<Bytes> data;
};

// What the judge needs of a scenario.
struct ScenarioFacts {
  int pages = 64;                   // pages of one download: 128 for a 512 KiB image
  std::optional<int> selected;      // the list entry the scripted user selects
  int selections = 0;               // steps that select or double click a list entry
  std::map<Address, std::vector<StagedFault>> faults;
};
// Throws std::runtime_error on a scenario the matrix could not have made.
ScenarioFacts factsOf(const nlohmann::json& scenario);

struct Command {
  Address address;
  Bytes cdb;
  std::uint32_t timeout = 0;
  bool sent = true;                // false: no completion signal, nothing reached the drive
  int status = -1;                 // request status; 0: still pending when the wait ended
  int targetStatus = 0;
  std::optional<int> asc;
  std::optional<Bytes> in;         // the data-in bytes the transcript shows
  std::optional<Bytes> delivered;  // of those, the bytes the drive really sent
  std::uint32_t occurrence = 0;    // the n-th command with this opcode to this address

  bool timedOut() const { return sent && status == 0; }
  bool done() const { return sent && status == 1; }
  bool checkCondition() const { return sent && status != 0 && targetStatus == 2; }
};

enum class Ev { Cdb, Screen, List, Msgbox, Status, Quit, Exit, Violation, Stalled, Other };

struct Event {
  Ev ev = Ev::Other;
  std::uint64_t t = 0;
  Command cmd;                                // Cdb
  std::string screen;                         // Screen, List, Stalled
  std::string action;                         // Screen: open or close
  std::string text;                           // Msgbox, Violation, Stalled
  int value = 0;                              // Status value; Quit and Exit code
  std::vector<std::string> entries;           // List; Screen open: the drive list
  bool hasEntries = false;
  std::map<std::string, std::string> controls;  // Screen open
};

struct Transcript {
  std::vector<Event> events;
  std::size_t unreadable = 0;  // lines that were not JSON objects
  std::size_t firstUnreadable = 0;  // its line number, 1-based
  std::string firstUnreadableText;  // the start of it
};

Transcript readTranscript(const std::string& text, const ScenarioFacts& facts);

// Bytes from a scenario's BYTES form: a text taken byte for byte, or {"hex": "4B 4F"}.
Bytes bytesOf(const nlohmann::json& value);
std::optional<Bytes> hexBytes(const std::string& text);
std::string hexText(const Bytes& bytes);

}  // namespace fault_matrix
