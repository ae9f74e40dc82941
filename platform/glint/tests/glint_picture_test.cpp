// Pictures made from frames: at the frame's own size the pixels are the frame's (RGBA swapped
// into the raster engine's order, YUV converted by BT.601); scaled either way, the quadrants
// keep their places and colours; a YUV frame reduced smoothly matches libyuv's own bilinear
// filter pixel for pixel; a frame with planes and strides of its own makes what its packed form
// makes; smooth filtering blends where the nearest pixel picks; what cannot be made is refused;
// a spare picture's memory is written again.
#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <QtTest>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "glint/glint_picture.h"

using glint::PixelBuffer;
using glint::PixelFormat;
using glint::detail::PictureForm;
using glint::detail::PictureMaker;

namespace {

struct Rgb {
  int r, g, b;
};

// BT.601, limited range.
Rgb FromYuv(int y, int u, int v) {
  auto clamp = [](double c) { return std::max(0, std::min(255, static_cast<int>(std::lround(c)))); };
  const double luma = 1.164 * (y - 16);
  return {clamp(luma + 1.596 * (v - 128)), clamp(luma - 0.392 * (u - 128) - 0.813 * (v - 128)),
          clamp(luma + 2.017 * (u - 128))};
}

// The YUV of an RGB colour, for frames drawn in colours.
void ToYuv(const Rgb& c, uint8_t& y, uint8_t& u, uint8_t& v) {
  y = static_cast<uint8_t>(std::lround(16 + 0.257 * c.r + 0.504 * c.g + 0.098 * c.b));
  u = static_cast<uint8_t>(std::lround(128 - 0.148 * c.r - 0.291 * c.g + 0.439 * c.b));
  v = static_cast<uint8_t>(std::lround(128 + 0.439 * c.r - 0.368 * c.g - 0.071 * c.b));
}

// The buffer record of pixels held elsewhere.
PixelBuffer Buffer(const std::vector<uint8_t>& bytes, size_t width, size_t height, PixelFormat format = PixelFormat::kRgba) {
  PixelBuffer buffer;
  buffer.buffer = bytes.data();
  buffer.width = width;
  buffer.height = height;
  buffer.format = format;
  return buffer;
}

// A frame and its buffer record.
struct Frame {
  std::vector<uint8_t> bytes;
  PixelBuffer buffer;
};

// Four flat quadrants; in YUV the chroma planes follow the luma plane, each (w+1)/2 wide.
const Rgb kQuadrants[4] = {{200, 30, 40}, {30, 180, 60}, {40, 50, 210}, {230, 220, 40}};

int Quadrant(int x, int y, int width, int height) { return (x < width / 2 ? 0 : 1) + (y < height / 2 ? 0 : 2); }

Frame Quadrants(PixelFormat format, int width, int height) {
  Frame frame;
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  if (format == PixelFormat::kRgba) {
    frame.bytes.resize(static_cast<size_t>(width * height * 4));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const Rgb& c = kQuadrants[Quadrant(x, y, width, height)];
        uint8_t* p = &frame.bytes[static_cast<size_t>((y * width + x) * 4)];
        p[0] = static_cast<uint8_t>(c.r);
        p[1] = static_cast<uint8_t>(c.g);
        p[2] = static_cast<uint8_t>(c.b);
        p[3] = 0xFF;
      }
    }
  } else {
    frame.bytes.resize(static_cast<size_t>(width * height + 2 * cw * ch));
    uint8_t* u = frame.bytes.data() + width * height;
    uint8_t* v = u + cw * ch;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint8_t cu, cv;
        ToYuv(kQuadrants[Quadrant(x, y, width, height)], frame.bytes[static_cast<size_t>(y * width + x)], cu, cv);
        u[(y / 2) * cw + x / 2] = cu;
        v[(y / 2) * cw + x / 2] = cv;
      }
    }
  }
  frame.buffer = Buffer(frame.bytes, static_cast<size_t>(width), static_cast<size_t>(height), format);
  return frame;
}

Rgb At(const QImage& image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return {qRed(p), qGreen(p), qBlue(p)};
}

bool Near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

}  // namespace

class PictureTest : public QObject {
  Q_OBJECT

