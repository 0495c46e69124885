/*
 * Answers a screen reader from one fixed text table and from a filtered list of each dialog's
 * children. Once installAccessibleDialogs() has registered the factory, Qt calls it when it needs
 * an object's interface, and a LayoutDialog gets an AccessibleDialog. Its count, child and index
 * answers all come from shown(), computed anew for each call, so they use the same numbering and
 * follow controls as they appear and disappear.
 */
#include "platform/qt/accessible_texts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QMenu>
#include <QWidget>
#include <array>

#include "platform/qt/window_parts.h"
#include "res/layouts.h"

namespace platform::qt {
namespace {

struct AccessibleText {
  int layoutId;
  int id;  // 0: the window itself
  std::string_view english;
  std::string_view japanese;
};

// The size is written out: a row added without raising it does not compile, and one removed
// without lowering it leaves a zeroed entry behind.
constexpr std::array<AccessibleText, 10> kTexts = {{
    {res::kLayoutTerms, 0, "Terms of use", "使用承諾契約書"},
    {res::kLayoutNotice, 0, "Precautions", "注意事項"},
    {res::kLayoutMain, 0, "Drive list", "ドライブ一覧"},
    {res::kLayoutTransfer, 0, "Update", "アップデート"},
    {res::kLayoutResult, 0, "Result", "結果"},
    {res::kLayoutVersion, 0, "Version information", "バージョン情報"},
    {res::kLayoutTerms, 1000, "Terms of use", "使用承諾契約書"},
    {res::kLayoutTerms, 1016, "Language", "言語"},
    {res::kLayoutMain, 1001, "Drives", "ドライブ"},
    {res::kLayoutTransfer, 1003, "Progress", "進行状況"},
}};

// The first match wins, so a pair of layout and id belongs in the table once. Main layout with
// 1001 gives "Drives"; with 1002 no row matches and the view is empty.
std::string_view lookUp(int layoutId, int id, bool japanese) {
  for (const AccessibleText& t : kTexts)
    if (t.layoutId == layoutId && t.id == id) return japanese ? t.japanese : t.english;
  return {};
}

// A dialog window as a screen reader sees it: only the controls the screen shows.
class AccessibleDialog : public QAccessibleWidget {
 public:
  explicit AccessibleDialog(QWidget* w) : QAccessibleWidget(w, QAccessible::Dialog) {}
  int childCount() const override { return static_cast<int>(shown().size()); }
  QAccessibleInterface* child(int index) const override {
    const QList<QWidget*> children = shown();
    // An index holds only until a control is shown or hidden, so one that no longer fits gives
    // null.
    return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children[index]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    // This is the position among the shown controls, not among all children; a hidden control or
    // an object that is no widget gives -1.
    return static_cast<int>(shown().indexOf(qobject_cast<QWidget*>(child->object())));
  }

 private:
  QList<QWidget*> shown() const {
    QList<QWidget*> out;
    for (QObject* o : widget()->children()) {
      auto* w = qobject_cast<QWidget*>(o);
      // isHidden() asks about the control itself, so controls count even before their dialog is on
      // screen; isVisible() would drop them all until then.
      if (!w || w->isHidden()) continue;
      // The open system menu is a window of its own, which Qt leaves out of the program's tree: it
      // is shown as the window's while it is open.
      if (qobject_cast<QMenu*>(w)) {
        if (w->isVisible()) out.push_back(w);
        continue;
      }
      // This has to follow the menu test, because an open menu is a window too.
      if (w->isWindow()) continue;
      // The exact class is compared because labels and many other controls derive from QFrame and
      // a cast would drop them as well.
      if (w->metaObject() == &QFrame::staticMetaObject) continue;  // the drawn frame, no control
      out.push_back(w);
    }
    return out;
  }
};

QAccessibleInterface* dialogFactory(const QString& /*className*/, QObject* object) {
  // Qt takes over the interface made here. Null lets it try its other factories, so other objects
  // keep their standard interface.
  if (auto* dialog = dynamic_cast<LayoutDialog*>(object)) return new AccessibleDialog(dialog);
  return nullptr;
}

}  // namespace

std::string_view windowDescription(int layoutId, bool japanese) { return lookUp(layoutId, 0, japanese); }

std::string_view controlName(int layoutId, int id, bool japanese) {
  // Without this test id 0 would return the window's description as a control's name.
  return id == 0 ? std::string_view() : lookUp(layoutId, id, japanese);
}

void installAccessibleDialogs() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(dialogFactory);
}

}  // namespace platform::qt
