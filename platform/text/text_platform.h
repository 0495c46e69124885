#pragma once
// The terminal back end: the same screens, in the same order, with the same texts, for a machine
// reached over SSH or without a desktop. Each screen is printed as it opens and waits at a prompt for
// a typed choice; a message box is its caption and text and an OK prompt; the busy cursor is a
// spinner. What the user types while the program is busy is dropped. Ctrl+C is the cancel command of
// the next screen or message box that waits (outside a download: the guard holds it until the drive
// is safe). Shift, Ctrl and Alt are held and let go at the prompt (+s, -s, ...) and stay held until
// let go.
//
// A rehearsal hands it a virtual clock and a typist: a scripted user who types keys into the
// terminal (a pseudo-terminal) for each prompt.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/creation_failures.h"
#include "platform/dialog.h"
#include "platform/platform.h"
#include "platform/text/line_editor.h"
#include "platform/text/output.h"
#include "platform/text/terminal.h"
#include "platform/text/terminal_clock.h"
#include "platform/text/terminal_strings.h"

namespace platform::text {

class InstanceLock;
class TextWindow;

// A scripted user at the terminal: it types, the back end reads what arrives.
class Typist {
 public:
  virtual ~Typist() = default;
  // `dialog` waits for the user (or, with its input off, would drop what comes). Types what the user
  // does next and returns how many keys that acts on (lines, Esc, Ctrl+D); 0: nothing to do now.
  virtual int turn(Dialog& dialog) = 0;
  // A message box is shown: types its answer (ending with the key that dismisses it); the count as above.
  virtual int answer(Dialog* owner, std::string_view caption, std::string_view text, Icon icon) = 0;
  // What the user would do next, for the message of a stalled run.
  virtual std::string describeNext() const = 0;
  // The program reads the keyboard: the keys the user holds right now, `held` being those typed so
  // far. A rehearsal changes them between two reads as well, where a user's typing waits for a prompt.
  virtual KeyState keysAtRead(const KeyState& held) { return held; }
};

struct TextOptions {
  int inFd = 0;
  int outFd = 1;
  Clock* clock = nullptr;   // null: real time
  unsigned speed = 1;       // with real time: pauses and timers this many times shorter (tests only)
  Typist* typist = nullptr; // null: the user at the terminal
  std::string localeId;     // empty: the process locale's language identifier
  std::string codeset;      // empty: the codeset of the environment's locale
  std::string lockFolder;   // empty: the user's runtime or temporary folder
  std::string instanceName = "updater";
  // A terminal that takes nothing (a stalled SSH link, a paused tmux client) never holds up the
  // program, above all not a download: what it cannot take waits, the progress line drawn in its
  // newest state once it takes again. Off, every write waits until the terminal has taken it (a
  // rehearsal's record stays whole: its clock is virtual and waits for nobody).
  bool unblockedOutput = false;
  bool exitOnFirstScreen = false;  // the run ends as soon as its first screen or message box shows (tests)
  std::string firstScreenStamp;    // where the moment of that first screen is written (the benchmark)
  // Keeps the session up during a download (the desktop's inhibitor lock, which reaches the session from
  // a terminal too); null: nothing does, and the user is told so.
  std::function<std::unique_ptr<Inhibition>(std::string_view reason)> inhibitor;
};

class TextPlatform : public Platform {
 public:
  explicit TextPlatform(TextOptions options = {});
  ~TextPlatform() override;

  std::unique_ptr<Window> createWindow(Dialog& owner, const res::LayoutSpec& layout) override;
  void runModalLoop(Dialog& dialog) override;
  BoxAnswer messageBox(Dialog* owner, std::string_view caption, std::string_view text, Icon icon,
                  std::string_view detail = {}) override;
  void setCursor(CursorShape shape) override;
  std::unique_ptr<WaitEvent> createEvent() override;
  KeyState keyboard() override;
  std::string localeLanguageId() override;
  // The terminal's own words (prompt, hints, refusals, "-- more --") follow the language the screens
  // use from now on.
  void useLanguage(int language) override;
  // False for a second start, and also, with a line on standard error and an end request with code 1,
  // when there is no lock that nobody else could tamper with.
  bool claimSingleInstance() override;
  // No session is asked to stay up from a terminal: null, and (but in a rehearsal) a line on standard
  // error says so.
  std::unique_ptr<Inhibition> inhibit(std::string_view reason) override;
  Clock& clock() override { return *clock_; }

  Output& output() { return output_; }
  const KeyState& heldKeys() const { return held_; }
  // The next `count` event creations fail (count < 0: all from now on); for rehearsals.
  void failEventCreations(int count) { eventFailures_.failNext(count); }
  // The nth event creation of the run (1-based) fails.
  void failEventCreationNumber(std::uint64_t n) { eventFailures_.failNumber(n); }

 private:
  class Event;
  void realTurn(Dialog& dialog, TextWindow& window, bool& prompted);
  void scriptedTurn(Dialog& dialog, TextWindow& window, bool& prompted);
  void prompt(Dialog& dialog, TextWindow& window);
  // Acts on one key event at the screen's prompt.
  void onKey(Dialog& dialog, TextWindow& window, const KeyEvent& key);
  // The next key event among the bytes read so far.
  std::optional<KeyEvent> takeKey();
  // The next key event typed, waiting for it (a scripted user has typed it already).
  KeyEvent nextTypedKey();
  // A key typed at a message box: how it left the box, or nothing while the box stays.
  std::optional<BoxAnswer> onBoxKey(const KeyEvent& key);
  void boxPrompt();
  void showHeld();
  std::string heldLine() const;
  // What the prompt prints before its input line: the choices, the held keys' hints (`fresh`: the
  // screen was just printed whole), the keys held.
  std::vector<std::string> promptLines(const Dialog& dialog, bool fresh) const;
  // The back end's own words in the language of the system's locale.
  const TerminalStrings& strings() const { return *strings_; }
  // A screen or message box has been printed: the first one is stamped, and may end a test's run.
  void firstScreenShown();
  void tick();
  // A signal held through the download: said on the terminal when standard error goes elsewhere
  // (where it goes, the signal's handler has said it already).
  void acknowledgeHeldSignal();
  // The program ends by a held signal: `line` says what became of the drive, after all that waits
  // to be shown.
  void endingBySignal(const std::string& line);
  bool errorIsThisTerminal() const;
  // What the window system does with a system command the screen's handler left to it.
  void defaultSystemCommand(Dialog& dialog, unsigned id);

  TextOptions options_;
  Terminal terminal_;
  Output output_;
  TerminalClock realClock_;
  Clock* clock_;
  LineEditor editor_;
  std::string typed_;  // bytes read and not yet taken
  KeyState held_;
  bool busy_ = false;
  CreationFailures eventFailures_;
  const TerminalStrings* strings_;
  std::unique_ptr<InstanceLock> instance_;
  bool firstShown_ = false;
  bool acknowledged_ = false;
};

}  // namespace platform::text
