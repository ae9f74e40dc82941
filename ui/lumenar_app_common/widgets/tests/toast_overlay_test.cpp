// The toast slot on a hand-driven clock: one notice at a time, fades, the 5 s close and closes
// that overlap.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <map>

#include "toast_overlay.h"

namespace {

// Time moves only in Advance and frames come only from DrawFrame, so the tests check the fade and
// the close delay to the millisecond without waiting.
class ManualScheduler : public ToastScheduler {
 public:
  int Start(int ms, std::function<void()> fn) override {
    // Counting starts at 1, which leaves 0 free as the overlay's mark for "no timer".
    const int id = ++lastId_;
    timers_[id] = {now_ + ms, std::move(fn)};
    return id;
  }
  void Cancel(int id) override { timers_.erase(id); }
  void AfterNextFrame(QQuickWindow*, std::function<void()> fn) override { frames_.push_back(std::move(fn)); }

  void Advance(int ms) {
    const qint64 end = now_ + ms;
    // Each pass searches again for the earliest due timer, because a callback may start or cancel
    // others. One that it starts also runs in this call if it falls due by `end`. Equal due times
    // run in id order, which is the order of starting.
    for (;;) {
      auto next = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.due <= end && (next == timers_.end() || it->second.due < next->second.due)) next = it;
      if (next == timers_.end()) break;
      // The clock stands at the due time while the callback runs, so a timer started there counts
      // from that moment and not from `end`.
      now_ = next->second.due;
      // The entry leaves the map before its callback runs, since the callback may itself change
      // `timers_`.
      auto fn = std::move(next->second.fn);
      timers_.erase(next);
      fn();
    }
    now_ = end;
  }
  void DrawFrame() {
    // Taken out first, so a frame asked for by a callback waits for the next DrawFrame.
    auto frames = std::move(frames_);
    frames_.clear();
    for (auto& fn : frames) fn();
  }
  size_t PendingTimers() const { return timers_.size(); }

 private:
  struct Timer {
    qint64 due;
    std::function<void()> fn;
  };
  qint64 now_ = 0;
  int lastId_ = 0;
  std::map<int, Timer> timers_;
  std::vector<std::function<void()>> frames_;
};

}  // namespace

class ToastOverlayTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(800, 600);
    context_ = new QQuickItem(window_->contentItem());
    context_->setSize(QSizeF(800, 600));
    component_ = std::make_unique<QQmlComponent>(&engine_);
    component_->setData("import QtQuick\nItem { objectName: \"toast\"; property string message; width: 100; height: 50 }",
                        QUrl());
    QVERIFY2(component_->isReady(), qPrintable(component_->errorString()));
    slot()->SetScheduler(&clock_);
  }

  void cleanup() {
    // The slot outlives each test. Its close timer must be cancelled while the clock that issued
    // the id is still set, so this comes before SetScheduler.
    slot()->deleteToastOverlay();
    slot()->SetScheduler(nullptr);
    slot()->setCenterArea(nullptr);
    component_.reset();
    window_.reset();
    // Drops fade timers and frame callbacks that a test left pending; the slot cancels only its
    // close timer.
    clock_ = ManualScheduler();
  }

  void ShowsFadesInAndClosesAfterFiveSeconds() {
    bool inserted = false;
    slot()->Show(context_, component_.get(), {{"message", "Program 3 not found."}}, [&] { inserted = true; });
    QVERIFY(inserted);
    QVERIFY(slot()->toast());
    QCOMPARE(slot()->toast()->property("message").toString(), QString("Program 3 not found."));
    QCOMPARE(slot()->opacity(), 0.0);
    clock_.DrawFrame();
    QCOMPARE(slot()->opacity(), 1.0);
    clock_.Advance(4999);
    QCOMPARE(slot()->opacity(), 1.0);
    clock_.Advance(1);
    QCOMPARE(slot()->opacity(), 0.0);
    QVERIFY(slot()->toast());  // still fading
    clock_.Advance(130);
    QVERIFY(!slot()->toast());
    QCOMPARE(ShownToasts(), 0);
    QCOMPARE(clock_.PendingTimers(), size_t(0));
  }

  void ANewToastClosesTheOldOneFirst() {
    slot()->Show(context_, component_.get(), {{"message", "first"}}, {});
    clock_.DrawFrame();
    clock_.Advance(1000);
    slot()->Show(context_, component_.get(), {{"message", "second"}}, {});
    QCOMPARE(slot()->opacity(), 0.0);
    QCOMPARE(slot()->toast()->property("message").toString(), QString("first"));
    clock_.Advance(130);
    QCOMPARE(slot()->toast()->property("message").toString(), QString("second"));
    QCOMPARE(ShownToasts(), 1);
    clock_.DrawFrame();
    QCOMPARE(slot()->opacity(), 1.0);
    // Five seconds from its own showing, not from the first one's.
    clock_.Advance(4999);
    QCOMPARE(slot()->opacity(), 1.0);
    // The second toast went in at 1130 ms, so it closes at 6130. The clock stands at 6129, and 131
    // ms more reach 6260, covering both the close and the fade it starts.
    clock_.Advance(1 + 130);
    QVERIFY(!slot()->toast());
  }

  void CloseWithNothingShownCompletesAtOnce() {
    bool done = false;
    slot()->Close([&] { done = true; });
    QVERIFY(done);
  }

  void ClosingCancelsTheTimerAndOverlappingClosesRemoveOnce() {
    slot()->Show(context_, component_.get(), {}, {});
    clock_.DrawFrame();
    int done = 0;
    slot()->Close([&] { ++done; });
    clock_.Advance(60);
    slot()->Close([&] { ++done; });  // during the fade: fades the same toast and waits too
    // The closes began at 0 and 60 ms, so their waits end at 130 and 190. This step reaches 130,
    // where only the first has finished.
    clock_.Advance(70);
    QCOMPARE(done, 1);
    QVERIFY(!slot()->toast());
    QCOMPARE(ShownToasts(), 0);
    clock_.Advance(60);
    QCOMPARE(done, 2);
    QCOMPARE(clock_.PendingTimers(), size_t(0));  // no 5 s timer left behind
  }

  void AToastReplacedBeforeItIsDrawnLeavesNothingBehind() {
    slot()->Show(context_, component_.get(), {{"message", "a"}}, {});
    slot()->Show(context_, component_.get(), {{"message", "b"}}, {});
    slot()->Show(context_, component_.get(), {{"message", "c"}}, {});
    clock_.DrawFrame();  // a's first frame: it is closing and must not come back
    QCOMPARE(slot()->opacity(), 0.0);
    // Both waits on a end here. The one for b runs first and inserts b; the one for c then finds b
    // in the slot and starts another fade, so c goes in only after the next 130 ms.
    clock_.Advance(130);
    clock_.DrawFrame();
    clock_.Advance(130);
    clock_.DrawFrame();
    QCOMPARE(ShownToasts(), 1);
    QCOMPARE(slot()->toast()->property("message").toString(), QString("c"));
    QCOMPARE(slot()->opacity(), 1.0);
  }

  void AToastRemovedByOtherMeansIsForgotten() {
    slot()->Show(context_, component_.get(), {}, {});
    // The item still exists, owned by its QObject parent, so the slot's pointer is not null. Close
    // has to notice the missing visual parent.
    slot()->toast()->setParentItem(nullptr);
    bool done = false;
    slot()->Close([&] { done = true; });
    QVERIFY(done);
    QVERIFY(!slot()->toast());
  }

  void CentresOverTheCenterArea() {
    QCOMPARE(slot()->centerAreaWidth(context_), 800.0);
    auto* center = new QQuickItem(window_->contentItem());
    center->setSize(QSizeF(610, 400));
    slot()->setCenterArea(center);
    QCOMPARE(slot()->centerAreaWidth(context_), 610.0);
  }

 private:
  static ToastOverlay* slot() { return ToastOverlay::instance(); }

  // Counts toasts still in the visual tree. One that was taken out but awaits deletion is not
  // counted, so no event loop has to run first.
  int ShownToasts() {
    int count = 0;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      if (item->objectName() == "toast") ++count;
      for (QQuickItem* child : item->childItems()) walk(child);
    };
    QQuickItem* root = window_->contentItem();
    while (root->parentItem()) root = root->parentItem();
    walk(root);
    return count;
  }

  // Declared before the window and the component, so it is destroyed after them.
  QQmlEngine engine_;
  std::unique_ptr<QQuickWindow> window_;
  QQuickItem* context_ = nullptr;
  std::unique_ptr<QQmlComponent> component_;
  ManualScheduler clock_;
};

QTEST_MAIN(ToastOverlayTest)
#include "toast_overlay_test.moc"
