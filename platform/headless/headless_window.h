#pragma once
// The window of one dialog in memory: every control of the layout with its state, timers in virtual
// time, the system menu and the icon. Tests look at it through Dialog::window().
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/progress_model.h"
#include "platform/window.h"
#include "res/layouts.h"

namespace platform::headless {

class HeadlessWindow : public Window {
 public:
  struct Control {
    const res::ControlSpec* ctl = nullptr;
    std::string text;
    bool visible = true;
    bool enabled = true;
    std::optional<FontSpec> font;     // empty: the layout font
    std::vector<std::string> entries;  // list box entries, or drop-down items in sorted order
    int selection = -1;
    ProgressModel progress;
  };
  struct Timer {
    unsigned intervalMs = 0;
    std::uint64_t dueMs = 0;
  };

  HeadlessWindow(const res::LayoutSpec& layout, const Clock& clock);

  void show() override { shown_ = true; }
  void hide() override { shown_ = false; }
  void setText(int id, std::string_view utf8) override;
  std::string text(int id) const override;
  void setVisible(int id, bool visible) override;
  bool isVisible(int id) const override;
  void setEnabled(int id, bool enabled) override;
  void setFocus(int id) override;
  int focus() const override { return focus_; }
  void setFont(int id, const FontSpec& font) override;
  void listReset(int id) override;
  void listAppend(int id, std::string_view entry) override;
  int listSelection(int id) const override;
  void listSelect(int id, int index) override;
  int comboCount(int id) const override;
  int comboSelection(int id) const override;
  void comboSelect(int id, int index) override;
  std::string comboItem(int id, int index) const override;
  void progressSetRange(int id, int lo, int hi) override;
  void progressSetStep(int id, int step) override;
  void progressStepIt(int id) override;
  void progressSetPos(int id, int pos) override;
  int progressPos(int id) const override;
  void setTimer(int timerId, unsigned ms) override;
  void killTimer(int timerId) override;
  void setInputEnabled(bool enabled) override { inputEnabled_ = enabled; }
  void setIcon(int iconId) override { iconId_ = iconId; }
  bool hasSystemMenu() const override;
  void appendSystemMenuItem(int commandId, std::string_view text) override;

  // Inspection.
  const res::LayoutSpec& layout() const { return layout_; }
  const Control* control(int id) const;
  bool shown() const { return shown_; }
  bool inputEnabled() const { return inputEnabled_; }
  int iconId() const { return iconId_; }
  const std::map<int, Timer>& timers() const { return timers_; }
  const std::vector<std::pair<int, std::string>>& systemMenuItems() const { return systemMenu_; }

  // The timer due first (the lowest id among equals), or nothing.
  std::optional<std::pair<int, Timer>> nextTimer() const;
  // Called as a timer fires: it comes due again one interval later unless it is killed or set anew.
  void rearm(int timerId);

 private:
  Control* find(int id);
  Control* find(int id, res::ControlKind kind);
  const Control* find(int id, res::ControlKind kind) const;

  const res::LayoutSpec& layout_;
  const Clock& clock_;
  std::map<int, Control> controls_;
  std::map<int, Timer> timers_;
  std::vector<std::pair<int, std::string>> systemMenu_;
  int focus_ = -1;
  int iconId_ = 0;
  bool shown_ = false;
  bool inputEnabled_ = true;
};

}  // namespace platform::headless
