// Build tool: embed_pixels OUTPUT.cpp SIZE:PNG...  writes the pictures of icon 128 rendered from its
// artwork as compressed premultiplied ARGB32 pixels, so the program draws its icon without an image
// decoder, an image-format plugin or an SVG renderer.
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: embed_pixels OUTPUT.cpp SIZE:PNG...\n");
    return 2;
  }
  QByteArray out = "// Generated from res/icon by the build; do not edit.\n#include \"platform/qt/icon/icon_pixels.h\"\n\n"
                   "namespace platform::qt::icon {\nnamespace {\n";
  QByteArray table;
  for (int i = 2; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    const qsizetype colon = arg.indexOf(QLatin1Char(':'));
    const int size = arg.left(colon).toInt();
    QImage image(arg.mid(colon + 1));
    if (colon <= 0 || image.isNull() || image.width() != size || image.height() != size) {
      std::fprintf(stderr, "embed_pixels: %s: not a %d-pixel picture\n", argv[i], size);
      return 1;
    }
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QByteArray packed =
        qCompress(reinterpret_cast<const uchar*>(image.constBits()), static_cast<qsizetype>(image.sizeInBytes()), 9);
    out += "const unsigned char k" + QByteArray::number(size) + "[] = {";
    for (qsizetype b = 0; b < packed.size(); ++b) {
      if (b % 24 == 0) out += "\n ";
      out += ' ' + QByteArray::number(static_cast<unsigned char>(packed[b])) + ',';
    }
    out += "\n};\n";
    table += "    {" + QByteArray::number(size) + ", k" + QByteArray::number(size) + ", sizeof k" +
             QByteArray::number(size) + "},\n";
  }
  out += "}  // namespace\n\nconst Picture kPictures[] = {\n" + table + "};\n";
  out += "const std::size_t kPictureCount = sizeof kPictures / sizeof kPictures[0];\n\n}  // namespace platform::qt::icon\n";
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
    std::fprintf(stderr, "embed_pixels: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
