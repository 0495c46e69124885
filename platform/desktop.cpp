#include "platform/desktop.h"
#include "platform/stderr_text.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

namespace platform {

const char* iconName(Icon icon) {
  switch (icon) {
    case Icon::Exclamation:
      return "exclamation";
    case Icon::Stop:
      return "stop";
    case Icon::Information:
      return "information";
  }
  return "exclamation";
}

void Desktop::requestQuit(int code) {
  // The first request ends the run; later ones change nothing.
  if (quitRequested_) return;
  quitRequested_ = true;
  quitCode_ = code;
  transcript_.write("quit", {{"code", code}});
}

void Desktop::logMessageBox(std::string_view caption, std::string_view text, Icon icon, std::string_view detail) {
  Json fields = {{"caption", caption}, {"icon", iconName(icon)}, {"text", text}};
  // The key is left out, not written empty, when there is no detail.
  if (!detail.empty()) fields["detail"] = detail;
  transcript_.write("msgbox", std::move(fields));
}

void Desktop::logBoxAnswer(BoxAnswer answer) {
  if (answer == BoxAnswer::Ok) return;
  transcript_.write("msgbox_answer", {{"answer", answer == BoxAnswer::Escape ? "escape" : "close"}});
}

void Desktop::reportDetail(std::string_view detail) {
  transcript_.write("detail", {{"text", detail}});
  writeDetailLines(detail);
}

void Desktop::logCursor(CursorShape shape) {
  transcript_.write("cursor", {{"shape", shape == CursorShape::Busy ? "busy" : "arrow"}});
}

void Desktop::logKeys(const KeyState& keys) {
  transcript_.write("keys", {{"shift", keys.shift}, {"ctrl", keys.ctrl}, {"alt", keys.alt}});
}

void Desktop::logWait(std::uint32_t ms) { transcript_.write("wait", {{"ms", ms}}); }

void writeDetailLines(std::string_view detail) {
  while (!detail.empty()) {
    const std::size_t end = detail.find('\n');
    std::string_view line = detail.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string shown = stderrText(line);
    std::fprintf(stderr, "updater: %s\n", shown.c_str());
    detail = end == std::string_view::npos ? std::string_view() : detail.substr(end + 1);
  }
  std::fflush(stderr);
}

}  // namespace platform