 private slots:
  void rgbaAtItsOwnSizeKeepsEveryByte() {
    std::vector<uint8_t> bytes(7 * 5 * 4);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    const PixelBuffer buffer = Buffer(bytes, 7, 5);
    PictureMaker maker;
    const QImage raster = maker.Make(buffer, QSize(7, 5), true, PictureForm::kRaster);
    const QImage rgba = maker.Make(buffer, QSize(7, 5), true, PictureForm::kRgba);
    QCOMPARE(raster.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(rgba.format(), QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < 5; ++y) {
      const uint8_t* row = raster.constScanLine(y);
      QCOMPARE(std::memcmp(rgba.constScanLine(y), &bytes[static_cast<size_t>(y * 28)], 28), 0);
      for (int x = 0; x < 7; ++x) {
        const uint8_t* from = &bytes[static_cast<size_t>((y * 7 + x) * 4)];
        const uint8_t* to = row + x * 4;  // B, G, R, A
        QVERIFY(to[0] == from[2] && to[1] == from[1] && to[2] == from[0] && to[3] == from[3]);
      }
    }
  }

  // Odd sizes round the chroma planes up; every 2 x 2 block has a chroma of its own, so a plane
  // read from the wrong place, or with the wrong width, shows.
  void yuvAtItsOwnSizeIsConvertedPixelByPixel() {
    constexpr int kWidth = 7, kHeight = 5, kCw = 4, kCh = 3;
    std::vector<uint8_t> bytes(kWidth * kHeight + 2 * kCw * kCh);
    for (int i = 0; i < kWidth * kHeight; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(20 + i * 6);
    for (int i = 0; i < kCw * kCh; ++i) {
      bytes[static_cast<size_t>(kWidth * kHeight + i)] = static_cast<uint8_t>(60 + i * 11);
      bytes[static_cast<size_t>(kWidth * kHeight + kCw * kCh + i)] = static_cast<uint8_t>(200 - i * 9);
    }
    const PixelBuffer buffer = Buffer(bytes, kWidth, kHeight, PixelFormat::kI420);
    PictureMaker maker;
    for (PictureForm form : {PictureForm::kRaster, PictureForm::kRgba}) {
      const QImage picture = maker.Make(buffer, QSize(kWidth, kHeight), true, form);
      QCOMPARE(picture.size(), QSize(kWidth, kHeight));
      QVERIFY(!picture.hasAlphaChannel());
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const int c = (y / 2) * kCw + x / 2;
          const Rgb expected = FromYuv(bytes[static_cast<size_t>(y * kWidth + x)],
                                       bytes[static_cast<size_t>(kWidth * kHeight + c)],
                                       bytes[static_cast<size_t>(kWidth * kHeight + kCw * kCh + c)]);
          QVERIFY2(Near(At(picture, x, y), expected, 3), qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
        }
      }
    }
  }

  void scaledPicturesKeepTheQuadrantsInPlace_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("form");
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    const QSize sizes[][2] = {{{64, 36}, {21, 12}}, {{16, 9}, {40, 23}}, {{384, 216}, {107, 60}}, {{33, 17}, {33, 9}}};
    for (int format : {0, 1}) {
      for (int form : {0, 1}) {
        for (const auto& size : sizes) {
          QTest::addRow("%s %s %dx%d to %dx%d", format == 0 ? "rgba" : "yuv", form == 0 ? "raster" : "gpu",
                        size[0].width(), size[0].height(), size[1].width(), size[1].height())
              << format << form << size[0] << size[1];
        }
      }
    }
  }
  void scaledPicturesKeepTheQuadrantsInPlace() {
    QFETCH(int, format);
    QFETCH(int, form);
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    const Frame frame = Quadrants(format == 0 ? PixelFormat::kRgba : PixelFormat::kI420, from.width(), from.height());
    PictureMaker maker;
    for (bool smooth : {true, false}) {
      const QImage picture = maker.Make(frame.buffer, to, smooth, form == 0 ? PictureForm::kRaster : PictureForm::kRgba);
      QCOMPARE(picture.size(), to);
      // Away from the edges between quadrants (and the chroma of the rows at them).
      const int xs[] = {1, to.width() - 2};
      const int ys[] = {1, to.height() - 2};
      for (int q = 0; q < 4; ++q) {
        QVERIFY2(Near(At(picture, xs[q % 2], ys[q / 2]), kQuadrants[q], 6), qPrintable(QString("quadrant %1").arg(q)));
      }
    }
  }

