// What the tests of the metadata and statistics views share: the shell's services over the
// fake plugin on a manual clock, a window in which one view at a time is made from QML, the
// engine's statistics JSON, and streams made ready so that the statistics poll runs.
#pragma once

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtMessageHandler>

#include <memory>

#include "lumenar_app/qml_types.h"
#include "lumenar_app_common/services/chart_state.h"
#include "lumenar_app_common/services/klv_state.h"
#include "shell_fixture.h"

namespace views_testing {

using services_testing::AudioStream;
using services_testing::Pat;
using services_testing::Pmt;
using services_testing::ProgramChanged;
using services_testing::VideoStream;

// An SRT listener end point with its connection statistics, as the engine prints them.
inline std::string SrtRead(const std::string& runtime = "3725", bool withStats = true) {
  const std::string stats =
      withStats ? R"(,"stats":[{"pkt_recv":"45678","pkt_lost_recv":3,"pkt_drop_recv":1,"rtt":0,"msec_recv_buf":120,)"
                  R"("msec_recv_delay":118,"mbps_recv_rate":5.0,"byte_retrans":"2048","pkt_retrans_recv":2}])"
                : "";
  return R"({"runtime_seconds":")" + runtime +
         R"(","input_stats":{"endpoints":[{"add_counter":{"bytes":"1234567","bitrate_str":"4.1 Mbps"},)"
         R"("srt_stats":{"mode":"CONNECTION_MODE_LISTENER","state":"CONNECTION_STATE_CONNECTED")" +
         stats + "}}]}}";
}

inline QStringList captured;
inline void Capture(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg) captured << message;
}

class ViewsTest : public shell_testing::ShellTest {
 protected:
  ViewsTest() {
    captured.clear();
    previous_ = qInstallMessageHandler(Capture);
    lumenar::registerAppQmlTypes();
    lumenar::addAppImportPaths(*view.engine());
    view.setColor(QColor(0xFF1E1F21));
    host.avgRenderTime = 40000;
    host.memoryUsage = 300000000;
    host.linkRate = 125000;
  }
  ~ViewsTest() override {
    item.reset();
    view.setSource(QUrl());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui_testing::Drain();
    qInstallMessageHandler(previous_);
  }

  // Makes the QML in a window of the size and shows it.
  QQuickItem* Show(const QByteArray& qml, QSize size) {
    QQmlComponent component(view.engine());
    component.setData(qml, QUrl(QStringLiteral("qrc:/Lumenar/App/view_under_test.qml")));
    item.reset(qobject_cast<QQuickItem*>(component.create()));
    EXPECT_NE(item, nullptr) << component.errorString().toStdString();
    if (!item) return nullptr;
    view.resize(size);
    item->setParentItem(view.contentItem());
    item->setSize(QSizeF(size));
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    scheduler.advance(0);
    return item.get();
  }

  // Items by object name through the visual tree (delegates of repeaters and loaders have
  // no object parent), in tree order.
  static void Collect(QQuickItem* root, const QString& name, QList<QQuickItem*>& out) {
    if (root->objectName() == name) out << root;
    for (QQuickItem* child : root->childItems()) Collect(child, name, out);
  }
  static QList<QQuickItem*> FindAll(QQuickItem* root, const char* name) {
    QList<QQuickItem*> out;
    if (root) Collect(root, QString::fromLatin1(name), out);
    return out;
  }
  // The first visible one, else the first.
  static QQuickItem* FindIn(QQuickItem* root, const char* name) {
    const QList<QQuickItem*> all = FindAll(root, name);
    for (QQuickItem* found : all) {
      if (found->isVisible()) return found;
    }
    return all.isEmpty() ? nullptr : all.first();
  }
  QQuickItem* Find(const char* name) const { return FindIn(item.get(), name); }
  QString TextOf(const char* name) const {
    QQuickItem* found = Find(name);
    return found ? found->property("text").toString() : QStringLiteral("<none>");
  }
  bool Shown(const char* name) const {
    QQuickItem* found = Find(name);
    return found != nullptr && found->isVisible();
  }
  // The visible texts of the items of a name, in creation order.
  QStringList Texts(const char* name) const {
    QStringList out;
    for (QQuickItem* found : FindAll(item.get(), name)) {
      if (found->isVisible()) out << found->property("text").toString();
    }
    return out;
  }
  void Click(QQuickItem* target) {
    ASSERT_NE(target, nullptr);
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    scheduler.advance(0);
  }

  void PlayReady(const char* url, const std::vector<std::string>& streams = {VideoStream(256), AudioStream(257, "eng")}) {
    Play(url);
    Event(ProgramChanged(Pat({1}), {Pmt(1, streams)}, {256}, {257}, 1));
  }
  void Poll() {
    scheduler.advance(lumenar::VideoPlayerEngine::kStatsIntervalMs);
    QCoreApplication::processEvents();
  }
  lumenar::VideoPlayerKLVDataState& klv() { return registry().get<lumenar::VideoPlayerKLVDataState>(); }
  lumenar::ChartDataState& chart() { return registry().get<lumenar::ChartDataState>(); }

  QQuickView view;
  std::unique_ptr<QQuickItem> item;
  QtMessageHandler previous_ = nullptr;
};

}  // namespace views_testing
