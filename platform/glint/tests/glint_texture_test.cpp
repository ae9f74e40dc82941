// A producer thread feeds a 1920x1080 pixel-buffer texture at 60 Hz into a real window on a
// private X server; the window's pixels, grabbed from the server, show the frames. Run once
// on the software scene graph and once on OpenGL (Mesa's llvmpipe).
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRectangleNode>
#include <QSGRendererInterface>
#include <QScreen>
#include <QtTest>

#include <cmath>
#include <cstdlib>
#include <list>
#include <memory>
#include <vector>

#include "glint/glint_texture_item.h"
#include "glint/glint_texture_registrar.h"
#include "glint_frame_producer.h"
#include "glint_xvfb.h"

using glint_testing::FrameProducer;
using glint_testing::QuadrantColour;
using glint_testing::Rgba;

namespace {

constexpr int kWaitMs = 10000;
constexpr size_t kFrameWidth = 1920;
constexpr size_t kFrameHeight = 1080;

// Unregisters a texture when the test ends, however it ends: a failed check returns early, and
// the picture thread must not go on copying from a producer the test has destroyed. Made after
// what the texture's copy function uses; a second unregistration is refused and harmless.
class RegisteredUntilEnd {
 public:
  explicit RegisteredUntilEnd(int64_t id) : id_(id) {}
  ~RegisteredUntilEnd() { glint::TextureRegistrar::GetInstance()->UnregisterTexture(id_); }
  RegisteredUntilEnd(const RegisteredUntilEnd&) = delete;
  RegisteredUntilEnd& operator=(const RegisteredUntilEnd&) = delete;

 private:
  int64_t id_;
};

// What the window shows now, from the screen.
QImage Grab(QQuickWindow& window) { return window.screen()->grabWindow(window.winId()).toImage(); }

Rgba PixelAt(const QImage& image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return {static_cast<uint8_t>(qRed(p)), static_cast<uint8_t>(qGreen(p)), static_cast<uint8_t>(qBlue(p)), 0xFF};
}

// True when the grab shows frame n in its four quadrants.
bool ShowsFrame(const QImage& grab, uint32_t n) {
  const int w = grab.width();
  const int h = grab.height();
  const int xs[] = {w / 4, 3 * w / 4};
  const int ys[] = {h / 4, 3 * h / 4};
  for (int q = 0; q < 4; ++q) {
    if (!(PixelAt(grab, xs[q % 2], ys[q / 2]) == QuadrantColour(n, q))) return false;
  }
  return true;
}

bool Near(const Rgba& a, const Rgba& b, int off = 4) {
  return std::abs(a.r - b.r) <= off && std::abs(a.g - b.g) <= off && std::abs(a.b - b.b) <= off;
}

// A registered 4:2:0 texture (BT.601 limited range, packed planes) that shows frame n's four
// quadrants. Every frame handed over stays alive with the texture, so a repaint of a frame
// already replaced reads valid pixels, as a real producer's do until their release.
class QuadrantsTexture {
 public:
  QuadrantsTexture(size_t width, size_t height)
      : width_(width), height_(height), texture_([this](size_t, size_t) { return &buffer_; }) {
    buffer_.width = width;
    buffer_.height = height;
    buffer_.format = glint::PixelFormat::kI420;
    id_ = glint::TextureRegistrar::GetInstance()->RegisterTexture(&texture_);
  }
  ~QuadrantsTexture() { glint::TextureRegistrar::GetInstance()->UnregisterTexture(id_); }
  QuadrantsTexture(const QuadrantsTexture&) = delete;
  QuadrantsTexture& operator=(const QuadrantsTexture&) = delete;

  int64_t Id() const { return id_; }

  // Hands frame n over; false when the registrar refuses the mark.
  bool Show(uint32_t n) {
    std::vector<uint8_t>& planes = frames_.emplace_back(width_ * height_ * 3 / 2);
    auto yuv = [](const Rgba& c, int which) {
      const double values[3] = {16 + 0.257 * c.r + 0.504 * c.g + 0.098 * c.b,
                                128 - 0.148 * c.r - 0.291 * c.g + 0.439 * c.b,
                                128 + 0.439 * c.r - 0.368 * c.g - 0.071 * c.b};
      return static_cast<uint8_t>(std::lround(values[which]));
    };
    for (size_t y = 0; y < height_; ++y) {
      for (size_t x = 0; x < width_; ++x) {
        const Rgba c = QuadrantColour(n, (x < width_ / 2 ? 0 : 1) + (y < height_ / 2 ? 0 : 2));
        planes[y * width_ + x] = yuv(c, 0);
        planes[width_ * height_ + (y / 2) * (width_ / 2) + x / 2] = yuv(c, 1);
        planes[width_ * height_ * 5 / 4 + (y / 2) * (width_ / 2) + x / 2] = yuv(c, 2);
      }
    }
    buffer_.buffer = planes.data();
    return glint::TextureRegistrar::GetInstance()->MarkTextureFrameAvailable(id_);
  }

