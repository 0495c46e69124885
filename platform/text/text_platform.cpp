#include "platform/text/text_platform.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "platform/headless/headless_platform.h"
#include "platform/held_signals.h"
#include "platform/locale_id.h"
#include "platform/lock_file.h"
#include "platform/paint_stamp.h"
#include "platform/stderr_text.h"
#include "platform/system_commands.h"
#include "platform/text/choices.h"
#include "platform/text/instance_lock.h"
#include "platform/text/text_window.h"
#include "res/catalogue.h"

namespace platform::text {
namespace {

constexpr int kEscapeWaitMs = 50;   // a byte after Esc within this time belongs to a key's sequence
constexpr int kSpinnerMs = 100;
// Real time, whatever the speed of the clock: nextTypedKey() gives up after it.
constexpr auto kTypedKeysGuard = std::chrono::seconds(10);

const char* iconMark(Icon icon) {
  switch (icon) {
    case Icon::Exclamation:
      return "(!)";
    case Icon::Stop:
      return "(X)";
    case Icon::Information:
      return "(i)";
  }
  return "(!)";
}

// The prompt of a message box: its one OK button.
Choices boxChoices() {
  Choices box;
  Choice& ok = box.buttons.emplace_back();
  ok.key = std::string(1, 'o');
  ok.label = std::string("OK");
  ok.id = kIdOk;
  ok.enter = true;
  return box;
}

}  // namespace

// A pause through an event object that nothing signals.
class TextPlatform::Event : public WaitEvent {
 public:
  explicit Event(TextPlatform& platform) : platform_(platform) {}
  void wait(std::uint32_t ms) override {
    platform_.logWait(ms);
    platform_.clock().sleep(ms);
  }

