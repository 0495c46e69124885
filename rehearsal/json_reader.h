#pragma once
// Strict reading of a scenario's JSON: every value is checked where it is read, every key that no
// reader asked for is an error, and the first error keeps the JSON path where it was found.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "rehearsal/result.h"

namespace rehearsal {

using Json = nlohmann::json;

// The first problem found in a scenario: where (a JSON path such as /steps/3/click) and what. The
// tooling's one Error, under the name the loader's callers know.
using ScenarioError = Error;

// Collects the first error of one load; later errors are ignored so the report names the first.
class Diagnostics {
 public:
  void fail(std::string path, std::string message) {
    if (!error_) error_ = Error{std::move(path), std::move(message)};
  }
  bool failed() const { return error_.has_value(); }
  const std::optional<Error>& error() const { return error_; }

 private:
  std::optional<Error> error_;
};

// One JSON object being read. Ask for each key; finish() reports the keys nobody asked for.
class ObjectReader {
 public:
  ObjectReader(const Json& value, std::string path, Diagnostics& diag);
  bool valid() const { return object_ != nullptr; }
  const std::string& path() const { return path_; }
  Diagnostics& diagnostics() { return diag_; }

  bool has(std::string_view key) const;
  // The raw value of a key (marks it as read), or null when absent.
  const Json* get(std::string_view key);
  std::string pathOf(std::string_view key) const { return path_ + "/" + std::string(key); }

  std::optional<bool> boolean(std::string_view key);
  // Integers within [lo, hi]; also accepts "0x..." hexadecimal text.
  std::optional<std::int64_t> integer(std::string_view key, std::int64_t lo, std::int64_t hi);
  std::optional<std::string> string(std::string_view key);
  // A byte: a number 0-255 or a one-character text such as "V".
  std::optional<std::uint8_t> byte(std::string_view key);
  // Bytes: a text taken byte for byte (JSON escapes such as \u0000 allowed) or {"hex":"4B 4F"}.
  std::optional<std::string> bytes(std::string_view key);

  // Reports every key that was not read.
  void finish();

 private:
  const Json* object_ = nullptr;
  std::string path_;
  Diagnostics& diag_;
  std::set<std::string, std::less<>> read_;
};

// Free helpers for values that are not object members (array elements).
std::optional<std::int64_t> readInteger(const Json& v, const std::string& path, Diagnostics& diag,
                                        std::int64_t lo, std::int64_t hi);
std::optional<std::string> readBytes(const Json& v, const std::string& path, Diagnostics& diag);
std::optional<std::uint8_t> readByte(const Json& v, const std::string& path, Diagnostics& diag);
// "4B4F 00" → bytes; nullopt on a bad digit or an odd count.
std::optional<std::string> parseHex(std::string_view text);

}  // namespace rehearsal