 private:
  const size_t width_;
  const size_t height_;
  std::list<std::vector<uint8_t>> frames_;
  glint::PixelBuffer buffer_;
  const glint::PixelBufferTexture texture_;
  int64_t id_ = -1;
};

// A rectangle of one colour, opaque or not, over whatever lies below it.
class Patch : public QQuickItem {
 public:
  Patch(QQuickItem* parent, const QRectF& place, QColor colour) : QQuickItem(parent), colour_(colour) {
    setFlag(ItemHasContents, true);
    setPosition(place.topLeft());
    setSize(place.size());
  }
  void SetColour(QColor colour) {
    colour_ = colour;
    update();
  }

 protected:
  QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) override {
    auto* node = static_cast<QSGRectangleNode*>(oldNode);
    if (node == nullptr) node = window()->createRectangleNode();
    node->setRect(boundingRect());
    node->setColor(colour_);
    return node;
  }

 private:
  QColor colour_;
};

// `over` drawn with alpha 0x80 over `under`.
Rgba HalfOver(const Rgba& over, const Rgba& under) {
  auto mix = [](int a, int b) { return static_cast<uint8_t>((a * 128 + b * 127 + 127) / 255); };
  return {mix(over.r, under.r), mix(over.g, under.g), mix(over.b, under.b), 0xFF};
}

}  // namespace

class GlintTextureTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY2(QGuiApplication::platformName() == "xcb", qPrintable(QGuiApplication::platformName()));
    qInfo("scene graph backend: %s", qPrintable(qEnvironmentVariable("QT_QUICK_BACKEND", "default (OpenGL)")));
  }

  // Every frame handed over is taken once; the runtime keeps the one it shows and releases
  // it when the next one replaces it, or at the unregistration.
  void producerFramesReachTheScreenTakenOnceAndReleasedWhenReplaced() {
    glint::TextureRegistrar* registrar = glint::TextureRegistrar::GetInstance();
    FrameProducer producer(kFrameWidth, kFrameHeight);
    const int64_t id = registrar->RegisterTexture(producer.Texture());
    const RegisteredUntilEnd registered(id);
    QVERIFY(id > 0);
    producer.SetTextureId(id);

    QQuickWindow window;
    window.setColor(Qt::black);
    window.resize(640, 360);
    glint::TextureItem item(window.contentItem());
    item.setSize(QSizeF(640, 360));
    item.setSmooth(true);
    item.setTextureId(id);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    producer.Start(60);
    QTRY_VERIFY_WITH_TIMEOUT(producer.Copies() >= 30, kWaitMs);
    producer.Stop();
    QTRY_COMPARE_WITH_TIMEOUT(producer.Copies(), producer.HandedOver(), kWaitMs);
    // The frame replaced is released just after the copy, on the thread that took the new one.
    QTRY_COMPARE_WITH_TIMEOUT(producer.Held(), size_t{1}, kWaitMs);
    QCOMPARE(producer.Releases(), producer.Copies() - 1);
    const int64_t last = producer.LastTaken();
    QImage grab;
    QTRY_VERIFY_WITH_TIMEOUT(
        (grab = Grab(window), ShowsFrame(grab, static_cast<uint32_t>(last))),
        kWaitMs);
    QCOMPARE(producer.Faults(), uint64_t{0});
    qInfo("frames produced %llu, taken %llu", static_cast<unsigned long long>(producer.Produced()),
          static_cast<unsigned long long>(producer.Copies()));
    // A frame wakes one thread of the runtime: on the software scene graph, which paints the
    // frame itself, the main thread takes it; on OpenGL the picture thread takes it and makes
    // the item's picture (the main thread only until the item has a node).
    if (window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
      QCOMPARE(producer.CopiesOnMakersThread(), producer.Copies());
    } else {
      QVERIFY(producer.CopiesOnMakersThread() < producer.Copies() / 2);
    }

    // Once the unregistration has completed, the frame kept is released and no copy or release
    // runs, however the producer goes on marking.
    producer.Start(60);
    QTRY_VERIFY_WITH_TIMEOUT(producer.Copies() >= 40, kWaitMs);
    bool completed = false;
    registrar->UnregisterTexture(id, [&] { completed = true; });
    QTRY_VERIFY_WITH_TIMEOUT(completed, kWaitMs);
    QCOMPARE(producer.Held(), size_t{0});
    const uint64_t copies = producer.Copies();
    const uint64_t releases = producer.Releases();
    QCOMPARE(releases, copies);
    const uint64_t produced = producer.Produced();
    QTRY_VERIFY_WITH_TIMEOUT(producer.Produced() >= produced + 10, kWaitMs);
    window.contentItem()->update();
    QTest::qWait(50);
    producer.Stop();
    QCOMPARE(producer.Copies(), copies);
    QCOMPARE(producer.Releases(), releases);
    QCOMPARE(producer.Faults(), uint64_t{0});
    QVERIFY(!registrar->MarkTextureFrameAvailable(id));
  }

  void itemsSharingATextureShareOneCopy() {
    glint::TextureRegistrar* registrar = glint::TextureRegistrar::GetInstance();
    FrameProducer producer(64, 64);
    const int64_t id = registrar->RegisterTexture(producer.Texture());
    const RegisteredUntilEnd registered(id);
    producer.SetTextureId(id);
    QQuickWindow window;
    window.resize(200, 100);
    glint::TextureItem left(window.contentItem());
    glint::TextureItem right(window.contentItem());
    left.setSize(QSizeF(100, 100));
    right.setPosition(QPointF(100, 0));
    right.setSize(QSizeF(100, 100));
    left.setTextureId(id);
    right.setTextureId(id);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    producer.Start(30);
    QTRY_VERIFY_WITH_TIMEOUT(producer.Copies() >= 5, kWaitMs);
    producer.Stop();
    QTRY_COMPARE_WITH_TIMEOUT(producer.Copies(), producer.HandedOver(), kWaitMs);
    const uint32_t last = static_cast<uint32_t>(producer.LastTaken());
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          const QImage grab = Grab(window);
          return ShowsFrame(grab.copy(0, 0, 100, 100), last) && ShowsFrame(grab.copy(100, 0, 100, 100), last);
        }(),
        kWaitMs);
    registrar->UnregisterTexture(id);
  }

  // New frames go onto the node the item already has: moved into another window, and with the
  // first window and its scene graph gone, the item goes on showing every new frame there.
  void anItemMovedToAnotherWindowShowsNewFramesThere() {
    glint::TextureRegistrar* registrar = glint::TextureRegistrar::GetInstance();
    FrameProducer producer(64, 64);
    const int64_t id = registrar->RegisterTexture(producer.Texture());
    const RegisteredUntilEnd registered(id);
    producer.SetTextureId(id);
    auto first = std::make_unique<QQuickWindow>();
    first->resize(100, 100);
    QQuickWindow second;
    second.setGeometry(200, 0, 100, 100);  // beside the first, so neither grab sees the other
    glint::TextureItem item;  // put in the scene after it was made, as QML does
    item.setParentItem(first->contentItem());
    item.setSize(QSizeF(100, 100));
    item.setTextureId(id);
    first->show();
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(first.get()));
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    auto showsLatest = [&](QQuickWindow& window) {
      producer.Start(30);
      const uint64_t copies = producer.Copies();
      if (!QTest::qWaitFor([&] { return producer.Copies() >= copies + 5; }, kWaitMs)) return false;
      producer.Stop();
      if (!QTest::qWaitFor([&] { return producer.Copies() == producer.HandedOver(); }, kWaitMs)) return false;
      const uint32_t last = static_cast<uint32_t>(producer.LastTaken());
      return QTest::qWaitFor(
          [&] { return ShowsFrame(Grab(window), last); }, kWaitMs);
    };
    QVERIFY(showsLatest(*first));
    item.setParentItem(second.contentItem());
    QVERIFY(showsLatest(second));
    first.reset();
    QVERIFY(showsLatest(second));
    QCOMPARE(producer.Faults(), uint64_t{0});
    registrar->UnregisterTexture(id);
  }

  // One-pixel stripes: an item smaller than the picture shows them smoothed to grey, and an
  // item as large as the picture every stripe, from the one copy. Grown to the picture's size
  // without a new frame, the smaller one shows every stripe too, made from the frame kept.
  void aSmallerItemShowsTheStripesSmoothedAndALargerOneEveryStripe() {
    constexpr size_t kWidth = 400;
    constexpr size_t kHeight = 200;
    std::vector<uint8_t> stripes(kWidth * kHeight * 4);
    for (size_t i = 0; i < kWidth * kHeight; ++i) {
      const uint8_t value = (i % kWidth) % 2 == 0 ? 0xFF : 0x00;
      stripes[i * 4] = stripes[i * 4 + 1] = stripes[i * 4 + 2] = value;
      stripes[i * 4 + 3] = 0xFF;
    }
    int copies = 0;
    glint::PixelBuffer buffer;
    buffer.buffer = stripes.data();
    buffer.width = kWidth;
    buffer.height = kHeight;
    const glint::PixelBufferTexture texture([&](size_t, size_t) {
      ++copies;
      return &buffer;
    });
    glint::TextureRegistrar* registrar = glint::TextureRegistrar::GetInstance();
    const int64_t id = registrar->RegisterTexture(&texture);
    const RegisteredUntilEnd registered(id);
    QQuickWindow window;
    window.setColor(Qt::red);
    window.resize(600, 200);
    glint::TextureItem small(window.contentItem());
    glint::TextureItem large(window.contentItem());
    small.setSize(QSizeF(200, 100));
    large.setPosition(QPointF(200, 0));
    large.setSize(QSizeF(kWidth, kHeight));
    small.setSmooth(true);
    large.setSmooth(true);
    small.setTextureId(id);
    large.setTextureId(id);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(registrar->MarkTextureFrameAvailable(id));
    auto grey = [](const Rgba& p) { return p.r == p.g && p.g == p.b && p.r > 100 && p.r < 155; };
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          const QImage grab = Grab(window);
          for (int x = 10; x < 30; ++x) {
            const Rgba stripe = PixelAt(grab, 200 + x, 100);
            if (!(stripe == (x % 2 == 0 ? Rgba{0xFF, 0xFF, 0xFF, 0xFF} : Rgba{0, 0, 0, 0xFF}))) return false;
            if (!grey(PixelAt(grab, x, 50))) return false;
          }
          return true;
        }(),
        kWaitMs);
    QCOMPARE(copies, 1);
    window.resize(800, 200);
    large.setPosition(QPointF(400, 0));
    small.setSize(QSizeF(kWidth, kHeight));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          const QImage grab = Grab(window);
          for (int x = 10; x < 30; ++x) {
            if (!(PixelAt(grab, x, 100) == (x % 2 == 0 ? Rgba{0xFF, 0xFF, 0xFF, 0xFF} : Rgba{0, 0, 0, 0xFF}))) return false;
          }
          return true;
        }(),
        kWaitMs);
    QCOMPARE(copies, 1);
    registrar->UnregisterTexture(id);
  }

  // A YUV frame of four quadrants: shown in their colours at its own size and reduced.
  void aYuvFrameIsShownInItsColours() {
    QuadrantsTexture texture(64, 36);
    QQuickWindow window;
    window.resize(96, 36);
    glint::TextureItem whole(window.contentItem());
    glint::TextureItem reduced(window.contentItem());
    whole.setSize(QSizeF(64, 36));
    reduced.setPosition(QPointF(64, 0));
    reduced.setSize(QSizeF(32, 18));
    whole.setSmooth(true);
    reduced.setSmooth(true);
    whole.setTextureId(texture.Id());
    reduced.setTextureId(texture.Id());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(texture.Show(20));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          const QImage grab = Grab(window);
          for (int q = 0; q < 4; ++q) {
            const Rgba c = QuadrantColour(20, q);
            if (!Near(PixelAt(grab, q % 2 == 0 ? 8 : 56, q < 2 ? 4 : 31), c)) return false;
            if (!Near(PixelAt(grab, q % 2 == 0 ? 66 : 93, q < 2 ? 2 : 15), c)) return false;
          }
          return true;
        }(),
        kWaitMs);
  }

  // Translucent parts over a YUV picture, one that stays as it is and one that changes, then an
  // opaque one too. A repaint of the changing part alone leaves the others and the rest of the
  // picture as they were; a new frame shows through the translucent parts and around the
  // opaque one.
  void whatLiesOverThePictureStaysWhenItOrTheFrameChanges() {
    QuadrantsTexture texture(64, 36);
    QQuickWindow window;
    window.setColor(Qt::black);
    window.resize(200, 100);
    glint::TextureItem item(window.contentItem());
    item.setSize(QSizeF(200, 100));
    item.setTextureId(texture.Id());
    const Rgba white{0xFF, 0xFF, 0xFF, 0xFF};
    Patch still(window.contentItem(), QRectF(10, 10, 20, 20), QColor(0xFF, 0xFF, 0xFF, 0x80));
    Patch changing(window.contentItem(), QRectF(120, 60, 60, 30), QColor(0xFF, 0, 0, 0x80));
    std::unique_ptr<Patch> opaque;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Away from the quadrants' edges and the parts: one place in each quadrant.
    const QPoint places[] = {{45, 35}, {150, 25}, {40, 75}, {190, 60}};
    auto shows = [&](uint32_t frame, const Rgba& changingColour) {
      const QImage grab = Grab(window);
      for (int q = 0; q < 4; ++q) {
        if (!Near(PixelAt(grab, places[q].x(), places[q].y()), QuadrantColour(frame, q))) return false;
      }
      if (opaque && !(PixelAt(grab, 75, 75) == Rgba{0, 0xFF, 0, 0xFF})) return false;
      return Near(PixelAt(grab, 20, 20), HalfOver(white, QuadrantColour(frame, 0)), 6) &&
             Near(PixelAt(grab, 150, 75), HalfOver(changingColour, QuadrantColour(frame, 3)), 6);
    };
    QVERIFY(texture.Show(20));
    QTRY_VERIFY_WITH_TIMEOUT(shows(20, {0xFF, 0, 0, 0xFF}), kWaitMs);
    changing.SetColour(QColor(0, 0, 0xFF, 0x80));
    QTRY_VERIFY_WITH_TIMEOUT(shows(20, {0, 0, 0xFF, 0xFF}), kWaitMs);
    QVERIFY(texture.Show(21));
    QTRY_VERIFY_WITH_TIMEOUT(shows(21, {0, 0, 0xFF, 0xFF}), kWaitMs);
    opaque = std::make_unique<Patch>(window.contentItem(), QRectF(60, 60, 30, 30), Qt::green);
    QVERIFY(texture.Show(22));
    QTRY_VERIFY_WITH_TIMEOUT(shows(22, {0, 0, 0xFF, 0xFF}), kWaitMs);
  }

  // A YUV picture at half opacity over black, and one turned half a turn: shown as the scene
  // graph means them.
  void aTranslucentOrTurnedItemShowsItsFrameSo() {
    QuadrantsTexture texture(64, 36);
    QQuickWindow window;
    window.setColor(Qt::black);
    window.resize(256, 72);
    glint::TextureItem translucent(window.contentItem());
    glint::TextureItem turned(window.contentItem());
    translucent.setSize(QSizeF(128, 72));
    translucent.setOpacity(0.5);
    turned.setPosition(QPointF(128, 0));
    turned.setSize(QSizeF(128, 72));
    turned.setRotation(180);
    translucent.setTextureId(texture.Id());
    turned.setTextureId(texture.Id());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(texture.Show(20));
    auto half = [](const Rgba& c) {
      return Rgba{static_cast<uint8_t>(c.r / 2), static_cast<uint8_t>(c.g / 2), static_cast<uint8_t>(c.b / 2), 0xFF};
    };
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          const QImage grab = Grab(window);
          for (int q = 0; q < 4; ++q) {
            const int x = q % 2 == 0 ? 32 : 96;
            const int y = q < 2 ? 18 : 54;
            if (!Near(PixelAt(grab, x, y), half(QuadrantColour(20, q)), 5)) return false;
            if (!Near(PixelAt(grab, 128 + 127 - x, 71 - y), QuadrantColour(20, q))) return false;
          }
          return true;
        }(),
        kWaitMs);
  }

  void unknownIdsAndAMissingCopyFunctionAreRefused() {
    glint::TextureRegistrar* registrar = glint::TextureRegistrar::GetInstance();
    QCOMPARE(registrar->RegisterTexture(nullptr), int64_t{-1});
    const glint::PixelBufferTexture empty(nullptr);
    QCOMPARE(registrar->RegisterTexture(&empty), int64_t{-1});
    QVERIFY(!registrar->MarkTextureFrameAvailable(987654));
    bool done = false;
    QVERIFY(!registrar->UnregisterTexture(987654, [&] { done = true; }));
    QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
  }
};

int main(int argc, char** argv) {
  glint_testing::Xvfb xvfb;
  if (!xvfb.Running()) return 1;
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  GlintTextureTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "glint_texture_test.moc"
