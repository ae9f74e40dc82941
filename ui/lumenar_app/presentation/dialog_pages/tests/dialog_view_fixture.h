// The dialogs' view tests' window: a page in a window (offscreen for the tests, a real one
// for the pictures), registered as the navigator the dialogs open over, with the helpers that
// drive it by keys and clicks.
#pragma once

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <functional>

#include "dialogs_fixture.h"
#include "lumenar_app/qml_types.h"
#include "toast_overlay.h"

namespace dialogs_testing {

using lumenar::ItemData;
using ondrel_glint::Future;

class DialogViewsTest : public DialogsTest {
 protected:
  DialogViewsTest() {
    lumenar::registerAppQmlTypes();
    lumenar::addAppImportPaths(*view.engine());
    view.setSource(QUrl::fromLocalFile(QStringLiteral(DIALOG_TEST_PAGE)));
    view.show();
    view.requestActivate();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
    ToastOverlay::instance()->setNavigator(view.rootObject());
    ToastOverlay::instance()->setCenterArea(view.rootObject());
  }
  ~DialogViewsTest() override {
    ToastOverlay::instance()->deleteToastOverlay();
    ToastOverlay::instance()->setNavigator(nullptr);
    ToastOverlay::instance()->setCenterArea(nullptr);
    view.setSource(QUrl());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui_testing::Drain();
  }

  QQuickItem* Find(const QString& name) { return view.contentItem()->findChild<QQuickItem*>(name); }
  bool Shown(const QString& name) {
    QQuickItem* item = Find(name);
    return item != nullptr && item->isVisible();
  }
  // Frames and posted events until the condition holds (at most 3 s).
  bool Until(const std::function<bool()>& condition) {
    for (int i = 0; i < 300 && !condition(); ++i) {
      view.update();
      QTest::qWait(10);
      scheduler.advance(10);
    }
    return condition();
  }
  template <typename T>
  bool Settles(const Future<T>& future) {
    return Until([&] { return future.IsSettled(); });
  }
  void Key(Qt::Key key) { QTest::keyClick(&view, key); }
  void Type(const QString& text) {
    for (const QChar c : text) QTest::keyClick(&view, c.toLatin1());
  }
  void Click(const QString& name) {
    QQuickItem* item = Find(name);
    ASSERT_NE(item, nullptr) << name.toStdString();
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  }
  QString Note(const QString& field) {
    QQuickItem* item = Find(field);
    QQuickItem* note = item ? item->findChild<QQuickItem*>("noteLine") : nullptr;
    return note ? note->property("text").toString().trimmed() : QString("<no field>");
  }
  bool DialogOpen() { return Shown("dialogTitle"); }

  QQuickView view;
};


}  // namespace dialogs_testing
