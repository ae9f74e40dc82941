// The application's settings file and the pictures made of views.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>
#include <QTemporaryDir>
#include <QtMessageHandler>

#include "lumenar_app_common/utils/app_localizations.h"
#include "lumenar_app_common/utils/app_settings.h"
#include "lumenar_app_common/utils/util.h"
#include "testing/manual_scheduler.h"
#include "testing/ui_test_support.h"
#include "testing/qt_log_capture.h"

using namespace lumenar;

namespace {

class RedItem : public QQuickPaintedItem {
 public:
  using QQuickPaintedItem::QQuickPaintedItem;
  void paint(QPainter* painter) override { painter->fillRect(boundingRect(), Qt::red); }
};

}  // namespace

TEST(AppSettings, MalformedBytesFallBackToTheDefaultWithoutShowingTheValue) {
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.ini");
  {
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue("a/good", QString(QByteArray(16, 'k').toBase64()));
    settings.setValue("a/short", QString(QByteArray(15, 'k').toBase64()));
    settings.setValue("a/bad", "not*base64secretvalue");
    settings.setValue("a/name", "x@example.org");
  }
  AppSettings settings(path);
  const QByteArray fallback(16, 'd');
  ui_testing::QtLogCapture capture;
  EXPECT_EQ(settings.bytes("a/good", fallback, 16), QByteArray(16, 'k'));
  EXPECT_EQ(settings.bytes("a/short", fallback, 16), fallback);
  EXPECT_EQ(settings.bytes("a/bad", fallback, 16), fallback);
  EXPECT_EQ(settings.bytes("a/missing", fallback, 16), fallback);
  capture.Stop();
  const QStringList logged = capture.lines();
  EXPECT_EQ(logged.size(), 2);
  for (const QString& line : logged) EXPECT_FALSE(line.contains("secretvalue")) << line.toStdString();
  EXPECT_EQ(settings.text("a/name", ""), "x@example.org");
  EXPECT_EQ(settings.text("a/none", "dflt"), "dflt");
}

TEST(AppLocalizations, EnglishOnly) {
  AppLocalizations texts;
  EXPECT_EQ(texts.playStream(), "PLAY STREAM");
  EXPECT_EQ(texts.resetStatistics(), "RESET STATISTICS");
  EXPECT_NO_THROW(AppLocalizations(QLocale("en_GB")));
  try {
    AppLocalizations german(QLocale("de_DE"));
    FAIL();
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("de_DE"), std::string::npos);
  }
}

TEST(CreateImageFromWidget, PngOfTheViewAtTheImageSize) {
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QQuickWindow window;
  window.resize(200, 100);
  RedItem item(window.contentItem());
  item.setSize(QSizeF(200, 100));
  window.show();
  ASSERT_TRUE(ui_testing::WaitUntil([&] { return window.isExposed(); }));
  ui_testing::ManualScheduler scheduler;
  auto png = createImageFromWidget(&item, scheduler, 20, QSizeF(200, 100), QSize(400, 200));
  scheduler.advance(19);
  EXPECT_FALSE(png.IsSettled());
  scheduler.advance(1);
  ASSERT_TRUE(ui_testing::WaitUntil([&] { return png.IsSettled(); }));
  ASSERT_TRUE(png.Get().has_value());
  QImage image = QImage::fromData(*png.Get(), "PNG");
  EXPECT_EQ(image.size(), QSize(400, 200));
  EXPECT_EQ(QColor(image.pixel(10, 10)), QColor(Qt::red));

  auto none = createImageFromWidget(nullptr, scheduler, 0, QSizeF(1, 1), QSize(1, 1));
  scheduler.advance(0);
  EXPECT_FALSE(none.Get().has_value());
}
