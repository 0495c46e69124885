#include "platform/qt/fonts.h"

#include <QFontMetrics>
#include <QStringList>
#include <algorithm>
#include <cstdint>

namespace platform::qt {
namespace {

struct StandIn {
  const char* face;    // as the screens name it (compared without regard to case)
  const char* family;  // installed here
  int minWeight;       // 0: the weight asked for
};

// "System" was a heavy bitmap face; Liberation Sans at weight 900 stands in for it. Liberation Sans
// has no Black face, so it renders as its Bold, the heaviest one installed.
constexpr StandIn kStandIns[] = {
    {"ＭＳ Ｐゴシック", "IPAPGothic", 0},
    {"ＭＳ ゴシック", "IPAGothic", 0},
    {"MS PGothic", "IPAPGothic", 0},
    {"MS Gothic", "IPAGothic", 0},
    {"arial", "Liberation Sans", 0},
    {"System", "Liberation Sans", 900},
};

// Japanese text in a Western face falls back to this one.
constexpr const char* kJapaneseFallback = "IPAPGothic";

// Layout sizes are given for the 96 dots per inch that Qt's device-independent pixels stand for.
constexpr int kLogicalDpi = 96;

const StandIn* findStandIn(std::string_view face) {
  const QString name = QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size()));
  for (const StandIn& s : kStandIns)
    if (name.compare(QString::fromUtf8(s.face), Qt::CaseInsensitive) == 0) return &s;
  return nullptr;
}

QFont::Weight qtWeight(int weight) {
  if (weight <= 0) return QFont::Normal;  // "don't care"
  return static_cast<QFont::Weight>(std::clamp(weight, 100, 900));
}

QFont makeFont(std::string_view face, int weight) {
  const StandIn* s = findStandIn(face);
  const QString family = s ? QString::fromUtf8(s->family)
                           : QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size()));
  QFont font;
  // A second family makes Qt build the face's whole fallback list as soon as the font is first
  // used; with one family it is built only once a character is missing. The fallback face itself
  // needs no second entry.
  const QString fallback = QString::fromUtf8(kJapaneseFallback);
  if (family.compare(fallback, Qt::CaseInsensitive) == 0)
    font.setFamilies({family});
  else
    font.setFamilies({family, fallback});
  font.setWeight(qtWeight(s && s->minWeight > weight ? s->minWeight : weight));
  font.setStyleStrategy(QFont::PreferMatch);
  return font;
}

}  // namespace

QString standInFamily(std::string_view face) {
  const StandIn* s = findStandIn(face);
  return s ? QString::fromUtf8(s->family) : QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size()));
}

QFont resolveFont(const FontSpec& wanted) {
  QFont font = makeFont(wanted.face, wanted.weight);
  if (wanted.heightPx > 0)
    font.setPixelSize(wanted.heightPx);
  else
    font.setPixelSize(std::max(1, mulDiv(wanted.points > 0 ? wanted.points : 9, kLogicalDpi, 72)));
  return font;
}

QFont layoutFont(std::string_view face, int points) {
  FontSpec wanted;
  wanted.face = std::string(face);
  wanted.points = points;
  return resolveFont(wanted);
}

int mulDiv(int a, int b, int c) {
  if (c == 0) return -1;  // as Windows answers a division by zero
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = (c > 0 ? c : -c) / 2;
  const bool negative = (product < 0) != (c < 0);
  const std::int64_t magnitude = (product < 0 ? -product : product) + half;
  const std::int64_t quotient = magnitude / (c > 0 ? c : -c);
  return static_cast<int>(negative ? -quotient : quotient);
}

DialogUnits dialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int alphabet = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(alphabet / 26 + 1) / 2, metrics.height()};
}

}  // namespace platform::qt
