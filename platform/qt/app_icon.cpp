/*
 * Draws the program's icon from packed pixel pictures through a Qt icon engine. Requests end in
 * pixmap(), directly or by way of paint(); it chooses a picture, which picture() unpacks on first
 * use and keeps for later requests from any engine. appIcon() builds an engine only when the first
 * picture unpacks, and setWindowsIconAfterThisPaint() gives the result to the application from the
 * event loop.
 */
#include "platform/qt/app_icon.h"

#include <QApplication>
#include <QByteArray>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPaintDevice>
#include <QPixmap>
#include <QTimer>
#include <vector>

#include "platform/qt/icon/icon_pixels.h"

namespace platform::qt {
namespace {

// The pictures rendered from the artwork at build time, unpacked once for the whole run.
const QImage& picture(std::size_t index) {
  static std::vector<QImage> unpacked(icon::kPictureCount);
  QImage& image = unpacked[index];
  if (image.isNull()) {
    const icon::Picture& p = icon::kPictures[index];
    const QByteArray pixels = qUncompress(p.packed, static_cast<qsizetype>(p.packedSize));
    // Four bytes per pixel are expected, so a picture of size 48 needs 9216. On a mismatch the
    // image stays null, and the next request tries again.
    if (pixels.size() == static_cast<qsizetype>(p.size) * p.size * 4) {
      // This QImage only borrows the bytes of `pixels`, which go away at the end of the block;
      // copy() gives the kept image its own memory.
      image = QImage(reinterpret_cast<const uchar*>(pixels.constData()), p.size, p.size, p.size * 4,
                     QImage::Format_ARGB32_Premultiplied)
                  .copy();
    }
  }
  return image;
}

// Every size asked for is a picture rendered from the artwork at that size, or the next larger one
// brought down: nothing is blown up from a smaller picture.
class AppIconEngine : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    // `rect` is in device-independent units: 24 by 24 at a ratio of 2 asks for 48 by 48 real
    // pixels, drawn into the same rectangle.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
    if (size.isEmpty()) {
      QPixmap empty(size);
      empty.fill(Qt::transparent);
      return empty;
    }
    const int side = std::max(size.width(), size.height());
    // The longer side decides, and the first picture large enough is taken, so kPictures has to
    // run from small to large. If none is large enough, the last stays chosen.
    std::size_t index = icon::kPictureCount - 1;
    for (std::size_t i = 0; i < icon::kPictureCount; ++i) {
      if (icon::kPictures[i].size >= side) {
        index = i;
        break;
      }
    }
    const QImage& image = picture(index);
    if (image.size() == size) return QPixmap::fromImage(image);
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage fitted = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The square picture is centred: for 40 by 30 it becomes 30 by 30, drawn at x 5, with
    // transparent strips on both sides.
    painter.drawImage(QPoint((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted);
    return pixmap;
  }

  QSize actualSize(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override { return size; }

  QList<QSize> availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
    QList<QSize> sizes;
    for (int s : kAppIconSizes) sizes.append(QSize(s, s));
    return sizes;
  }

  QString key() const override { return QStringLiteral("updater-pixels"); }
  // The engine has no fields, so a new one is a full copy.
  QIconEngine* clone() const override { return new AppIconEngine; }
};

}  // namespace

QIcon appIcon() {
  // The count comes first because picture(0) would index an empty vector.
  if (icon::kPictureCount == 0 || picture(0).isNull()) return QIcon();
  return QIcon(new AppIconEngine);
}

void setWindowsIconAfterThisPaint() {
  static bool set = false;
  if (set) return;
  set = true;
  // A zero timer fires once control is back in the event loop, after the current paint handler has
  // returned. With qApp as context, the call is dropped if the application goes first.
  QTimer::singleShot(0, qApp, [] { QApplication::setWindowIcon(appIcon()); });
}

}  // namespace platform::qt