 private:
  TextPlatform& platform_;
};

TextPlatform::TextPlatform(TextOptions options)
    : options_(std::move(options)),
      terminal_(options_.inFd, options_.outFd, options_.typist == nullptr),
      output_(terminal_, Encoding(options_.codeset.empty() ? environmentCodeset() : options_.codeset)),
      realClock_(options_.speed),
      clock_(options_.clock ? options_.clock : &realClock_),
      strings_(&(localeLanguageId() == "0411" ? kJapaneseStrings : kEnglishStrings)) {
  output_.setStrings(*strings_);
  realClock_.onTick([this] { tick(); });
  if (options_.unblockedOutput) terminal_.unblock();
  if (!options_.typist) {
    HeldSignals::setInterruptIsCancel(true);
    HeldSignals::setBeforeEnding([this](const std::string& line) { endingBySignal(line); });
  }
}

TextPlatform::~TextPlatform() {
  if (!options_.typist) {
    HeldSignals::setInterruptIsCancel(false);
    HeldSignals::setBeforeEnding(nullptr);
  }
  output_.stopSpinner();
  output_.setOwner(nullptr);
}

std::unique_ptr<Window> TextPlatform::createWindow(Dialog& owner, const res::LayoutSpec& layout) {
  auto window = std::make_unique<TextWindow>(owner, layout, *clock_, output_);
  window->setPromptRows([this, &owner] {
    int rows = 1;  // the input line
    for (const std::string& line : promptLines(owner, true))
      rows += static_cast<int>(output_.encoding().wrap(line, output_.columns()).size());
    return rows;
  });
  return window;
}

bool TextPlatform::errorIsThisTerminal() const {
  struct stat error {}, out {};
  return ::fstat(2, &error) == 0 && ::fstat(options_.outFd, &out) == 0 && S_ISCHR(error.st_mode) &&
         error.st_rdev == out.st_rdev;
}

void TextPlatform::acknowledgeHeldSignal() {
  const int waiting = HeldSignals::waiting();
  if (waiting == 0 || std::exchange(acknowledged_, true)) return;
  if (!errorIsThisTerminal()) output_.text(HeldSignals::acknowledgement(waiting));
}

void TextPlatform::endingBySignal(const std::string& line) {
  if (!errorIsThisTerminal()) output_.text(line);
  output_.lines({});  // the line that stands open ends first
  terminal_.drain();
  terminal_.restoreError();
}

void TextPlatform::tick() {
  acknowledgeHeldSignal();
  output_.flush();
  if (busy_) output_.spin();
}


std::string TextPlatform::heldLine() const {
  const bool any = held_.shift || held_.ctrl || held_.alt;
  return std::string(strings().keysHeld) + (any ? heldNames(held_) : std::string(strings().noKeys));
}

void TextPlatform::showHeld() { output_.text(heldLine()); }

void TextPlatform::prompt(Dialog& dialog, TextWindow& window) {
  if (output_.owner() != &window)
    window.printScreen();
  else
    window.printChanges();
  const bool fresh = window.takeFresh();
  for (const std::string& line : promptLines(dialog, fresh)) output_.text(line);
  editor_.reset();
  typed_.clear();
  terminal_.discardInput();
  output_.prompt();
}

std::vector<std::string> TextPlatform::promptLines(const Dialog& dialog, bool fresh) const {
  std::vector<std::string> lines;
  const Choices choices = choicesOf(dialog);
  std::string line;
  auto add = [&](const std::string& item) { line += (line.empty() ? "" : "  ") + item; };
  for (const Choice& c : choices.buttons) {
    std::string tags;
    if (c.enter) tags = "Enter";
    if (c.escape) tags += tags.empty() ? "Esc" : ", Esc";
    add("[" + c.key + "] " + c.label + (tags.empty() ? "" : " (" + tags + ")"));
  }
  if (!choices.entries.empty()) {
    const std::string last = std::to_string(choices.entries.size());
    add("[" + (last == "1" ? last : "1-" + last) + "] " + std::string(strings().pickFromList));
  }
  for (const Choice& c : choices.menu) add("[" + c.key + "] " + c.label);
  add("[?] " + std::string(strings().help));
  lines.push_back(line);
  for (const KeyHint& hint : strings().hints) {
    if (fresh && hint.screen == dialog.screen()) lines.push_back(std::string(hint.text) + std::string(strings().letGo));
  }
  if (held_.shift || held_.ctrl || held_.alt) lines.push_back(heldLine());
  return lines;
}

// Feeds the editor until one key is complete and leaves the remaining bytes in typed_ for the next
// call. The echo is written before the key is returned, so it stands ahead of whatever the key
// makes the dialog print.
std::optional<KeyEvent> TextPlatform::takeKey() {
  while (!typed_.empty()) {
    const auto byte = static_cast<unsigned char>(typed_.front());
    typed_.erase(0, 1);
    std::string echo;
    std::optional<KeyEvent> key = editor_.feed(byte, echo);
    output_.echo(echo);
    if (key) return key;
  }
  return std::nullopt;
}

void TextPlatform::onKey(Dialog& dialog, TextWindow& window, const KeyEvent& key) {
  switch (key.kind) {
    case KeyEvent::Line: {
      if (key.dropped) {
        output_.text(std::string(strings().refused));
        return;
      }
      const Choices choices = choicesOf(dialog);
      const Reading r = readLine(key.line, choices, held_, strings());
      if (r.keysChanged) held_ = r.keys;
      switch (r.what) {
        case Reading::Nothing:
          showHeld();
          return;
        case Reading::Help:
          for (std::string_view l : strings().helpLines) output_.text(l);
          return;
        case Reading::Unknown:
          output_.text("? " + r.problem + std::string(strings().unknown));
          return;
        case Reading::Input:
          if (r.pickList) {
            if (choices.dropDown)
              dialog.comboSelect(r.pickList, r.pickIndex);
            else
              dialog.listSelect(r.pickList, r.pickIndex);
          }
          dialog.handleInput(r.input);
          if (r.input.kind == UserInput::SystemCommand) defaultSystemCommand(dialog, static_cast<unsigned>(r.input.id));
          return;
      }
      return;
    }
    case KeyEvent::Escape:
      output_.echo("Esc\n");
      dialog.handleInput({UserInput::Escape, 0});
      return;
    case KeyEvent::CloseBox:
      output_.echo("close\n");
      dialog.handleInput({UserInput::CloseBox, 0});
      return;
    case KeyEvent::PageDown:
    case KeyEvent::PageUp:
      window.page(key.kind == KeyEvent::PageDown ? 1 : -1);
      return;
    case KeyEvent::Redraw:
      window.printScreen();
      return;
  }
}

// Carries out what a system command does by itself. Of the defaults only Close has an effect here,
// and it reaches the dialog as a click on its close box.
void TextPlatform::defaultSystemCommand(Dialog& dialog, unsigned id) {
  if (dialog.ended() || quitRequested()) return;
  if (systemDefault(id) == SystemDefault::Close) dialog.handleInput({UserInput::CloseBox, 0, Notify::Clicked});
}

void TextPlatform::firstScreenShown() {
  if (std::exchange(firstShown_, true)) return;
  output_.flush();
  if (!options_.firstScreenStamp.empty()) writePaintStamp(options_.firstScreenStamp.c_str());
  if (!options_.exitOnFirstScreen) return;
  setOutcome(Outcome::FirstScreenShown);
  requestQuit(0);
}

void TextPlatform::runModalLoop(Dialog& dialog) {
  firstScreenShown();
  bool prompted = false;
  for (;;) {
    if (dialog.ended() || quitRequested()) return;
    auto* window = dynamic_cast<TextWindow*>(dialog.window());
    if (!window) return;
    if (options_.typist)
      scriptedTurn(dialog, *window, prompted);
    else
      realTurn(dialog, *window, prompted);
  }
}

void TextPlatform::realTurn(Dialog& dialog, TextWindow& window, bool& prompted) {
  const bool open = dialog.inputEnabled();
  if (Terminal::takeResize()) {
    // Drawn anew at the new width: the screen and its prompt where it waits, else the progress line
    // at its next step.
    output_.setOwner(nullptr);
    if (open)
      prompted = false;
    else
      output_.lines({});  // the in-place line, drawn for the old width, stays as it is
  }
  if (open) {
    if (Terminal::takeInterrupt()) {
      output_.echo("Ctrl+C\n");
      prompted = false;
      dialog.handleInput({UserInput::Escape, 0});
      return;
    }
    if (terminal_.gone()) {
      // Nobody can answer any more: the run ends as a failure.
      requestQuit(1);
      return;
    }
    if (!prompted) {
      prompt(dialog, window);
      prompted = true;
    }
  }
  int timeout = -1;
  auto shorten = [&](int ms) { timeout = timeout < 0 ? ms : std::min(timeout, ms); };
  if (auto timer = window.nextTimer()) {
    const std::uint64_t now = clock_->nowMs();
    if (timer->second.dueMs <= now) {
      window.rearm(timer->first);
      prompted = false;
      dialog.handleTimer(timer->first);
      return;
    }
    shorten(realClock_.realMs(timer->second.dueMs - now));
  }
  if (busy_ && !open) shorten(kSpinnerMs);
  if (editor_.pendingEscape()) shorten(kEscapeWaitMs);
  if (terminal_.gone() || output_.backlogged()) shorten(kSpinnerMs);
  std::string bytes;
  switch (terminal_.wait(timeout, bytes)) {
    case Terminal::Wait::Input:
      // What is typed while the screen takes no input is dropped.
      if (!open) return;
      typed_ += bytes;
      if (std::optional<KeyEvent> key = takeKey()) {
        prompted = false;
        onKey(dialog, window, *key);
      }
      return;
    case Terminal::Wait::Timeout:
      if (editor_.pendingEscape()) {
        if (Terminal::interruptWaiting()) return;  // the Ctrl+C that came while the Esc waited wins
        if (std::optional<KeyEvent> key = editor_.timeout(); key && open) {
          prompted = false;
          onKey(dialog, window, *key);
        }
        return;
      }
      tick();
      return;
    case Terminal::Wait::Interrupt:  // taken above once the screen takes input
    case Terminal::Wait::Gone:
      return;
  }
}

// Blocks until the terminal delivers one whole key that the typist typed. Throws when the terminal
// hangs up, or when a wait brings nothing and the guard time since the call has passed, so a lost
// key fails the run instead of hanging it.
KeyEvent TextPlatform::nextTypedKey() {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (std::optional<KeyEvent> key = takeKey()) return *key;
    std::string bytes;
    // The 1000 ms only set how often the guard below is looked at while nothing arrives.
    const Terminal::Wait w = terminal_.wait(editor_.pendingEscape() ? kEscapeWaitMs : 1000, bytes);
    if (w == Terminal::Wait::Input) {
      typed_ += bytes;
      continue;
    }
    if (w == Terminal::Wait::Timeout && editor_.pendingEscape()) {
      if (std::optional<KeyEvent> key = editor_.timeout()) return *key;
    }
    if (w == Terminal::Wait::Gone) throw std::runtime_error("the terminal hung up before the typed keys arrived");
    if (std::chrono::steady_clock::now() - start > kTypedKeysGuard)
      throw std::runtime_error("the typed keys did not arrive at the terminal");
  }
}

