#pragma once
// The JSON Lines transcript of everything the user would see and every command sent to a drive.
#include <iosfwd>
#include <nlohmann/json_fwd.hpp>

#include "platform/clock.h"

namespace platform {

using Json = nlohmann::ordered_json;

class Transcript {
 public:
  Transcript() = default;  // disabled: writes nothing
  Transcript(std::ostream& out, const Clock& clock) : out_(&out), clock_(&clock) {}
  bool enabled() const { return out_ != nullptr; }
  // Writes one line: {"t":<virtual ms>,"ev":<ev>, ...fields}. Callers that pass fields include
  // <nlohmann/json.hpp>; the rest of the program never parses it.
  void write(const char* ev);
  void write(const char* ev, Json fields);

 private:
  std::ostream* out_ = nullptr;
  const Clock* clock_ = nullptr;
};

}  // namespace platform
