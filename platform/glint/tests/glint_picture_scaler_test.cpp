// The picture reduction against the raster paint engine's own smooth scaling, which it stands
// in for on the software scene graph: the same picture, to within rounding.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "glint/glint_picture_scaler.h"

namespace {

// Every channel different in every pixel, with edges and gradients in both directions.
QImage Pattern(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const uint32_t red = static_cast<uint32_t>((x / 7 * 37 + y / 5 * 91) & 0xFF);
      const uint32_t green = static_cast<uint32_t>((x * 3 + y) & 0xFF);
      const uint32_t blue = static_cast<uint32_t>((x ^ y) & 0xFF);
      line[x] = 0xFF000000u | red << 16 | green << 8 | blue;
    }
  }
  return image;
}

QImage PainterReduction(const QImage& from, const QSize& size) {
  QImage to(size, QImage::Format_RGB32);
  to.fill(Qt::black);
  QPainter painter(&to);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), from);
  return to;
}

// The scaler's reduction of `from` into a new image of `format` (null when refused).
QImage Reduce(glint::PictureScaler& scaler, const QImage& from, const QSize& size,
              glint::PictureScaler::Channels channels = glint::PictureScaler::Channels::kAsTheyAre,
              QImage::Format format = QImage::Format_RGB32) {
  QImage to(size, format);
  to.fill(Qt::black);
  if (!scaler.Scale(from.constBits(), static_cast<size_t>(from.width()), static_cast<size_t>(from.height()),
                    static_cast<size_t>(from.bytesPerLine()), to.bits(), static_cast<size_t>(size.width()),
                    static_cast<size_t>(size.height()), static_cast<size_t>(to.bytesPerLine()), channels)) {
    return QImage();
  }
  return to;
}

}  // namespace

class PictureScalerTest : public QObject {
  Q_OBJECT

 private slots:
  void matchesThePaintEnginesSmoothScaling_data() {
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    QTest::newRow("1080p into the default video area") << QSize(1920, 1080) << QSize(1073, 603);
    QTest::newRow("exactly half") << QSize(640, 360) << QSize(320, 180);
    QTest::newRow("a little smaller, odd sizes") << QSize(101, 77) << QSize(97, 75);
    QTest::newRow("more than four times smaller") << QSize(1280, 720) << QSize(250, 141);
    QTest::newRow("one direction only") << QSize(300, 200) << QSize(300, 61);
    QTest::newRow("a single column and row") << QSize(9, 7) << QSize(1, 1);
    QTest::newRow("widths not a multiple of four") << QSize(43, 9) << QSize(13, 5);
  }

  void matchesThePaintEnginesSmoothScaling() {
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    const QImage picture = Pattern(from.width(), from.height());
    glint::PictureScaler scaler;
    const QImage ours = Reduce(scaler, picture, to);
    QVERIFY(!ours.isNull());
    const QImage theirs = PainterReduction(picture, to);
    int largest = 0;
    double total = 0;
    for (int y = 0; y < to.height(); ++y) {
      for (int x = 0; x < to.width() * 4; ++x) {
        const int difference = std::abs(ours.constScanLine(y)[x] - theirs.constScanLine(y)[x]);
        largest = std::max(largest, difference);
        total += difference;
      }
    }
    const double mean = total / (to.width() * to.height() * 4.0);
    // Rounding differs a little, more so where the paint engine reduces more than four times;
    // a sample taken one pixel off is tens of levels off on this pattern.
    QVERIFY2(largest <= 12 && mean < 1.5, qPrintable(QStringLiteral("largest %1, mean %2").arg(largest).arg(mean)));
  }