// One turn of a scripted run: prompt if needed, then let the typist act. If it types nothing, the
// next timer is run instead; with no timer either, nothing could end the wait, so the run stops
// with an exception that names the screen.
void TextPlatform::scriptedTurn(Dialog& dialog, TextWindow& window, bool& prompted) {
  if (dialog.inputEnabled() && !prompted) {
    prompt(dialog, window);
    prompted = true;
  }
  if (const int typed = options_.typist->turn(dialog); typed > 0) {
    for (int i = 0; i < typed; ++i) {
      // Read from the terminal even if it is then dropped, so that the count of typed and read
      // keys stays equal.
      const KeyEvent key = nextTypedKey();
      // What arrives while the screen takes no input, or after it ended, is dropped.
      if (dialog.ended() || quitRequested() || !dialog.inputEnabled()) continue;
      prompted = false;
      onKey(dialog, window, key);
    }
    return;
  }
  if (auto timer = window.nextTimer()) {
    const std::uint64_t now = clock_->nowMs();
    // Slept on the clock in use, so a clock given in the options decides how long this really
    // takes.
    if (timer->second.dueMs > now) clock_->sleep(static_cast<std::uint32_t>(timer->second.dueMs - now));
    window.rearm(timer->first);
    prompted = false;
    dialog.handleTimer(timer->first);
    return;
  }
  std::string message = "screen " + dialog.screen() + " waits for input; the script has no step for it";
  if (std::string next = options_.typist->describeNext(); !next.empty()) message += " (" + next + ")";
  throw headless::ScriptStalled(message);
}

