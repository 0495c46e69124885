#pragma once
// Desktop services the screens and the drive layer use: message boxes, cursors, pauses, the keyboard,
// the locale, the single instance, the session kept up, the clock, the transcript and the end of the
// program. A back end (Qt, terminal or headless) implements them with its window system (platform.h).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/transcript.h"

namespace platform {

class Dialog;

enum class Icon { Exclamation, Stop, Information };
enum class CursorShape { Busy, Arrow };

// How the run ended, for the process's exit status; set where the run decides it. A run that sets
// nothing was ended by the user before any update was attempted.
enum class Outcome {
  UserEnded,        // the terms refused, a screen cancelled, before any update was attempted
  Updated,          // a drive was updated and verified
  NothingToUpdate,  // no drive found, or the drive's firmware already current
  UpdateFailed,     // an update failed or could not be verified
  CheckStopped,     // a check at start (or before sending anything) stopped the program
  FirstScreenShown, // a test's end as soon as the first screen showed (the start-up benchmark)
};

// How the user left a message box: its OK button (or Enter), or Esc or the close box, which take it
// away without agreeing to anything.
enum class BoxAnswer { Ok, Escape, CloseBox };

struct KeyState {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// An unnamed, auto-reset event that nothing signals: waiting on it is a plain pause.
class WaitEvent {
 public:
  virtual ~WaitEvent() = default;
  virtual void wait(std::uint32_t ms) = 0;
};

// Keeps the machine up (no shutdown, sleep or logout) while it lives.
class Inhibition {
 public:
  virtual ~Inhibition() = default;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // A message box with one OK button, owned by `owner` (may be null); blocks until dismissed and says
  // how. Writes its transcript lines itself (see Platform::logMessageBox, logBoxAnswer). `detail`, when
  // not empty, is the reason and the remedy behind the text, which stays as it is: shown on request and
  // on stderr. A box that never showed (the end of the program was requested) answers Ok.
  virtual BoxAnswer messageBox(Dialog* owner, std::string_view caption, std::string_view text, Icon icon,
                          std::string_view detail = {}) = 0;

  virtual void setCursor(CursorShape shape) = 0;
  // Null when no event can be had (then a timed wait does not pause).
  virtual std::unique_ptr<WaitEvent> createEvent() = 0;
  // The state of Shift, Ctrl and Alt (either key of each pair) right now.
  virtual KeyState keyboard() = 0;
  // The system default locale's language identifier as four hex digits, e.g. "0411".
  virtual std::string localeLanguageId() = 0;
  // False when another instance of the program runs; it has then been asked to come to the front.
  virtual bool claimSingleInstance() = 0;
  // Asks the session to stay up while the returned object lives, giving `reason`. Null where the
  // session offers no such lock (no session bus, a container); the back end then says so on stderr.
  virtual std::unique_ptr<Inhibition> inhibit(std::string_view /*reason*/) { return nullptr; }

  // The program's language from now on (411 Japanese, anything else English): what the window system
  // draws of its own (the buttons and the detail area of a message box) follows it.
  virtual void useLanguage(int /*language*/) {}

  // Why the program ended something on its own, where no box says it: a transcript line and stderr.
  void reportDetail(std::string_view detail);

  virtual Clock& clock() = 0;
  Transcript& transcript() { return transcript_; }
  void setTranscript(Transcript t) { transcript_ = t; }

  // End-of-program request: takes effect once the running handler has returned. Every modal loop then
  // ends and no further screen or message box opens.
  void requestQuit(int code = 0);
  bool quitRequested() const { return quitRequested_; }
  int quitCode() const { return quitCode_; }
  // What the run came to; the transcript's end request code stays as it is.
  void setOutcome(Outcome outcome) { outcome_ = outcome; }
  Outcome outcome() const { return outcome_; }

 protected:
  // Shared transcript lines for back ends.
  // The detail goes into the line only when there is one.
  void logMessageBox(std::string_view caption, std::string_view text, Icon icon, std::string_view detail = {});
  // A line only for a box left by Esc or its close box: OK, the answer of every box until then, says
  // nothing more.
  void logBoxAnswer(BoxAnswer answer);
  void logCursor(CursorShape shape);
  void logKeys(const KeyState& keys);
  void logWait(std::uint32_t ms);

 private:
  Transcript transcript_;
  bool quitRequested_ = false;
  int quitCode_ = 0;
  Outcome outcome_ = Outcome::UserEnded;
};

const char* iconName(Icon icon);

// A message box's detail on standard error as well, a line each behind "updater: ": the box may be gone
// (or the terminal scrolled on) before anyone reads it, and standard error may be a log.
void writeDetailLines(std::string_view detail);  // "exclamation", "stop", "information"

}  // namespace platform
