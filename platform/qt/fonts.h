#pragma once
// Fonts of the screens: the faces the layouts and screens name, resolved to the faces installed here,
// and the dialog units of a font as the dialog templates measure them.
#include <QFont>
#include <QRect>
#include <string_view>

#include "platform/window.h"

namespace platform::qt {

// The family that stands in for a face the screens name ("ＭＳ Ｐゴシック", "arial", "System").
// A face without a stand-in is asked for as it is.
QString standInFamily(std::string_view face);

// A font by face, pixel height, weight and character set as a screen asks for it.
QFont resolveFont(const FontSpec& wanted);

// The font of a dialog template: a face at a size in points.
QFont layoutFont(std::string_view face, int points);

// a * b / c rounded half away from zero, with a 64-bit intermediate (Windows' MulDiv).
int mulDiv(int a, int b, int c);

// Horizontal and vertical base units of a dialog font: positions in dialog units are
// x * baseX / 4 and y * baseY / 8 pixels.
struct DialogUnits {
  int baseX = 0;
  int baseY = 0;
  int toPixelsX(int dluX) const { return mulDiv(dluX, baseX, 4); }
  int toPixelsY(int dluY) const { return mulDiv(dluY, baseY, 8); }
  QRect toPixels(int x, int y, int w, int h) const {
    return {toPixelsX(x), toPixelsY(y), toPixelsX(w), toPixelsY(h)};
  }
};

DialogUnits dialogUnits(const QFont& font);

}  // namespace platform::qt