void TextPlatform::boxPrompt() {
  output_.lines({output_.encoding().encode("+-- [Enter] OK")});
  editor_.reset();
  typed_.clear();
  terminal_.discardInput();
  output_.prompt();
}

std::optional<BoxAnswer> TextPlatform::onBoxKey(const KeyEvent& key) {
  switch (key.kind) {
    case KeyEvent::Escape:
    case KeyEvent::CloseBox:
      output_.echo(key.kind == KeyEvent::Escape ? "Esc\n" : "close\n");
      return key.kind == KeyEvent::Escape ? BoxAnswer::Escape : BoxAnswer::CloseBox;
    case KeyEvent::Line:
      break;
    default:
      return std::nullopt;
  }
  if (key.dropped) {
    output_.text(std::string(strings().refused));
    output_.prompt();
    return std::nullopt;
  }
  const Reading r = readLine(key.line, boxChoices(), held_, strings());
  if (r.keysChanged) held_ = r.keys;
  if (r.what == Reading::Input) {
    const UserInput& in = r.input;
    if (in.kind == UserInput::Escape) return BoxAnswer::Escape;
    if (in.kind == UserInput::CloseBox) return BoxAnswer::CloseBox;
    if (in.kind == UserInput::Enter || (in.kind == UserInput::Command && in.id == kIdOk)) return BoxAnswer::Ok;
  }
  if (r.what == Reading::Nothing) showHeld();
  if (r.what == Reading::Unknown || (r.what == Reading::Input))
    output_.text(std::string(strings().boxTakes));
  if (r.what == Reading::Help) output_.text(std::string(strings().boxHelp));
  output_.prompt();
  return std::nullopt;
}

