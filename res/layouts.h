#pragma once
// The six screen layouts as data: what the resource script of each dialog holds.
// Positions and sizes are dialog units of the layout font.
#include <cstdint>
#include <span>
#include <string_view>

namespace res {

enum class ControlKind { Button, Static, Edit, ListBox, DropDownList, ProgressBar, GroupBox, Icon };

// Style notes, combinable.
enum Style : std::uint32_t {
  kNone = 0,
  kDefaultButton = 1u << 0,
  kHidden = 1u << 1,
  kCentred = 1u << 2,
  kSorted = 1u << 3,
  kReadOnly = 1u << 4,
  kMultiLine = 1u << 5,
  kBorder = 1u << 6,
  kVScroll = 1u << 7,
  kNoTabStop = 1u << 8,
  kNotify = 1u << 9,
  kNoIntegralHeight = 1u << 10,
};

inline constexpr int kNoId = -1;  // a control without an id (group frame, icon, static without id)

struct ControlSpec {
  int id;
  ControlKind kind;
  std::string_view text;  // layout text (UTF-8); for a drop-down list: items separated by '\n'
  int x, y, w, h;
  std::uint32_t style;
};

enum DialogStyle : std::uint32_t {
  kDialogNone = 0,
  kTitleBar = 1u << 0,      // a caption with a close box
  kNoTitleBar = 1u << 1,
  kVisibleOnCreate = 1u << 2,
  kTaskbarEntry = 1u << 3,
  kMinimiseBox = 1u << 4,   // with kTitleBar: a minimise box beside the close box
};

// Font faces: the layout font, and those the screens set on single controls.
inline constexpr std::string_view kFontGothic = "ＭＳ Ｐゴシック";
inline constexpr std::string_view kFontArial = "arial";
inline constexpr std::string_view kFontSystem = "System";

struct LayoutSpec {
  int id;
  std::string_view title;  // empty for layouts without a title bar
  int w, h;
  std::uint32_t style;
  std::string_view fontFace;  // kFontGothic
  int fontPoints;             // 9
  std::span<const ControlSpec> controls;
};

inline constexpr int kLayoutTerms = 2;
inline constexpr int kLayoutVersion = 100;
inline constexpr int kLayoutMain = 102;
inline constexpr int kLayoutNotice = 133;
inline constexpr int kLayoutTransfer = 134;
inline constexpr int kLayoutResult = 135;

// The layout with that id; every id above exists.
const LayoutSpec& layout(int id);

// Application icon 128: the SVG artwork, as bytes. Every picture of it is drawn from these.
inline constexpr int kIconApp = 128;
std::span<const std::uint8_t> iconSvg();

}  // namespace res
