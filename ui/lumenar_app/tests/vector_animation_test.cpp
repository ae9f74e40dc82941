// The vector animations of the faces and the cover, offscreen: a loader keeps turning after it
// was stopped and runs again, after its file changed and beside another animation that started
// first; stopped, it stands still.
#include <QElapsedTimer>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

#include "lumenar_app/qml_types.h"

namespace {

constexpr char kScene[] = R"(
import QtQuick
import Lumenar.App

Rectangle {
    width: 360
    height: 200
    color: "black"
    property alias firstRunning: first.running
    property alias firstPath: first.path
    property alias secondShown: second.visible
    VectorAnimation {
        id: first
        x: 0
        width: 160
        height: 160
        path: "assets/animations/tactical-square-loader.json"
    }
    VectorAnimation {
        id: second
        x: 180
        width: 160
        height: 160
        visible: false
        path: "assets/animations/tactical-square-loader-srt.json"
    }
}
)";

class VectorAnimationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lumenar::registerAppQmlTypes();
    lumenar::addAppImportPaths(*view.engine());
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("scene.qml");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(kScene);
    out.close();
    view.setSource(QUrl::fromLocalFile(file));
    ASSERT_EQ(view.status(), QQuickView::Ready) << "the scene did not load";
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }

  QImage Shown(int left) { return view.grabWindow().copy(left, 0, 160, 160); }

  // Whether the animation at `left` turns: a grab, a second later, differs from one taken
  // after it has had the time to stall (it stalls within two of its ten frames a second).
  bool Turns(int left) {
    QTest::qWait(600);
    const QImage settled = Shown(left);
    QElapsedTimer since;
    since.start();
    while (since.elapsed() < 3000) {
      QTest::qWait(50);
      if (Shown(left) != settled) {
        std::printf("turned %lld ms after the settled grab\n", static_cast<long long>(since.elapsed()));
        return true;
      }
    }
    return false;
  }

  // The square's stroke, on the black of the scene.
  static int StrokePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.value() > 100) ++count;
      }
    }
    return count;
  }

  QTemporaryDir dir;
  QQuickView view;
};

TEST_F(VectorAnimationTest, KeepsTurningAfterAStopAFileChangeAndBesideAnother) {
  QObject* root = view.rootObject();
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(Turns(0)) << "the loader never turned";

  // Stopped, it stands still and shows its square.
  root->setProperty("firstRunning", false);
  QTest::qWait(300);
  const QImage stopped = Shown(0);
  QTest::qWait(400);
  EXPECT_EQ(Shown(0), stopped) << "the loader turned while stopped";
  EXPECT_GT(StrokePixels(stopped), 200) << "the stopped loader shows no square";

  for (int round = 0; round < 3; ++round) {
    root->setProperty("firstRunning", true);
    EXPECT_TRUE(Turns(0)) << "the loader stood still after run " << round + 1;
    root->setProperty("firstRunning", false);
    QTest::qWait(250);
  }
  root->setProperty("firstRunning", true);

  // A new file while it runs, as when the scheme of the stream becomes known.
  root->setProperty("firstPath", "assets/animations/tactical-square-loader-udp.json");
  EXPECT_TRUE(Turns(0)) << "the loader stood still after its file changed";

  // Another animation made while this one runs (the renderer is busy already).
  for (int round = 0; round < 3; ++round) {
    root->setProperty("secondShown", true);
    EXPECT_TRUE(Turns(180)) << "the second loader stood still, round " << round + 1;
    EXPECT_TRUE(Turns(0)) << "the first loader stood still beside the second, round " << round + 1;
    root->setProperty("secondShown", false);
    QTest::qWait(100);
  }
}

}  // namespace
