#include "platform/qt/app_icon.h"

#include <QByteArray>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <memory>

#include "res/layouts.h"

namespace platform::qt {
namespace {

QByteArray artwork() {
  const auto bytes = res::iconSvg();
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Renders every picture afresh from the artwork: nothing is scaled from a smaller render.
class SvgIconEngine : public QIconEngine {
 public:
  SvgIconEngine() : renderer_(std::make_shared<QSvgRenderer>(artwork())) {}
  explicit SvgIconEngine(std::shared_ptr<QSvgRenderer> renderer) : renderer_(std::move(renderer)) {}

  bool valid() const { return renderer_->isValid(); }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
    renderer_->render(painter, QRectF(rect));
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    if (size.isEmpty()) return pixmap;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }

  QSize actualSize(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override { return size; }

  QList<QSize> availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
    QList<QSize> sizes;
    for (int s : kAppIconSizes) sizes.append(QSize(s, s));
    return sizes;
  }

  QString key() const override { return QStringLiteral("updater-svg"); }
  QIconEngine* clone() const override { return new SvgIconEngine(renderer_); }

 private:
  std::shared_ptr<QSvgRenderer> renderer_;
};

}  // namespace

QIcon appIcon() {
  auto engine = std::make_unique<SvgIconEngine>();
  if (!engine->valid()) return QIcon();
  return QIcon(engine.release());
}

}  // namespace platform::qt