  // A flat colour comes out as exactly that colour, whatever the sizes: no channel leaks into
  // another and rounding neither brightens nor darkens.
  void aFlatColourStaysExact() {
    glint::PictureScaler scaler;
    for (const QRgb colour : {0xFF000000u, 0xFFFFFFFFu, 0xFF12AB7Fu, 0x80FE0103u}) {
      QImage picture(333, 187, QImage::Format_ARGB32);
      picture.fill(colour);
      for (const QSize size : {QSize(200, 100), QSize(333, 1), QSize(7, 187), QSize(1, 1)}) {
        const QImage reduced = Reduce(scaler, picture, size);
        QVERIFY(!reduced.isNull());
        for (int y = 0; y < size.height(); ++y) {
          const auto* line = reinterpret_cast<const uint32_t*>(reduced.constScanLine(y));
          for (int x = 0; x < size.width(); ++x) QCOMPARE(line[x], colour);
        }
      }
    }
  }

  // Reducing RGBA into ARGB32 gives, byte for byte, what reducing the picture already in ARGB32
  // gives: red and blue exchanged, alpha carried along.
  void rgbaReducesIntoArgb32() {
    for (const QSize size : {QSize(1073, 603), QSize(250, 141), QSize(13, 5)}) {
      const int divisor = size.width() < 100 ? 40 : 1;
      QImage picture = Pattern(1920 / divisor, 1080 / divisor).convertToFormat(QImage::Format_ARGB32);
      for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) line[x] = (line[x] & 0x00FFFFFFu) | static_cast<uint32_t>((x + 3 * y) & 0xFF) << 24;
      }
      const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
      glint::PictureScaler scaler;
      const QImage expected =
          Reduce(scaler, picture, size, glint::PictureScaler::Channels::kAsTheyAre, QImage::Format_ARGB32);
      const QImage reduced =
          Reduce(scaler, rgba, size, glint::PictureScaler::Channels::kRgbaToArgb32, QImage::Format_ARGB32);
      QVERIFY(!expected.isNull() && !reduced.isNull());
      for (int y = 0; y < size.height(); ++y) {
        QVERIFY(std::memcmp(reduced.constScanLine(y), expected.constScanLine(y), static_cast<size_t>(size.width()) * 4) == 0);
      }
    }
  }

  // Rows asked for one by one come in rising order, and the result is the same picture.
  void rowsAreAskedForInRisingOrder() {
    const QImage picture = Pattern(500, 300);
    glint::PictureScaler scaler;
    const QImage whole = Reduce(scaler, picture, QSize(190, 107));
    std::vector<size_t> asked;
    QImage byRows(190, 107, QImage::Format_RGB32);
    QVERIFY(scaler.Scale(
        [&](size_t row) {
          asked.push_back(row);
          return picture.constScanLine(static_cast<int>(row));
        },
        500, 300, byRows.bits(), 190, 107, static_cast<size_t>(byRows.bytesPerLine())));
    QCOMPARE(byRows, whole);
    QVERIFY(!asked.empty());
    for (size_t i = 1; i < asked.size(); ++i) QVERIFY(asked[i] >= asked[i - 1]);
    QVERIFY(asked.back() < 300);
  }

  void largerOrEmptyTargetsAreRefused() {
    const QImage picture = Pattern(64, 32);
    glint::PictureScaler scaler;
    std::vector<uint8_t> target(128 * 64 * 4, 0x5A);
    const auto untouched = target;
    const QSize refused[] = {QSize(65, 32), QSize(64, 33), QSize(0, 10), QSize(10, 0)};
    for (const QSize size : refused) {
      QVERIFY(!scaler.Scale(picture.constBits(), 64, 32, static_cast<size_t>(picture.bytesPerLine()), target.data(),
                            static_cast<size_t>(size.width()), static_cast<size_t>(size.height()), 128 * 4));
    }
    // A target stride too short for its width, and a source stride too short for its own.
    QVERIFY(!scaler.Scale(picture.constBits(), 64, 32, static_cast<size_t>(picture.bytesPerLine()), target.data(), 32,
                          16, 31 * 4));
    QVERIFY(!scaler.Scale(picture.constBits(), 64, 32, 63 * 4, target.data(), 32, 16, 128 * 4));
    QVERIFY(target == untouched);
  }
};

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  PictureScalerTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "glint_picture_scaler_test.moc"
