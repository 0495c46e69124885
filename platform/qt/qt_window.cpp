/*
 * Turns a screen's layout into a Qt dialog and feeds what the user and the timers do there back to
 * the screen. The constructor makes only the empty window; the controls are created by the first
 * call that needs them and are then found by id. Widget signals do not call the screen: they post
 * entries, which the platform's loop takes out one at a time and hands to the dialog. Changes the
 * program makes to lists and drop-downs run with signals blocked, so they do not come back as user
 * input. Texts and progress positions are also kept beside the widgets, and the screen reads those
 * copies.
 */
#include "platform/qt/qt_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "platform/qt/accessible_texts.h"
#include "platform/qt/app_icon.h"
#include "platform/qt/qt_platform.h"
#include "res/catalogue.h"

namespace platform::qt {

QtWindow::QtWindow(QtPlatform& platform, Dialog& owner, const res::LayoutSpec& layout)
    : platform_(platform), owner_(owner), layout_(layout) {
  build();
}

QtWindow::~QtWindow() {
  // Timers and widgets belong to the dialog widget; the filter must outlive them.
  dialog_.reset();
}

QDialog* QtWindow::widget() const {
  ensureControls();
  return dialog_.get();
}

// Null for an id the layout does not have, which the callers here take as nothing to do. Controls
// with kNoId are not entered in the map, and if two controls shared an id the later one would be
// found.
QWidget* QtWindow::control(int id) const {
  ensureControls();
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void QtWindow::build() {
  const bool titled = (layout_.style & res::kTitleBar) != 0;
  // Only the buttons the layout gives: a fixed-size window offers no maximise button.
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
  // CustomizeWindowHint switches off the default decorations, so each wanted one has to be named.
  if (titled) {
    flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (layout_.style & res::kMinimiseBox) flags |= Qt::WindowMinimizeButtonHint;
  } else {
    flags |= Qt::FramelessWindowHint;
  }
  dialog_ = std::make_unique<LayoutDialog>(*this, flags);
  filter_ = std::make_unique<ControlInputFilter>(*this);
  // show() recognises the main window among the top-level widgets by this name.
  dialog_->setObjectName(QStringLiteral("layout-%1").arg(layout_.id));
  // A window without a caption still has a name in the task bar and the window switcher.
  dialog_->setWindowTitle(fromUtf8(layout_.title.empty() ? res::fixed::kTitle : layout_.title));

  const QFont font = layoutFont(layout_.fontFace, layout_.fontPoints);
  dialog_->setFont(font);
  // The font comes first because the units are measured from it, and the units must be there
  // before the window or any control gets its size. With baseX 6, a layout width of 200 becomes
  // 200 * 6 / 4 = 300 pixels.
  units_ = dialogUnits(font);
  dialog_->setFixedSize(units_.toPixelsX(layout_.w), units_.toPixelsY(layout_.h));
  dialog_->installEventFilter(filter_.get());
}

// A popup such as the system menu is a window of its own, so widgets inside it do not count as
// owned although the dialog is their ancestor.
bool QtWindow::owns(const QWidget& widget) const { return widget.window() == dialog_.get(); }

void QtWindow::ensureControls() const {
  // Building them changes nothing the screen can see; a const question may be the first to need them.
  if (!controlsBuilt_) const_cast<QtWindow*>(this)->buildControls();
}

void QtWindow::buildControls() {
  // Set before anything is made: applyAccessibleTexts at the end calls ensureControls again, which
  // would otherwise start a second build without end.
  controlsBuilt_ = true;
  const bool titled = (layout_.style & res::kTitleBar) != 0;
  if (!titled) {
    // A window without a title bar still has its raised frame.
    auto* frame = new QFrame(dialog_.get());
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(2);
    frame->setGeometry(dialog_->rect());
    // The frame covers the whole window, so without this it could take clicks meant for what lies
    // beneath it.
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  for (const auto& c : layout_.controls) {
    QWidget* w = createControl(c, dialog_.get());
    // An explicit hide is remembered by Qt, so showing the window later does not bring this
    // control up with it.
    if (c.style & res::kHidden) w->hide();
    if (c.id != res::kNoId) {
      w->setObjectName(QStringLiteral("control-%1").arg(c.id));
      controls_[c.id] = w;
      // The layout text of a drop-down is its list of entries, not a caption, so its stored text
      // starts empty, as an icon's does. The others keep the UTF-8 text as the layout has it.
      texts_[c.id] = std::string(c.kind == res::ControlKind::DropDownList || c.kind == res::ControlKind::Icon
                                     ? std::string_view()
                                     : c.text);
    }
  }

  // A text to read comes last in the tab order, after the controls that decide (the language list).
  QWidget* last = nullptr;
  // Finds the last Tab stop that is not a text; the next loop hangs the texts behind it. A layout
  // of text, list, button is thus walked as list, button, text, and a second text follows the
  // first because `last` moves along. Without any other Tab stop the order stays as created.
  for (const auto& c : layout_.controls) {
    QWidget* w = c.id != res::kNoId ? controls_[c.id] : nullptr;
    if (w && w->focusPolicy() & Qt::TabFocus && !qobject_cast<QPlainTextEdit*>(w)) last = w;
  }
  for (const auto& c : layout_.controls) {
    auto* edit = c.id != res::kNoId ? qobject_cast<QPlainTextEdit*>(controls_[c.id]) : nullptr;
    if (edit && last && edit->focusPolicy() == Qt::StrongFocus) {
      QWidget::setTabOrder(last, edit);
      last = edit;
    }
  }

  // The search is recursive, so inner widgets get the filter too. That matters for lists and
  // texts, where the mouse events go to the viewport and not to the control itself.
  for (QWidget* child : dialog_->findChildren<QWidget*>()) child->installEventFilter(filter_.get());
  applyAccessibleTexts();
}

// Makes one control at its place in pixels; `parent` owns it. The signal handlers capture `this`,
// which is sound because the destructor deletes the dialog and its children before the other
// members go. They copy the id instead of holding on to the specification.
QWidget* QtWindow::createControl(const res::ControlSpec& c, QWidget* parent) {
  const QRect rect = units_.toPixels(c.x, c.y, c.w, c.h);
  const int id = c.id;
  switch (c.kind) {
    case res::ControlKind::Button: {
      auto* button = new QPushButton(fromUtf8(c.text), parent);
      button->setGeometry(rect);
      if (c.style & res::kDefaultButton) button->setDefault(true);
      QObject::connect(button, &QPushButton::clicked, button,
                       [this, id] { post({UserInput::Command, id, Notify::Clicked}); });
      return button;
    }
    case res::ControlKind::Static: {
      auto* label = new QLabel(parent);
      // Keeps Qt from taking a text with angle brackets for markup.
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      label->setAlignment((c.style & res::kCentred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
      label->setText(displayText(c.text));
      label->setGeometry(rect);
      return label;
    }
    case res::ControlKind::Edit: {
      auto* edit = new QPlainTextEdit(parent);
      edit->setReadOnly((c.style & res::kReadOnly) != 0);
      edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
      edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      edit->setVerticalScrollBarPolicy((c.style & res::kVScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
      edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      if (!(c.style & res::kBorder)) edit->setFrameStyle(QFrame::NoFrame);
      // A text to read (the terms) is reached by Tab and scrolled by the keys: a keyboard or a screen
      // reader must get at what the user agrees to. Its place in the tab order is set once all are made.
      const bool toRead = (c.style & res::kReadOnly) && (c.style & res::kMultiLine);
      edit->setFocusPolicy(toRead || !(c.style & res::kNoTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
      // Has to follow setReadOnly, which sets the interaction flags itself. Neither flag here
      // allows editing, so the text stays read-only.
      if (toRead) edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      edit->setPlainText(displayText(c.text));
      edit->setGeometry(rect);
      return edit;
    }
    case res::ControlKind::ListBox: {
      auto* list = new QListWidget(parent);
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      list->setVerticalScrollBarPolicy((c.style & res::kVScroll) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
      list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      if (!(c.style & res::kBorder)) list->setFrameStyle(QFrame::NoFrame);
      list->setGeometry(rect);
      // Without kNotify the list works for the user but reports nothing: no selection, no double
      // click and no loss of focus.
      if (c.style & res::kNotify) {
        QObject::connect(list, &QListWidget::itemSelectionChanged, list,
                         [this, id] { post({UserInput::Command, id, Notify::SelChange}); });
        QObject::connect(list, &QListWidget::itemDoubleClicked, list,
                         [this, id] { post({UserInput::Command, id, Notify::DblClick}); });
        filter_->watchFocus(list, id);
      }
      return list;
    }
    case res::ControlKind::DropDownList: {
      auto* combo = new NotifyingCombo(parent, *this, id);
      // Empty entries are dropped and sorting ignores case: "b\nA\n\nc" becomes b, A, c and, when
      // sorted, A, b, c. The indexes of comboSelect, comboSelection and comboItem count in this
      // final order, not in the layout's.
      QStringList items = fromUtf8(c.text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      if (c.style & res::kSorted)
        std::stable_sort(items.begin(), items.end(), [](const QString& a, const QString& b) {
          return a.compare(b, Qt::CaseInsensitive) < 0;
        });
      combo->addItems(items);
      // Filling an empty drop-down selects its first entry; this takes the selection back, so
      // text() is empty until something is chosen.
      combo->setCurrentIndex(-1);
      // The layout's height includes the opened list; the closed box is one line high.
      const int closed = std::min(combo->sizeHint().height(), rect.height());
      combo->setGeometry(rect.x(), rect.y(), rect.width(), closed);
      // activated comes only from a choice by the user, and also when the entry chosen is the one
      // already selected.
      QObject::connect(combo, &QComboBox::activated, combo,
                       [this, id] { post({UserInput::Command, id, Notify::SelChange}); });
      filter_->watchFocus(combo, id);
      return combo;
    }
    case res::ControlKind::ProgressBar: {
      auto* bar = new QProgressBar(parent);
      bar->setTextVisible(false);
      bar->setRange(0, 100);
      bar->setValue(0);
      bar->setGeometry(rect);
      // An entry in progress_ is also what marks the id as a progress bar: the progress methods
      // ignore ids without one.
      progress_[id] = ProgressModel{};
      return bar;
    }
    case res::ControlKind::GroupBox: {
      auto* group = new QGroupBox(fromUtf8(c.text), parent);
      group->setGeometry(rect);
      group->setAttribute(Qt::WA_TransparentForMouseEvents);
      group->lower();  // a frame lies under the controls it frames
      return group;
    }
    case res::ControlKind::Icon: {
      auto* label = new QLabel(parent);
      // Drawn at the screen's pixel density: sharp at a scale factor of 2.
      const QIcon icon = appIcon();
      if (!icon.isNull()) label->setPixmap(icon.pixmap(QSize(32, 32), label->devicePixelRatioF()));
      // The picture is 32 by 32, so a smaller rectangle from the layout is widened to keep it from
      // being cut off.
      label->setGeometry(rect.x(), rect.y(), std::max(rect.width(), 32), std::max(rect.height(), 32));
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return label;
    }
  }
  // Reached only by a kind the switch does not know. The caller uses the result without a null
  // check, so it gets an empty widget.
  return new QWidget(parent);
}

void QtWindow::show() {
  ensureControls();
  // Transient for the main window when it is shown, else for the program's window in front, so that
  // the program keeps one entry in the task bar; the first window stands alone.
  QWidget* owner = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Message boxes and popups are top-level widgets too; only windows made from a layout may
    // become the owner.
    if (w == dialog_.get() || !w->isVisible() || !dynamic_cast<LayoutDialog*>(w)) continue;
    if (w->objectName() == QStringLiteral("layout-%1").arg(res::kLayoutMain)) {
      owner = w;
      break;
    }
    owner = w;
  }
  // Forces the native window into being. Before that windowHandle() is null and the transient
  // parent could not be set.
  dialog_->winId();
  if (dialog_->windowHandle()) dialog_->windowHandle()->setTransientParent(owner ? owner->windowHandle() : nullptr);
  // Set before show(), since Qt does not apply a change of modality to a window already visible.
  dialog_->setWindowModality(Qt::ApplicationModal);
  dialog_->show();
  raiseWindow(*dialog_);
  dialog_->activateWindow();
  platform_.screenshot(dialog_.get(), owner_.screen(), "open");
}

// Timers go on while the window is hidden, and entries already queued stay.
void QtWindow::hide() { dialog_->hide(); }

void QtWindow::setText(int id, std::string_view utf8) {
  QWidget* w = control(id);
  if (!w) return;
  // Stored as given, so text() returns exactly this string and not the form displayText makes for
  // the widget.
  texts_[id] = std::string(utf8);
  const QString text = displayText(utf8);
  if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(text);
  } else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
    edit->setPlainText(text);
    // A new text is shown from its beginning, however far the old one was scrolled.
    edit->moveCursor(QTextCursor::Start);
    edit->verticalScrollBar()->setValue(0);
  } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
    group->setTitle(text);
  } else {
    // Lists, drop-downs and progress bars end up here. A child widget does not draw its window
    // title, so nothing changes on the screen.
    w->setWindowTitle(text);
  }
}

std::string QtWindow::text(int id) const {
  // A drop-down list's text is its selected entry.
  if (auto* combo = qobject_cast<QComboBox*>(control(id)))
    return combo->currentIndex() < 0 ? std::string() : combo->currentText().toStdString();
  auto it = texts_.find(id);
  return it == texts_.end() ? std::string() : it->second;
}

void QtWindow::setVisible(int id, bool visible) {
  QWidget* w = control(id);
  if (!w) return;
  // Has to be read before the control is hidden, because hiding moves the focus away. The dialog's
  // own focusWidget() covers a window that is not active at the moment.
  const bool hadFocus = !visible && (w->hasFocus() || dialog_->focusWidget() == w);
  w->setVisible(visible);
  if (!hadFocus) return;
  // Qt moves the focus on to the next control it can; with none left it would stay on the hidden one.
  QWidget* now = dialog_->focusWidget();
  if (!now || now == w || now->isHidden()) {
    // The dialog itself takes the keyboard focus and the id is remembered, so focus() still
    // answers with the hidden control.
    dialog_->setFocus(Qt::OtherFocusReason);
    hiddenFocus_ = id;
  }
}

bool QtWindow::isVisible(int id) const {
  // Whether the control itself is shown; the window may still be hidden.
  QWidget* w = control(id);
  return w && !w->isHidden();
}

void QtWindow::setEnabled(int id, bool enabled) {
  if (QWidget* w = control(id)) w->setEnabled(enabled);
}

void QtWindow::setFocus(int id) {
  QWidget* w = control(id);
  if (!w) return;
  // A hidden control cannot take the focus in Qt. Moving it to the dialog also takes it off any
  // other control, which focus() would otherwise report first.
  if (w->isHidden()) {
    hiddenFocus_ = id;
    dialog_->setFocus(Qt::OtherFocusReason);
    return;
  }
  hiddenFocus_ = -1;
  w->setFocus(Qt::OtherFocusReason);
}

// The widget with the focus may be an inner part of a control, so the search climbs its parents
// until one is in the map. If it reaches the dialog without a match, the answer is the hidden
// control remembered by setFocus or setVisible, or -1 after the focus last went to a shown one. An
// inactive window answers with the control that would get the focus back.
int QtWindow::focus() const {
  ensureControls();
  QWidget* w = dialog_->isActiveWindow() ? QApplication::focusWidget() : dialog_->focusWidget();
  for (; w && w != dialog_.get(); w = w->parentWidget())
    for (const auto& [id, control] : controls_)
      if (control == w) return id;
  return hiddenFocus_;
}

// Runs at the end of building the controls and again when the platform changes language. A control
// without a name in the table keeps what it has.
void QtWindow::applyAccessibleTexts() {
  ensureControls();
  const bool japanese = platform_.japanese();
  dialog_->setAccessibleDescription(fromUtf8(windowDescription(layout_.id, japanese)));
  for (const auto& [id, w] : controls_) {
    const std::string_view name = controlName(layout_.id, id, japanese);
    if (name.empty()) continue;
    w->setAccessibleName(fromUtf8(name));
    // Qt names a drop-down by its value on this desktop, as screen readers expect; the description
    // still says what it chooses.
    if (qobject_cast<QComboBox*>(w)) w->setAccessibleDescription(fromUtf8(name));
  }
}

void QtWindow::setFont(int id, const FontSpec& font) {
  if (QWidget* w = control(id)) {
    w->setFont(resolveFont(font));
    w->update();
  }
}

void QtWindow::listReset(int id) {
  if (auto* list = qobject_cast<QListWidget*>(control(id))) {
    // Clearing a list with a selected row would otherwise queue a SelChange the user never made.
    // Only the list's own signals are blocked; its model still tells the view to redraw.
    const QSignalBlocker quiet(list);
    list->clear();
  }
}

void QtWindow::listAppend(int id, std::string_view entry) {
  if (auto* list = qobject_cast<QListWidget*>(control(id))) {
    const QSignalBlocker quiet(list);
    list->addItem(displayText(entry));
  }
}

int QtWindow::listSelection(int id) const {
  auto* list = qobject_cast<QListWidget*>(control(id));
  if (!list) return -1;
  // Asks for the selected item and not the current row, because in Qt a row can be current without
  // being selected.
  const auto selected = list->selectedItems();
  return selected.isEmpty() ? -1 : list->row(selected.first());
}

void QtWindow::listSelect(int id, int index) {
  auto* list = qobject_cast<QListWidget*>(control(id));
  if (!list) return;
  const QSignalBlocker quiet(list);  // a selection made by the program raises no notification
  // An index out of range clears both the selection and the current row, so the keyboard does not
  // go on from an old position.
  if (index < 0 || index >= list->count()) {
    list->clearSelection();
    list->setCurrentRow(-1);
  } else {
    list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
  }
}

int QtWindow::comboCount(int id) const {
  auto* combo = qobject_cast<QComboBox*>(control(id));
  return combo ? combo->count() : 0;
}

int QtWindow::comboSelection(int id) const {
  auto* combo = qobject_cast<QComboBox*>(control(id));
  return combo ? combo->currentIndex() : -1;
}

void QtWindow::comboSelect(int id, int index) {
  auto* combo = qobject_cast<QComboBox*>(control(id));
  if (!combo) return;
  const QSignalBlocker quiet(combo);
  // With 3 entries, 0 to 2 select one; 3 and -5 both become -1, no selection.
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

std::string QtWindow::comboItem(int id, int index) const {
  auto* combo = qobject_cast<QComboBox*>(control(id));
  if (!combo || index < 0 || index >= combo->count()) return {};
  return combo->itemText(index).toStdString();
}

// Brings the bar in line with its model. The callers have checked that the id has a model; the
// lookup below would create one.
void QtWindow::showProgress(int id) {
  auto* bar = qobject_cast<QProgressBar*>(control(id));
  const ProgressModel& p = progress_[id];
  if (!bar) return;
  // The range goes first because QProgressBar ignores a value outside its current range. An upper
  // end below the lower one gives an empty range: 10 and 5 become 10 and 10.
  bar->setRange(p.lo, std::max(p.lo, p.hi));
  bar->setValue(p.pos);
  // QProgressBar skips the repaint of a change narrower than its style's chunk; every step is shown.
  bar->repaint();
  // Comes after the repaint, since this picture is taken from what is already painted.
  platform_.progressShot(dialog_.get(), owner_.screen(), p.pos);
}

void QtWindow::progressSetRange(int id, int lo, int hi) {
  // The models are created along with the controls, so without this an early call would find no
  // entry and be lost.
  ensureControls();
  if (!progress_.count(id)) return;
  progress_[id].setRange(lo, hi);
  showProgress(id);
}

void QtWindow::progressSetStep(int id, int step) {
  ensureControls();
  // The new step only matters from the next progressStepIt on, so nothing is redrawn.
  if (progress_.count(id)) progress_[id].step = step;
}

void QtWindow::progressStepIt(int id) {
  ensureControls();
  if (!progress_.count(id)) return;
  progress_[id].stepIt();
  showProgress(id);
}

void QtWindow::progressSetPos(int id, int pos) {
  ensureControls();
  if (!progress_.count(id)) return;
  progress_[id].setPos(pos);
  showProgress(id);
}

int QtWindow::progressPos(int id) const {
  ensureControls();
  auto it = progress_.find(id);
  return it == progress_.end() ? 0 : it->second.pos;
}

void QtWindow::setTimer(int timerId, unsigned ms) {
  killTimer(timerId);  // setting a timer again starts it over
  ms = std::max(ms, kMinTimerMs);
  Timer& t = timers_[timerId];
  t.intervalMs = ms;
  // On virtual time no QTimer is made. The null pointer marks the timer as virtual for
  // nextVirtualTimer and rearmVirtualTimer, and the platform fires it by moving the clock to its
  // due time.
  if (platform_.clock().isVirtual()) {
    t.dueMs = platform_.clock().nowMs() + ms;
    return;
  }
  t.qtimer = new QTimer(dialog_.get());
  t.qtimer->setTimerType(Qt::PreciseTimer);
  // The handler only queues an entry; the screen's handleTimer runs later from the platform's
  // loop. The timer repeats until killTimer.
  QObject::connect(t.qtimer, &QTimer::timeout, t.qtimer, [this, timerId] {
    // A timer that came due again before the screen saw it is due once.
    for (const Pending& p : pending_)
      if (p.isTimer && p.timerId == timerId) return;
    Pending due;
    due.isTimer = true;
    due.timerId = timerId;
    pending_.push_back(due);
  });
  // start() takes an int, so longer intervals are capped at its largest value.
  t.qtimer->start(static_cast<int>(std::min(ms, 0x7FFFFFFFu)));
}

void QtWindow::killTimer(int timerId) {
  auto it = timers_.find(timerId);
  if (it != timers_.end()) {
    // A virtual timer has a null pointer here, which delete ignores. A screen may kill a timer
    // while handling it, because by then the timer's own signal has long returned.
    delete it->second.qtimer;
    timers_.erase(it);
  }
  // An entry already queued goes too; otherwise the screen would still hear from a timer it has
  // killed.
  std::erase_if(pending_, [timerId](const Pending& p) { return p.isTimer && p.timerId == timerId; });
}

// Gives the id and the absolute due time of the virtual timer that comes first, or nothing when
// there is none. Of two due at the same time, the one met first wins.
std::optional<std::pair<int, std::uint64_t>> QtWindow::nextVirtualTimer() const {
  std::optional<std::pair<int, std::uint64_t>> first;
  for (const auto& [id, t] : timers_)
    if (!t.qtimer && (!first || t.dueMs < first->second)) first = std::make_pair(id, t.dueMs);
  return first;
}

void QtWindow::rearmVirtualTimer(int timerId) {
  auto it = timers_.find(timerId);
  // Counts from the old due time and not from now, so late firing does not shift the rhythm: due
  // at 5200 with an interval of 200, it is next due at 5400 even if the clock already shows 5230.
  // After a long pause the missed turns follow one another at once. The minimum of 1 makes sure
  // the due time moves.
  if (it != timers_.end() && !it->second.qtimer) it->second.dueMs += std::max(1u, it->second.intervalMs);
}

void QtWindow::setInputEnabled(bool enabled) {
  inputEnabled_ = enabled;
  // Input queued before the window was disabled must not reach the screen afterwards; due timers
  // still do.
  if (!enabled) std::erase_if(pending_, [](const Pending& p) { return !p.isTimer; });
}

void QtWindow::setIcon(int iconId) {
  if (iconId != res::kIconApp) return;
  const QIcon icon = appIcon();
  if (!icon.isNull()) dialog_->setWindowIcon(icon);
}

bool QtWindow::hasSystemMenu() const { return (layout_.style & res::kTitleBar) != 0; }

void QtWindow::appendSystemMenuItem(int commandId, std::string_view text) {
  if (!hasSystemMenu()) return;
  // Made with the first item, so openSystemMenu does nothing on a window that never got one.
  if (!systemMenu_) systemMenu_ = new QMenu(dialog_.get());
  systemMenu_->addSeparator();
  QAction* action = systemMenu_->addAction(displayText(text));
  action->setData(commandId);
  QObject::connect(action, &QAction::triggered, action,
                   [this, commandId] { post({UserInput::SystemCommand, commandId, Notify::Clicked}); });
}

void QtWindow::openSystemMenu(std::optional<QPoint> at) {
  if (!systemMenu_ || !inputEnabled_) return;
  // Without a given point the menu opens at the lower left corner of the focused control, or at
  // the window's top left corner if no visible control has the focus.
  if (!at) {
    QWidget* focused = dialog_->focusWidget();
    at = focused && focused->isVisible() ? focused->mapToGlobal(QPoint(0, focused->height()))
                                         : dialog_->mapToGlobal(QPoint(0, 0));
  }
  // popup() returns at once, so the platform's loop keeps running and the choice arrives as a
  // posted SystemCommand.
  systemMenu_->popup(*at);
}

}  // namespace platform::qt
