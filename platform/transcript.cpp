#include "platform/transcript.h"

#include <nlohmann/json.hpp>
#include <ostream>

namespace platform {

void Transcript::write(const char* ev) { write(ev, Json::object()); }

void Transcript::write(const char* ev, Json fields) {
  if (!out_) return;
  Json line = Json::object();
  line["t"] = clock_ ? clock_->nowMs() : 0;
  line["ev"] = ev;
  if (fields.is_object()) {
    for (auto& [key, value] : fields.items()) line[key] = std::move(value);
  } else if (!fields.is_null()) {
    line["value"] = std::move(fields);
  }
  // Texts come from files and drives too: bytes that are not UTF-8 are replaced, never fatal.
  *out_ << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  out_->flush();
}

}  // namespace platform