BoxAnswer TextPlatform::messageBox(Dialog* owner, std::string_view caption, std::string_view text, Icon icon,
                                   std::string_view detail) {
  if (quitRequested()) return BoxAnswer::Ok;
  logMessageBox(caption, text, icon, detail);
  output_.setOwner(nullptr);
  output_.blank();
  writeDetailLines(detail);
  TerminalLine head = output_.encoding().encode(caption);
  head.bytes = "+-- " + head.bytes + " " + iconMark(icon);
  output_.lines({head});
  auto boxed = [this](std::string_view utf8) {
    std::vector<TerminalLine> body = output_.encoding().wrap(utf8, output_.columns() - 2);
    for (TerminalLine& l : body) l.bytes.insert(0, "| ");
    output_.lines(body);
  };
  boxed(text);
  // The reason and the remedy, under the text that stays as it is.
  if (!detail.empty()) {
    output_.lines({output_.encoding().encode("|")});
    boxed(detail);
  }
  boxPrompt();
  firstScreenShown();
  if (quitRequested()) return BoxAnswer::Ok;
  if (options_.typist) {
    const int typed = options_.typist->answer(owner, caption, text, icon);
    BoxAnswer answer = BoxAnswer::Ok;
    for (int i = 0; i < typed; ++i) {
      if (const std::optional<BoxAnswer> left = onBoxKey(nextTypedKey())) answer = *left;
    }
    logBoxAnswer(answer);
    return answer;
  }
  for (;;) {
    if (Terminal::takeInterrupt()) {
      // The box's cancel, as Esc: a media prompt ends its loop rather than look again.
      output_.echo("Ctrl+C\n");
      logBoxAnswer(BoxAnswer::Escape);
      return BoxAnswer::Escape;
    }
    if (terminal_.gone()) {
      requestQuit(1);
      return BoxAnswer::Ok;
    }
    output_.flush();
    std::string bytes;
    const int ms = editor_.pendingEscape() ? kEscapeWaitMs : output_.backlogged() ? kSpinnerMs : -1;
    const Terminal::Wait w = terminal_.wait(ms, bytes);
    std::optional<KeyEvent> key;
    if (w == Terminal::Wait::Input) {
      typed_ += bytes;
      key = takeKey();
    } else if (w == Terminal::Wait::Timeout && editor_.pendingEscape() && !Terminal::interruptWaiting()) {
      // A Ctrl+C that came while the Esc waited (its signal taken by another thread, so the wait was
      // not cut short) ends the box, not the Esc.
      key = editor_.timeout();
    }
    if (!key) continue;
    if (const std::optional<BoxAnswer> answer = onBoxKey(*key)) {
      logBoxAnswer(*answer);
      return *answer;
    }
  }
}

// Any shape but Busy removes the spinner at once; Busy only allows it, and the next tick() draws
// it.
void TextPlatform::setCursor(CursorShape shape) {
  logCursor(shape);
  busy_ = shape == CursorShape::Busy;
  if (!busy_) output_.stopSpinner();
}

std::unique_ptr<WaitEvent> TextPlatform::createEvent() {
  // Null tells the caller that the event could not be created.
  if (eventFailures_.fails()) return nullptr;
  return std::make_unique<Event>(*this);
}

KeyState TextPlatform::keyboard() {
  // The script may change the held keys at the moment they are read. The result is kept, so the
  // next prompt lists it and the next read starts from it.
  if (options_.typist) held_ = options_.typist->keysAtRead(held_);
  logKeys(held_);
  return held_;
}

void TextPlatform::useLanguage(int language) {
  strings_ = language == res::kLanguageJapanese ? &kJapaneseStrings : &kEnglishStrings;
  output_.setStrings(*strings_);
}

std::string TextPlatform::localeLanguageId() {
  return options_.localeId.empty() ? systemLanguageId() : options_.localeId;
}

std::unique_ptr<Inhibition> TextPlatform::inhibit(std::string_view reason) {
  if (options_.typist) return nullptr;  // a rehearsal: no machine to keep up
  // An empty list prints nothing, but lines() still calls endLine(), which keeps the message on
  // stderr from running into a spinner or progress line.
  output_.lines({});                    // the line that stands open ends first
  // The lock's own lines say what could not be had.
  if (options_.inhibitor) return options_.inhibitor(reason);
  std::fprintf(stderr,
               "updater: nothing keeps this machine from sleeping or shutting down during the download; "
               "keep it up until the result is shown\n");
  return nullptr;
}

bool TextPlatform::claimSingleInstance() {
  if (instance_) return true;  // held since an earlier claim
  instance_ = std::make_unique<InstanceLock>(options_.instanceName, options_.lockFolder);
  const InstanceLock::Claim claim = instance_->claim();
  if (!instance_->problem().empty()) {
    std::fprintf(stderr, "updater: %s%s\n", stderrText(instance_->problem()).c_str(),
                 claim == InstanceLock::Claim::Unsafe ? "; not starting" : "");
  }
  if (claim == InstanceLock::Claim::Only) return true;
  if (claim == InstanceLock::Claim::Second)
    std::fprintf(stderr, "updater: %s\n", alreadyRunningLine(instance_->holder()).c_str());
  instance_.reset();
  // Without a trustworthy lock this start cannot tell whether it is the second: it ends as a second
  // start would, but as a failure, having said why.
  if (claim == InstanceLock::Claim::Unsafe) requestQuit(1);
  return false;
}

}  // namespace platform::text
