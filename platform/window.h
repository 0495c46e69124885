#pragma once
// The window of one dialog as a back end builds it from the layout. Screens never use it directly:
// they go through Dialog, which also writes the transcript.
#include <string>
#include <string_view>

namespace platform {

// A font by face, character height in pixels (the layout font by points), weight and character set.
struct FontSpec {
  std::string face;
  int heightPx = 0;  // character height in pixels; 0 when given in points
  int points = 0;
  int weight = 400;
  int charset = 0;  // 0 Western (ANSI), 128 Japanese (Shift-JIS)
};

// The desktop's shortest timer interval, in milliseconds.
inline constexpr unsigned kMinTimerMs = 10;

class Window {
 public:
  virtual ~Window() = default;

  virtual void show() = 0;  // after initialisation; the modal loop runs while it is shown
  virtual void hide() = 0;

  virtual void setText(int id, std::string_view utf8) = 0;
  virtual std::string text(int id) const = 0;
  virtual void setVisible(int id, bool visible) = 0;
  virtual bool isVisible(int id) const = 0;
  virtual void setEnabled(int id, bool enabled) = 0;
  virtual void setFocus(int id) = 0;
  virtual int focus() const = 0;  // control id with the focus, or -1
  virtual void setFont(int id, const FontSpec& font) = 0;

  // List box (unsorted).
  virtual void listReset(int id) = 0;
  virtual void listAppend(int id, std::string_view entry) = 0;
  virtual int listSelection(int id) const = 0;  // -1 when nothing is selected
  virtual void listSelect(int id, int index) = 0;

  // Sorted drop-down list; positions are after sorting (case-insensitive).
  virtual int comboCount(int id) const = 0;
  virtual int comboSelection(int id) const = 0;
  virtual void comboSelect(int id, int index) = 0;  // raises no notification
  virtual std::string comboItem(int id, int index) const = 0;

  // Progress bar. stepIt past the maximum starts over from the minimum.
  virtual void progressSetRange(int id, int lo, int hi) = 0;
  virtual void progressSetStep(int id, int step) = 0;
  virtual void progressStepIt(int id) = 0;
  virtual void progressSetPos(int id, int pos) = 0;
  virtual int progressPos(int id) const = 0;

  // One-shot window timer by id (the dialog kills it itself when it fires); an interval shorter than
  // kMinTimerMs is raised to it.
  virtual void setTimer(int timerId, unsigned ms) = 0;
  virtual void killTimer(int timerId) = 0;

  // While disabled the window keeps painting but takes no input.
  virtual void setInputEnabled(bool enabled) = 0;
  virtual void setIcon(int iconId) = 0;  // large and small window icon
  virtual bool hasSystemMenu() const = 0;
  virtual void appendSystemMenuItem(int commandId, std::string_view text) = 0;  // after a separator
};

}  // namespace platform