  // Noise, so that a pixel blended from the wrong place, or a row or plane read from the wrong
  // offset, is far off; what is left is the rounding of the two filters' weights.
  void smoothReductionsMatchLibyuvsBilinearFilter_data() {
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    QTest::addColumn<int>("form");
    QTest::newRow("1080p to the window's item, raster") << QSize(1920, 1080) << QSize(1073, 604) << 0;
    QTest::newRow("1080p to the window's item, gpu") << QSize(1920, 1080) << QSize(1073, 604) << 1;
    QTest::newRow("exactly half") << QSize(128, 72) << QSize(64, 36) << 0;
    QTest::newRow("odd sizes") << QSize(101, 57) << QSize(67, 31) << 0;
    QTest::newRow("one row fewer") << QSize(64, 37) << QSize(64, 36) << 0;
    QTest::newRow("narrowest taken") << QSize(30, 18) << QSize(16, 10) << 0;
    QTest::newRow("past half: libyuv's own") << QSize(200, 100) << QSize(99, 49) << 0;
  }
  void smoothReductionsMatchLibyuvsBilinearFilter() {
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    QFETCH(int, form);
    const int w = from.width(), h = from.height(), cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<uint8_t> bytes(static_cast<size_t>(w * h + 2 * cw * ch));
    uint32_t seed = 12345;
    for (uint8_t& b : bytes) {
      seed = seed * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(seed >> 24);
    }
    PictureMaker maker;
    const PictureForm pictureForm = form == 0 ? PictureForm::kRaster : PictureForm::kRgba;
    const QImage made = maker.Make(Buffer(bytes, static_cast<size_t>(w), static_cast<size_t>(h), PixelFormat::kI420),
                                   to, true, pictureForm);
    QCOMPARE(made.size(), to);

    const int tw = to.width(), th = to.height(), tcw = (tw + 1) / 2, tch = (th + 1) / 2;
    std::vector<uint8_t> scaled(static_cast<size_t>(tw * th + 2 * tcw * tch));
    const uint8_t* y = bytes.data();
    uint8_t* sy = scaled.data();
    QCOMPARE(libyuv::I420Scale(y, w, y + w * h, cw, y + w * h + cw * ch, cw, w, h, sy, tw, sy + tw * th, tcw,
                               sy + tw * th + tcw * tch, tcw, tw, th, libyuv::kFilterBilinear),
             0);
    QImage expected(to, made.format());
    const auto convert = form == 0 ? &libyuv::I420ToARGB : &libyuv::I420ToABGR;
    QCOMPARE(convert(sy, tw, sy + tw * th, tcw, sy + tw * th + tcw * tch, tcw, expected.bits(),
                     static_cast<int>(expected.bytesPerLine()), tw, th),
             0);
    int largest = 0;
    for (int row = 0; row < th; ++row) {
      const uint8_t* a = made.constScanLine(row);
      const uint8_t* b = expected.constScanLine(row);
      for (int i = 0; i < tw * 4; ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
    }
    // A weight a 64th off moves a blend of noise by up to 4 levels, and the chroma's error grows
    // by up to twice that in the conversion.
    QVERIFY2(largest <= 10, qPrintable(QString("largest difference %1").arg(largest)));
  }

  // A frame handed out as it lies (padded rows, planes apart) makes the very picture its packed
  // form makes, on every path: the conversion alone, the row-pair reduction, libyuv's scaling.
  // The padding is noise of its own, so a row or plane read by the wrong stride shows.
  void framesWithPlanesAndStridesMakeThePicturesOfTheirPackedForm_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    const QSize sizes[][2] = {{{101, 57}, {101, 57}}, {{101, 57}, {67, 31}}, {{64, 36}, {150, 81}}};
    for (int format : {0, 1}) {
      for (const auto& size : sizes) {
        QTest::addRow("%s %dx%d to %dx%d", format == 0 ? "rgba" : "yuv", size[0].width(), size[0].height(),
                      size[1].width(), size[1].height())
            << format << size[0] << size[1];
      }
    }
  }
  void framesWithPlanesAndStridesMakeThePicturesOfTheirPackedForm() {
    QFETCH(int, format);
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    const PixelFormat pixels = format == 0 ? PixelFormat::kRgba : PixelFormat::kI420;
    const size_t w = static_cast<size_t>(from.width()), h = static_cast<size_t>(from.height());
    const size_t count = format == 0 ? 1 : 3;
    const size_t rowBytes[3] = {format == 0 ? w * 4 : w, (w + 1) / 2, (w + 1) / 2};
    const size_t rows[3] = {h, (h + 1) / 2, (h + 1) / 2};
    uint32_t seed = 777;
    auto noise = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<uint8_t>(seed >> 24);
    };
    std::vector<uint8_t> packed;
    for (size_t i = 0; i < count; ++i) {
      for (size_t b = 0; b < rowBytes[i] * rows[i]; ++b) packed.push_back(noise());
    }
    // Each row 40 bytes wider, each plane after a gap of 3 rows.
    std::vector<uint8_t> lying(packed.size() * 2 + 4096);
    for (uint8_t& b : lying) b = noise();
    PixelBuffer strided = Buffer(lying, w, h, pixels);
    size_t at = 0, packedAt = 0;
    for (size_t i = 0; i < count; ++i) {
      const size_t stride = rowBytes[i] + 40;
      strided.planes[i] = lying.data() + at;
      strided.strides[i] = stride;
      for (size_t r = 0; r < rows[i]; ++r) {
        std::memcpy(lying.data() + at + r * stride, packed.data() + packedAt + r * rowBytes[i], rowBytes[i]);
      }
      at += stride * (rows[i] + 3);
      packedAt += rowBytes[i] * rows[i];
    }
    QVERIFY(at <= lying.size());
    PictureMaker maker;
    for (PictureForm form : {PictureForm::kRaster, PictureForm::kRgba}) {
      for (bool smooth : {true, false}) {
        const QImage expected = maker.Make(Buffer(packed, w, h, pixels), to, smooth, form);
        const QImage made = maker.Make(strided, to, smooth, form);
        QVERIFY(!expected.isNull());
        QCOMPARE(made, expected);
      }
    }
    // Rows narrower than the picture's are refused.
    PixelBuffer narrow = strided;
    narrow.strides[count - 1] = rowBytes[count - 1] - 1;
    QVERIFY(maker.Make(narrow, to, true, PictureForm::kRaster).isNull());
  }

  void smoothFilteringBlendsWhereTheNearestPixelPicks() {
    std::vector<uint8_t> stripes(40 * 4 * 4);
    for (size_t i = 0; i < 40 * 4; ++i) {
      const uint8_t value = (i % 40) % 2 == 0 ? 0xFF : 0x00;
      stripes[i * 4] = stripes[i * 4 + 1] = stripes[i * 4 + 2] = value;
      stripes[i * 4 + 3] = 0xFF;
    }
    const PixelBuffer buffer = Buffer(stripes, 40, 4);
    PictureMaker maker;
    const QImage smooth = maker.Make(buffer, QSize(20, 4), true, PictureForm::kRaster);
    const QImage picked = maker.Make(buffer, QSize(20, 4), false, PictureForm::kRaster);
    for (int x = 1; x < 19; ++x) {
      const int blended = qRed(smooth.pixel(x, 2));
      QVERIFY2(blended > 60 && blended < 195, qPrintable(QString::number(blended)));
      const int one = qRed(picked.pixel(x, 2));
      QVERIFY(one == 0 || one == 255);
    }
  }

  void whatCannotBeMadeIsRefused() {
    const Frame frame = Quadrants(PixelFormat::kRgba, 8, 8);
    PictureMaker maker;
    PixelBuffer none = frame.buffer;
    none.buffer = nullptr;
    PixelBuffer empty = frame.buffer;
    empty.width = 0;
    PixelBuffer huge = frame.buffer;
    huge.height = 16385;
    QVERIFY(maker.Make(none, QSize(8, 8), true, PictureForm::kRaster).isNull());
    QVERIFY(maker.Make(empty, QSize(8, 8), true, PictureForm::kRaster).isNull());
    QVERIFY(maker.Make(huge, QSize(8, 8), true, PictureForm::kRaster).isNull());
    QVERIFY(maker.Make(frame.buffer, QSize(0, 8), true, PictureForm::kRaster).isNull());
    QVERIFY(maker.Make(frame.buffer, QSize(16385, 8), true, PictureForm::kRaster).isNull());
  }

  // A spare picture nobody else holds is written into again; one still held is left alone.
  void aSparePictureIsWrittenAgainUnlessItIsHeld() {
    const Frame frame = Quadrants(PixelFormat::kI420, 64, 36);
    PictureMaker maker;
    QImage first = maker.Make(frame.buffer, QSize(32, 18), true, PictureForm::kRaster);
    const uchar* memory = first.constBits();
    QImage second = maker.Make(frame.buffer, QSize(32, 18), true, PictureForm::kRaster, std::move(first));
    QCOMPARE(second.constBits(), memory);
    const QImage holder = second;
    const QImage third = maker.Make(frame.buffer, QSize(32, 18), true, PictureForm::kRaster, std::move(second));
    QVERIFY(third.constBits() != memory);
    QCOMPARE(holder.constBits(), memory);
  }
};

QTEST_GUILESS_MAIN(PictureTest)
#include "glint_picture_test.moc"
