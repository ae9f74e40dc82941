// The dialogs' view tests' window: a page in a window (offscreen for the tests, a real one
// for the pictures), registered as the navigator the dialogs open over, with the helpers that
// drive it by keys and clicks.
#pragma once

#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QTest>

#include <functional>
#include <memory>

#include "dialogs_fixture.h"
#include "lumenar_app/presentation/dialog_pages/import_dialog.h"
#include "lumenar_app/qml_types.h"
#include "toast_overlay.h"

namespace dialogs_testing {

using lumenar::ItemData;
using ondrel_glint::Future;

class DialogViewsTest : public DialogsTest {
 protected:
  DialogViewsTest() {
    standIn_.setParentItem(&standInRow_);
    standIn_.setVisible(false);
    standIn_.setEnabled(false);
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

  // An item the test goes on with. When there is none, the test fails with its name (once)
  // and goes on with a stand-in, hidden, disabled and without properties, instead of crashing.
  QQuickItem* Find(const QString& name) {
    QQuickItem* item = Lookup(name);
    return item != nullptr ? item : Missing(name);
  }
  // The text input of the named field.
  QQuickItem* Input(const QString& field) {
    QQuickItem* item = Lookup(field);
    QQuickItem* input = item != nullptr ? item->findChild<QQuickItem*>(QStringLiteral("input")) : nullptr;
    return input != nullptr ? input : Missing(field + QStringLiteral(" (its input)"));
  }
  // The item, or null: for what may rightly be absent.
  QQuickItem* Lookup(const QString& name) { return FindIn(view.contentItem(), name); }
  // Through the visual tree too: a view's delegates are not QObject children of anything.
  static QQuickItem* FindIn(QQuickItem* item, const QString& name) {
    if (item == nullptr) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = FindIn(child, name)) return found;
    }
    return item->findChild<QQuickItem*>(name);
  }
  bool Shown(const QString& name) {
    QQuickItem* item = Lookup(name);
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
  // The import dialog open over a file of this text, its Import button ready; null, the test
  // failed, when it is not.
  std::shared_ptr<lumenar::ImportDialog> OpenImport(const QString& path, const QByteArray& text, Future<void>* closed) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
      ADD_FAILURE() << "cannot write " << path.toStdString();
      return nullptr;
    }
    file.close();
    auto dialog = std::make_shared<lumenar::ImportDialog>(lumenar::ImportOptions::MergeStreams);
    *closed = dialog->ShowImportDialog(nullptr, false);
    if (!Until([&] { return dialog->isBuilt(); })) return nullptr;
    dialog->setFile(path);
    if (!Until([&] { return Find("importButton")->isEnabled(); })) return nullptr;
    return dialog;
  }
  void Key(Qt::Key key) { QTest::keyClick(&view, key); }
  void Type(const QString& text) {
    for (const QChar c : text) QTest::keyClick(&view, c.toLatin1());
  }
  void Click(const QString& name) {
    QQuickItem* item = Lookup(name);
    ASSERT_NE(item, nullptr) << name.toStdString();
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  }
  QString Note(const QString& field) {
    QQuickItem* item = Lookup(field);
    QQuickItem* note = item ? item->findChild<QQuickItem*>("noteLine") : nullptr;
    return note ? note->property("text").toString().trimmed() : QString("<no field>");
  }
  bool DialogOpen() { return Shown("dialogTitle"); }

  QQuickView view;

 private:
  QQuickItem* Missing(const QString& name) {
    if (!missing_.contains(name)) {
      missing_.insert(name);
      ADD_FAILURE() << "no item named " << name.toStdString();
    }
    return &standIn_;
  }

  QSet<QString> missing_;
  // The stand-in sits in a row of its own, so that a look at its siblings finds none.
  QQuickItem standInRow_;
  QQuickItem standIn_;
};


}  // namespace dialogs_testing
