// Every control of the kit in a real window on a private X server: the page draws, and its picture
// is kept as kovi_ui_gallery*.png beside the test for a look.
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "glint_xvfb.h"
#include "kovi_ui_popups.h"
#include "toast_overlay.h"

class KoviUIGalleryTest : public QObject {
  Q_OBJECT

 private slots:
  void DrawsEveryControl() {
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral(KOVI_UI_QML_IMPORT));
    engine.load(QUrl::fromLocalFile(QStringLiteral(KOVI_UI_GALLERY)));
    QCOMPARE(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // An open menu, a tooltip and a toast, as the screens show them.
    QQuickItem* menuButton = window->property("menuButton").value<QQuickItem*>();
    QMetaObject::invokeMethod(menuButton, "showButtonMenu");
    QQuickItem* tooltip = window->property("tooltip").value<QQuickItem*>();
    QMetaObject::invokeMethod(tooltip, "toggle");
    ToastOverlay::instance()->setCenterArea(window->property("centerArea").value<QQuickItem*>());
    auto* toast = window->property("toast").value<QQmlComponent*>();
    ToastOverlay::instance()->Show(window->contentItem(), toast,
                                   {{"message", "Program 7 not found.  Playing default program."}}, {});
    QTRY_COMPARE_WITH_TIMEOUT(ToastOverlay::instance()->opacity(), 1.0, 5000);
    QTest::qWait(400);  // the menu's 200 ms opening and the toast's fade have run

    const QImage page = window->grabWindow();
    QVERIFY(!page.isNull());
    QVERIFY(page.save(QStringLiteral("kovi_ui_gallery.png")));
    QCOMPARE(page.pixelColor(page.width() - 2, page.height() / 2).rgb(), QColor(0xFF1E1F21).rgb());

    // The confirmation alert over the page (and the open menu).
    KOVIUIAlerts alerts;
    QVERIFY(alerts.showYesNoAlert(menuButton, "Delete All Saved Streams?",
                                  "All saved streams are removed. This cannot be undone.", "DELETE ALL"));
    QTest::qWait(400);
    const QImage alert = window->grabWindow();
    QVERIFY(alert.save(QStringLiteral("kovi_ui_gallery_alert.png")));
  }
};

int main(int argc, char** argv) {
  glint_testing::Xvfb xvfb("1400x1000x24");
  if (!xvfb.Running()) return 1;
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  KoviUIGalleryTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "kovi_ui_gallery_test.moc"
