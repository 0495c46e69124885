#include "rehearsal/text_typist.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/text/choices.h"

namespace rehearsal {

using platform::text::choicesOf;
using platform::text::keyChanges;
using platform::text::keysFor;

void ScenarioTypist::type(const std::string& keys) {
  std::string_view rest = keys;
  while (!rest.empty()) {
    const ssize_t n = ::write(master_, rest.data(), rest.size());
    if (n > 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EINTR) {
      throw std::runtime_error("cannot type into the pseudo-terminal");
    }
  }
}

int ScenarioTypist::turn(platform::Dialog& dialog) {
  const std::optional<platform::UserInput> input = script_.nextInput(dialog);
  // Held keys typed while the screen takes no input would be dropped with everything else: they wait
  // for a prompt that takes them.
  const bool open = dialog.inputEnabled();
  std::string changes = open ? keyChanges(typed_, wanted_) : std::string();
  int typed = 0;
  if (!input) {
    if (changes.empty()) return 0;
    type(changes + "\r");
    typed_ = wanted_;
    return 1;
  }
  std::string keys = keysFor(*input, dialog, choicesOf(dialog));
  if (keys.empty()) {
    throw StepRejected("screen " + dialog.screen() +
                       " waits for input; the step cannot be typed at the terminal: nothing at its prompt gives it");
  }
  if (!changes.empty()) {
    // On the line of a choice; alone before Enter, Esc or Ctrl+D, which act on a line of their own.
    if (keys.size() > 1 && keys.back() == '\r') {
      keys = changes + " " + keys;
    } else {
      type(changes + "\r");
      ++typed;
    }
    typed_ = wanted_;
  }
  type(keys);
  return typed + 1;
}

platform::KeyState ScenarioTypist::keysAtRead(const platform::KeyState& /*held*/) {
  script_.onKeyboardRead();
  return wanted_;
}

int ScenarioTypist::answer(platform::Dialog* owner, std::string_view caption, std::string_view text,
                           platform::Icon icon) {
  const platform::BoxAnswer answer = script_.onMessageBox(owner, caption, text, icon);
  int typed = 0;
  if (std::string changes = keyChanges(typed_, wanted_); !changes.empty()) {
    type(changes + "\r");
    typed_ = wanted_;
    ++typed;
  }
  // Esc and Ctrl+D act on a line of their own, as at a screen's prompt.
  type(answer == platform::BoxAnswer::Escape ? "\x1b" : answer == platform::BoxAnswer::CloseBox ? "\x04" : "\r");
  return typed + 1;
}

}  // namespace rehearsal
