#pragma once
// The JSON Lines transcript of everything the user would see and every command sent to a drive.
#include <cstdint>
#include <iosfwd>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/clock.h"

namespace platform {

// What the tests read the transcript with; the program writes it without building one.
using Json = nlohmann::ordered_json;

class Transcript;

// One line on its way out: {"t":<virtual ms>,"ev":<ev>, ...fields in the order added}, written as the
// fields are added and put out whole when it goes out of scope. Of a disabled transcript it writes
// nothing.
class TranscriptLine {
 public:
  TranscriptLine(const TranscriptLine&) = delete;
  TranscriptLine& operator=(const TranscriptLine&) = delete;
  ~TranscriptLine();

  TranscriptLine& add(std::string_view key, std::string_view text);
  TranscriptLine& add(std::string_view key, const char* text) { return add(key, std::string_view(text)); }
  TranscriptLine& add(std::string_view key, const std::string& text) { return add(key, std::string_view(text)); }
  TranscriptLine& add(std::string_view key, bool value);
  TranscriptLine& add(std::string_view key, std::nullptr_t);
  template <typename Number>
    requires(std::is_integral_v<Number> && !std::is_same_v<Number, bool>)
  TranscriptLine& add(std::string_view key, Number value) {
    if constexpr (std::is_signed_v<Number>) return addSigned(key, value);
    else return addUnsigned(key, value);
  }
  TranscriptLine& add(std::string_view key, const std::vector<std::string>& texts);
  // A field whose value is an object: the fields added up to `close()` are its members.
  TranscriptLine& open(std::string_view key);
  TranscriptLine& close();

 private:
  friend class Transcript;
  TranscriptLine(const Transcript& transcript, const char* ev);
  TranscriptLine& addSigned(std::string_view key, std::int64_t value);
  TranscriptLine& addUnsigned(std::string_view key, std::uint64_t value);
  void key(std::string_view key);

  std::ostream* out_;
  std::string text_;
  bool first_ = false;  // no member yet in the object being written
};

class Transcript {
 public:
  Transcript() = default;  // disabled: writes nothing
  Transcript(std::ostream& out, const Clock& clock) : out_(&out), clock_(&clock) {}
  bool enabled() const { return out_ != nullptr; }
  // A line of event `ev`; its fields are added to what this returns.
  TranscriptLine line(const char* ev) const { return TranscriptLine(*this, ev); }
  void write(const char* ev) const { line(ev); }

 private:
  friend class TranscriptLine;
  std::ostream* out_ = nullptr;
  const Clock* clock_ = nullptr;
};

}  // namespace platform
