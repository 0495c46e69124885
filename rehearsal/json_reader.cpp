/*
 * Checks JSON values while converting them to plain C++ types. An empty optional stands for an
 * absent key as well as for a bad value; Diagnostics tells the two apart. ObjectReader's typed
 * getters go through get(), which records the key, and then test the value themselves or hand it
 * to the free functions. finish() compares that record with the object's keys, so it has to follow
 * the last read. A reader points into the JSON value and refers to the Diagnostics, so both must
 * outlive it.
 */
#include "rehearsal/json_reader.h"

#include <cctype>

namespace rehearsal {

namespace {

const char* typeName(const Json& v) {
  if (v.is_boolean()) return "a boolean";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "a text";
  if (v.is_array()) return "a list";
  if (v.is_object()) return "an object";
  return "null";
}

std::optional<std::int64_t> hexText(std::string_view s) {
  if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return std::nullopt;
  std::int64_t value = 0;
  for (std::size_t i = 2; i < s.size(); ++i) {
    const int c = std::tolower(static_cast<unsigned char>(s[i]));
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return std::nullopt;
    // Tested before multiplying, because signed overflow is undefined. At the bound,
    // 0x07FFFFFFFFFFFFFF, one more digit F gives exactly INT64_MAX; anything higher would not fit.
    if (value > (INT64_MAX >> 4)) return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

ObjectReader::ObjectReader(const Json& value, std::string path, Diagnostics& diag)
    : path_(std::move(path)), diag_(diag) {
  if (value.is_object()) {
    object_ = &value;
  } else {
    diag_.fail(path_, std::string("expected an object, found ") + typeName(value));
  }
}

// Does not mark the key as read, so a key tested here still needs a getter before finish().
bool ObjectReader::has(std::string_view key) const {
  return object_ && object_->find(std::string(key)) != object_->end();
}

const Json* ObjectReader::get(std::string_view key) {
  if (!object_) return nullptr;
  auto it = object_->find(std::string(key));
  if (it == object_->end()) return nullptr;
  // Recorded before any type check, so a key with a bad value is not taken for an unknown one.
  read_.insert(std::string(key));
  return &*it;
}

std::optional<bool> ObjectReader::boolean(std::string_view key) {
  const Json* v = get(key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) {
    diag_.fail(pathOf(key), std::string("expected true or false, found ") + typeName(*v));
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<std::int64_t> ObjectReader::integer(std::string_view key, std::int64_t lo, std::int64_t hi) {
  const Json* v = get(key);
  if (!v) return std::nullopt;
  return readInteger(*v, pathOf(key), diag_, lo, hi);
}

std::optional<std::string> ObjectReader::string(std::string_view key) {
  const Json* v = get(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    diag_.fail(pathOf(key), std::string("expected a text, found ") + typeName(*v));
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<std::uint8_t> ObjectReader::byte(std::string_view key) {
  const Json* v = get(key);
  if (!v) return std::nullopt;
  return readByte(*v, pathOf(key), diag_);
}

std::optional<std::string> ObjectReader::bytes(std::string_view key) {
  const Json* v = get(key);
  if (!v) return std::nullopt;
  return readBytes(*v, pathOf(key), diag_);
}

void ObjectReader::finish() {
  if (!object_) return;
  for (auto it = object_->begin(); it != object_->end(); ++it) {
    if (!read_.count(it.key())) {
      diag_.fail(pathOf(it.key()), "unknown key \"" + it.key() + "\"");
      // One is enough, as Diagnostics keeps just the first error.
      return;
    }
  }
}

std::optional<std::int64_t> readInteger(const Json& v, const std::string& path, Diagnostics& diag,
                                        std::int64_t lo, std::int64_t hi) {
  std::optional<std::int64_t> value;
  if (v.is_number_integer()) {
    // The JSON library stores non-negative literals as unsigned, so 9223372036854775808 would turn
    // negative in the conversion below and be reported as a value nobody wrote.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      diag.fail(path, "number too large");
      return std::nullopt;
    }
    value = v.get<std::int64_t>();
  } else if (v.is_string()) {
    value = hexText(v.get<std::string>());
    if (!value) {
      diag.fail(path, "expected a whole number or 0x... hexadecimal text, found \"" +
                          v.get<std::string>() + "\"");
      return std::nullopt;
    }
  } else {
    // A number with a fraction part ends here too, even 3.0, because the library holds it as
    // floating point.
    diag.fail(path, std::string("expected a whole number, found ") + typeName(v));
    return std::nullopt;
  }
  if (*value < lo || *value > hi) {
    diag.fail(path, "value " + std::to_string(*value) + " is outside " + std::to_string(lo) + " to " +
                        std::to_string(hi));
    return std::nullopt;
  }
  return value;
}

std::optional<std::uint8_t> readByte(const Json& v, const std::string& path, Diagnostics& diag) {
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    // One character stands for its own byte value, even a digit: "7" gives 0x37, not 7.
    if (s.size() == 1) return static_cast<std::uint8_t>(s[0]);
    // Used just to test the form; readInteger parses the text again to apply the range, so "0x100"
    // is reported as 256 outside 0 to 255.
    if (hexText(s)) {
      auto n = readInteger(v, path, diag, 0, 255);
      if (n) return static_cast<std::uint8_t>(*n);
      return std::nullopt;
    }
    diag.fail(path, "expected a byte: a number 0 to 255, 0x.. text or one character");
    return std::nullopt;
  }
  auto n = readInteger(v, path, diag, 0, 255);
  if (!n) return std::nullopt;
  return static_cast<std::uint8_t>(*n);
}

// Separators are skipped even inside a pair, so "4 B" is one byte: pending holds 4, then 4 * 16 +
// 11 gives 0x4B. An empty text gives an empty string, not a failure.
std::optional<std::string> parseHex(std::string_view text) {
  std::string out;
  int pending = -1;
  for (char ch : text) {
    const int c = std::tolower(static_cast<unsigned char>(ch));
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ':' || c == '-') continue;
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return std::nullopt;
    if (pending < 0) {
      pending = digit;
    } else {
      out.push_back(static_cast<char>(pending * 16 + digit));
      pending = -1;
    }
  }
  if (pending >= 0) return std::nullopt;
  return out;
}

std::optional<std::string> readBytes(const Json& v, const std::string& path, Diagnostics& diag) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_object()) {
    ObjectReader r(v, path, diag);
    auto hex = r.string("hex");
    r.finish();
    // Also true after an error elsewhere in the same load; good hex is then dropped too, and the
    // first error stays the one reported.
    if (diag.failed()) return std::nullopt;
    if (!hex) {
      diag.fail(path, "expected a text or {\"hex\": \"...\"}");
      return std::nullopt;
    }
    auto parsed = parseHex(*hex);
    if (!parsed) diag.fail(path + "/hex", "not an even number of hexadecimal digits");
    return parsed;
  }
  diag.fail(path, std::string("expected a text or {\"hex\": \"...\"}, found ") + typeName(v));
  return std::nullopt;
}

}  // namespace rehearsal
