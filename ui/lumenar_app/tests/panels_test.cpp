// The drawer's pages and the right tray against desktop fakes: the tray's window requests
// (growing, giving room back, dragging, closing at once), the log panel's rows and COPY, the
// main menu's quick links, the recent page's rows and hover flags, the saved page's order and
// deletes, the settings' latency and folder, and the help center's links.
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>

#include <utility>

#include "lumenar_app/presentation/panels/left_panels/left_help_center_panel.h"
#include "lumenar_app/presentation/panels/left_panels/left_recent_panel.h"
#include "lumenar_app/presentation/panels/left_panels/left_saved_panel.h"
#include "lumenar_app/presentation/panels/left_panels/left_setting_panel.h"
#include "lumenar_app/presentation/panels/left_panels/left_side_panel.h"
#include "lumenar_app/presentation/panels/right_panels/logger_panel.h"
#include "lumenar_app/presentation/panels/right_panels/right_side_panel.h"
#include "lumenar_app_common/services/logger_state.h"
#include "lumenar_app_common/services/player_control_state.h"
#include "lumenar_app_common/services/right_panel_state.h"
#include "panels_fixture.h"

using namespace lumenar;
using panels_testing::PanelsTest;

namespace {

QStringList Names(const QList<ItemData>& items) {
  QStringList names;
  for (const ItemData& item : items) names << item.name;
  return names;
}

// What a list model told its views, in order; taken and cleared by take().
struct ModelEvents {
  explicit ModelEvents(QAbstractItemModel* model) {
    QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
                     [this](const QModelIndex&, int first, int last) { events << QString("insert %1-%2").arg(first).arg(last); });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, model,
                     [this](const QModelIndex&, int first, int last) { events << QString("remove %1-%2").arg(first).arg(last); });
    QObject::connect(model, &QAbstractItemModel::dataChanged, model,
                     [this, model](const QModelIndex& from, const QModelIndex&, const QList<int>& roles) {
                       QStringList names;
                       for (int role : roles) names << QString::fromUtf8(model->roleNames().value(role));
                       events << QString("change %1 %2").arg(from.row()).arg(names.join('+'));
                     });
    QObject::connect(model, &QAbstractItemModel::modelReset, model, [this] { events << "reset"; });
  }
  QStringList take() { return std::exchange(events, {}); }
  QStringList events;
};

}  // namespace

class TrayTest : public PanelsTest {
 protected:
  RightPanelState& panel() { return registry().get<RightPanelState>(); }
  AnimatedContainerRightPanelState tray{registry()};
};

TEST_F(TrayTest, ASmallWindowGrowsByThePanelAndShrinksBack) {
  panel().open();
  EXPECT_EQ(window.bounds.width, 1073 + 390);
  EXPECT_EQ(tray.centerWidth(), 1073);  // the picture keeps its size
  EXPECT_EQ(tray.panelWidth(), 390);
  EXPECT_TRUE(panel().isOpen());
  EXPECT_EQ(window.minimumWidth, 803 + 390);
  EXPECT_EQ(window.minimumHeight, 568);

  panel().close();
  EXPECT_EQ(window.bounds.width, 1073);
  EXPECT_EQ(tray.panelWidth(), 0);
  EXPECT_TRUE(panel().isClosed());
  EXPECT_EQ(window.minimumWidth, 803);
}

TEST_F(TrayTest, AWindowThatCannotGrowGivesTheVideoAreaLess) {
  for (double width : {1920.0, 1600.0}) {  // screen-wide, and one that 390 more would fill
    SCOPED_TRACE(width);
    window.bounds.width = width;
    panel().open();
    EXPECT_EQ(window.bounds.width, width);
    EXPECT_EQ(tray.centerWidth(), width - 390);
    EXPECT_EQ(tray.panelWidth(), 390);
    panel().close();
    EXPECT_TRUE(panel().isClosed());
    EXPECT_EQ(tray.panelWidth(), 0);
  }
  // Screen-wide, closing keeps the window and the video area takes the room back.
  EXPECT_EQ(window.bounds.width, 1600 - 390);
  window.bounds.width = 1920;
  panel().open();
  panel().close();
  EXPECT_EQ(window.bounds.width, 1920);
}

TEST_F(TrayTest, DraggingWidensPanelAndWindowButNeverBelow390) {
  panel().open();
  tray.dragStart();
  EXPECT_TRUE(tray.moving());
  tray.dragUpdate(60);
  tray.dragUpdate(40);
  EXPECT_EQ(tray.panelWidth(), 490);
  EXPECT_EQ(window.bounds.width, 1463 + 100);
  tray.dragUpdate(-150);  // 340: ignored
  EXPECT_EQ(tray.panelWidth(), 490);
  EXPECT_EQ(window.bounds.width, 1563);
  tray.dragUpdate(20);  // the offset counts from the start: -30 gives 360, still ignored
  EXPECT_EQ(tray.panelWidth(), 490);
  tray.dragUpdate(130);  // +100 again
  EXPECT_EQ(tray.panelWidth(), 490);
  tray.dragUpdate(10);
  EXPECT_EQ(tray.panelWidth(), 500);
  tray.dragEnd();
  EXPECT_TRUE(panel().isOpen());
  EXPECT_EQ(window.minimumWidth, 803 + 500);

  panel().close();
  EXPECT_EQ(window.bounds.width, 1073);
}

TEST_F(TrayTest, FullScreenClosesThePanelAtOnce) {
  Play("udp://127.0.0.1:6100");
  Event(services_testing::ProgramChanged(services_testing::Pat({1}), {services_testing::Pmt(1, {services_testing::VideoStream(256)})},
                                         {256}, {-1}, 1));
  panel().open();
  ASSERT_TRUE(panel().isOpen());
  registry().get<PlayerControlState>().onPressToggleFullScreen();
  // Closed before the 250 ms of the switch have passed.
  EXPECT_TRUE(panel().isClosed());
  EXPECT_EQ(window.minimumWidth, 803);
  EXPECT_EQ(window.bounds.width, 1073);
  EXPECT_FALSE(panel().closeImmediately);
  scheduler.advance(300);
}

TEST_F(PanelsTest, TheLogShowsNewestLastCopiesAllAndMasksSecrets) {
  LoggerState& log = registry().get<LoggerState>();
  LoggerPanelState view(registry());
  for (int i = 1; i <= 2001; ++i) log.log(QString("line %1;").arg(i));
  EXPECT_EQ(view.lineCount(), 2000);
  EXPECT_EQ(view.lineAt(0), "line 2001;");  // row 0 is drawn at the bottom
  EXPECT_EQ(view.lineAt(1999), "line 2;");

  view.copy();
  EXPECT_TRUE(view.copied());
  QString expected;
  for (int i = 2; i <= 2001; ++i) expected += QString("line %1;").arg(i);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);

  log.log("Unable to Open 'srt://10.0.0.1:9000?passphrase=topsecret1234'");
  EXPECT_FALSE(view.copied());  // the next line resets the label
  const QString newest = view.lineAt(0);
  EXPECT_EQ(newest.indexOf("topsecret"), -1) << newest.toStdString();
  view.copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text().indexOf("topsecret"), -1);
}

// The log's rows as a view sees them: a new line is a row at the head, the line dropped at the
// cap leaves at the end, and a log emptied by a closing player is replaced whole at its next line.
TEST_F(PanelsTest, TheLogRowsFollowTheLogByRows) {
  LoggerState& log = registry().get<LoggerState>();
  LoggerPanelState view(registry());
  ModelEvents seen(view.lines());
  log.log("first");
  EXPECT_EQ(seen.take(), QStringList{"insert 0-0"});
  for (int i = 2; i <= 2000; ++i) log.log(QString("line %1").arg(i));
  seen.take();
  log.log("line 2001");
  EXPECT_EQ(seen.take(), (QStringList{"remove 1999-1999", "insert 0-0"}));
  EXPECT_EQ(view.lineAt(0), "line 2001");
  EXPECT_EQ(view.lineAt(1999), "line 2");
  EXPECT_EQ(view.lineCount(), 2000);

  log.clear();
  log.log("after");
  EXPECT_EQ(seen.take(), QStringList{"reset"});
  EXPECT_EQ(view.lineCount(), 1);
  EXPECT_EQ(view.lineAt(0), "after");
}

TEST_F(PanelsTest, HidingTheLogClosesTheTrayOnlyWhenItWasOpenedForIt) {
  AnimatedContainerRightPanelState tray(registry());
  LoggerPanelState view(registry());
  RightPanelState& panel = registry().get<RightPanelState>();
  LoggerState& log = registry().get<LoggerState>();
  for (bool forLog : {true, false}) {
    SCOPED_TRACE(forLog);
    log.setLoggerShowing(true);
    panel.openedForLog = forLog;
    panel.open();
    view.hide();
    EXPECT_FALSE(log.loggerShowing());
    EXPECT_EQ(panel.isClosed(), forLog);
    if (!forLog) panel.close();
  }
}

TEST_F(PanelsTest, QuickLinksShowTheHeadsOfTheListsAndPlay) {
  LeftSidePanelState menu(registry());
  RecentList& recent = registry().get<RecentList>();
  SavedList& saved = registry().get<SavedList>();
  EXPECT_TRUE(menu.recentLinks().isEmpty());
  recent.addUrlToList("udp://127.0.0.1:7001");
  recent.addUrlToList("udp://127.0.0.1:7002");
  EXPECT_EQ(menu.recentLinks(), QStringList({"127.0.0.1:7002", "127.0.0.1:7001"}));
  for (int i = 3; i <= 10; ++i) recent.addUrlToList(QString("udp://127.0.0.1:70%1").arg(i, 2, 10, QChar('0')));
  EXPECT_EQ(menu.recentLinks().size(), 3);
  EXPECT_EQ(menu.recentLinks().front(), "127.0.0.1:7010");

  int closes = 0;
  QObject::connect(&menu, &LeftSidePanelState::closeDrawer, [&] { ++closes; });
  menu.playRecent(2);  // the third moves to the head
  EXPECT_EQ(menu.recentLinks().front(), "127.0.0.1:7008");
  EXPECT_EQ(closes, 1);

  saved.addToList("", "srt://127.0.0.1:9000");  // no name: its URL form
  saved.addToList("Camera 1", "udp://127.0.0.1:7100");
  EXPECT_EQ(menu.savedLinks(), QStringList({"Camera 1", "127.0.0.1:9000"}));
  menu.playSaved(0);
  EXPECT_EQ(recent.recentList().front().name, "Camera 1");
  EXPECT_EQ(closes, 2);
  scheduler.advance(100);
  ASSERT_TRUE(engine().currentItem().has_value());
  EXPECT_EQ(engine().currentItem()->uuid, saved.savedList().front().uuid);  // the saved entry itself
}

TEST_F(PanelsTest, RecentRowsDatesAndHoverFlagsFollowTheList) {
  // 21 entries written by hand: the list loads them all, and every row has its flag.
  QDir().mkpath(folder.filePath("data"));
  QString entries;
  for (int i = 0; i < 21; ++i) {
    if (i > 0) entries += ",";
    entries += QString(R"({"version":3,"name":"S%1","uuid":"u%1","url":"udp://127.0.0.1:%2",)"
                       R"("creationDate":"2024-03-05T14:07:00.000","modifiedDate":"2024-03-05T14:07:00.000",)"
                       R"("selectedProgramNumber":-1,"selectedVideoStreamID":-1,"selectedAudioStreamID":-1})")
                   .arg(i)
                   .arg(8000 + i);
  }
  QFile file(folder.filePath("data/RecentListData.json"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(("{\"recentList\":[" + entries + "]}").toUtf8());
  file.close();
  Run(registry().get<RecentList>().initializeRecentList());
  ASSERT_EQ(registry().get<RecentList>().recentList().size(), 21);

  LeftRecentPanelState page(registry());
  const RowListModel<RecentStreamRow>& rows = page.rows();
  ASSERT_EQ(rows.size(), 21);
  EXPECT_EQ(rows.at(0).date, "2024-03-05, 02:07 pm");
  page.setHover(20, true);
  EXPECT_TRUE(page.rows().at(20).hovered);
  page.setHover(20, false);
  page.setHover(21, true);  // past the end: nothing
  EXPECT_EQ(page.rows().size(), 21);

  // A saved entry's bookmark never lights up.
  registry().get<SavedList>().addToList("S3", "udp://127.0.0.1:8003");
  EXPECT_TRUE(page.rows().at(3).saved);
  page.setHover(3, true);
  EXPECT_FALSE(page.rows().at(3).hovered);

  page.play(0);  // the head stays where it is
  EXPECT_EQ(registry().get<RecentList>().recentList()[0].name, "S0");
  page.play(2);
  EXPECT_EQ(registry().get<RecentList>().recentList()[0].name, "S2");
  page.clearList();
  EXPECT_TRUE(page.empty());
  EXPECT_EQ(page.rows().size(), 0);
  EXPECT_EQ(ReadFile("RecentListData.json").indexOf("S2"), -1);
  scheduler.advance(100);
}

// The recent rows as a view sees them: a new entry is a row at the head, a save changes that
// row's saved flag alone, and a row's hover flag stays with its entry when the list reorders.
TEST_F(PanelsTest, RecentRowsChangeByRows) {
  RecentList& recent = registry().get<RecentList>();
  LeftRecentPanelState page(registry());
  for (int port : {7001, 7002, 7003}) recent.addItemToList(ItemData(QString("S%1").arg(port), QString("udp://127.0.0.1:%1").arg(port)));
  ModelEvents seen(page.entries());
  recent.addItemToList(ItemData("S7004", "udp://127.0.0.1:7004"));
  EXPECT_EQ(seen.take(), QStringList{"insert 0-0"});

  registry().get<SavedList>().addToList("Gate", recent.recentList()[2].url);
  EXPECT_EQ(seen.take(), QStringList{"change 2 saved"});

  page.setHover(1, true);
  EXPECT_EQ(seen.take(), QStringList{"change 1 hovered"});
  const QString hovered = page.rows().at(1).uuid;
  page.play(3);
  ASSERT_EQ(page.rows().size(), recent.recentList().size());
  for (qsizetype i = 0; i < page.rows().size(); ++i) {
    EXPECT_EQ(page.rows().at(i).uuid, recent.recentList()[i].uuid) << i;
    EXPECT_EQ(page.rows().at(i).hovered, page.rows().at(i).uuid == hovered) << i;
  }
  scheduler.advance(100);
}

TEST_F(PanelsTest, SavedRowsReorderAsTheListReportsIt) {
  struct Case {
    int from, to;
    QStringList order;
    bool stored;
  };
  for (const Case& c : {Case{0, 3, {"B", "C", "A"}, true}, Case{2, 0, {"C", "A", "B"}, true},
                        Case{1, 1, {"A", "B", "C"}, false}, Case{1, 2, {"A", "B", "C"}, false},
                        Case{0, 2, {"B", "A", "C"}, true}}) {
    SCOPED_TRACE(QString("%1 -> %2").arg(c.from).arg(c.to).toStdString());
    SavedList& saved = registry().get<SavedList>();
    saved.clearList();
    for (const char* name : {"C", "B", "A"}) saved.addToList(name, QString("udp://127.0.0.1:9%1").arg(name[0] - 'A'));
    LeftSavedPanelState page(registry());
    const bool before = saved.listChanged();
    page.reorder(c.from, c.to);
    EXPECT_EQ(Names(saved.savedList()), c.order);
    EXPECT_EQ(saved.listChanged() != before, c.stored);
    EXPECT_NE(ReadFile("SavedListData.json").indexOf("\"name\":\"" + c.order[0] + "\""), -1);
  }
}

TEST_F(PanelsTest, SavedDuplicateAndTheTwoDeletes) {
  SavedList& saved = registry().get<SavedList>();
  RecentList& recent = registry().get<RecentList>();
  LeftSavedPanelState page(registry());
  saved.addToList("Camera 1", "udp://127.0.0.1:9100");
  page.duplicate(0);
  ASSERT_EQ(saved.savedList().size(), 2);
  EXPECT_EQ(saved.savedList()[0].name, "Camera 12");
  EXPECT_NE(saved.savedList()[0].uuid, saved.savedList()[1].uuid);

  // The row menu's delete: the playing stream of that identity closes, and a recent entry
  // sharing it goes too.
  ItemData shared = recent.addUrlToList("udp://127.0.0.1:9300");
  shared.name = "Shared";
  saved.addItemToList(shared);
  Play(shared);
  page.deleteEverywhere(shared.uuid);
  scheduler.advance(1000);
  EXPECT_FALSE(engine().currentItem().has_value());
  EXPECT_EQ(Names(saved.savedList()), QStringList({"Camera 12", "Camera 1"}));
  for (const ItemData& item : recent.recentList()) EXPECT_NE(item.uuid, shared.uuid);

  // The edit-mode delete acts on the entry chosen at the press, even when the list changed
  // before the answer; it keeps the player and the recent list.
  const QString chosen = page.uuidAt(0);
  saved.addToList("Newcomer", "udp://127.0.0.1:9200");
  page.setEditMode(true);
  page.play(2);  // Camera 1
  scheduler.advance(100);
  const qsizetype recentCount = recent.recentList().size();
  page.deleteSaved(chosen);
  EXPECT_EQ(Names(saved.savedList()), QStringList({"Newcomer", "Camera 1"}));
  EXPECT_TRUE(engine().currentItem().has_value());
  EXPECT_EQ(recent.recentList().size(), recentCount);
  EXPECT_TRUE(page.editMode());
  page.deleteSaved(page.uuidAt(0));
  page.deleteSaved(page.uuidAt(0));
  EXPECT_FALSE(page.editMode());  // the last one leaves edit mode
  Run(engine().closeVideo());
}

TEST_F(PanelsTest, LatencyShowsACustomValueAsItsNumber) {
  LeftSettingPanelState page(registry());
  AppPrefs& stored = prefs();
  auto marked = [&] {
    QStringList names;
    for (const QVariant& entry : page.latencyEntries()) {
      if (entry.toMap()["marked"].toBool()) names << entry.toMap()["text"].toString();
    }
    return names;
  };
  EXPECT_EQ(page.latencyText(), "Balanced");
  EXPECT_EQ(marked(), QStringList({"Balanced"}));

  stored.prefs().latency = 100;  // from the command line
  registry().get<LatencyState>().setLatencyFromValue(100);
  EXPECT_FALSE(page.isPreset());
  EXPECT_EQ(page.latencyText(), "100");
  EXPECT_TRUE(marked().isEmpty());

  page.chooseLatency(LatencyStates::LowLatency);
  EXPECT_EQ(stored.prefs().latency, 60);
  EXPECT_EQ(page.latencyText(), "Low");
  EXPECT_EQ(marked(), QStringList({"Low"}));
  EXPECT_EQ(StoredPrefs()["latency"].toInt(), 60);
}

TEST_F(PanelsTest, SettingsReachTheWindowTheFileAndTheFolder) {
  LeftSettingPanelState page(registry());
  page.setAlwaysOnTop(true);
  EXPECT_TRUE(window.alwaysOnTop);
  EXPECT_TRUE(StoredPrefs()["alwaysOnTop"].toBool());
  page.setSaveStats(true);
  EXPECT_TRUE(StoredPrefs()["snapshotSaveStats"].toBool());

  // A chosen folder is used at once and stored with the next save.
  const QString shots = folder.filePath("shots");
  QDir().mkpath(shots);
  page.selectLocationOpening();
  EXPECT_TRUE(registry().get<ModalBarrierState>().showing());
  page.selectLocationClosed(QUrl::fromLocalFile(shots));
  EXPECT_FALSE(registry().get<ModalBarrierState>().showing());
  EXPECT_EQ(page.snapshotDirectory(), shots);
  EXPECT_NE(StoredPrefs()["snapshotDirectory"].toString(), shots);
  page.setSaveMetadata(true);
  EXPECT_EQ(StoredPrefs()["snapshotDirectory"].toString(), shots);

  EXPECT_TRUE(page.openFolder());
  EXPECT_EQ(launcher.launched.back(), QUrl::fromLocalFile(shots).toString(QUrl::FullyEncoded));
  EXPECT_EQ(page.selectLocationFolder(), QUrl::fromLocalFile(shots));
  QDir(shots).removeRecursively();
  EXPECT_FALSE(page.openFolder());  // a folder deleted since: nothing
  EXPECT_EQ(page.selectLocationFolder(), QUrl::fromLocalFile(AppPrefs::downloadsFolder()));
  page.selectLocationClosed(QUrl());  // cancelled: kept
  EXPECT_EQ(page.snapshotDirectory(), shots);
}

TEST_F(PanelsTest, HelpCenterLinksAreTheBuildsAddressesWithTheirPaths) {
  LeftHelpCenterPanelState page;
  EXPECT_EQ(page.versionText(), packageInfo().version + "." + packageInfo().buildNumber);
  page.openDocumentation();
  page.openReleaseNotes();
  page.openTerms();
  page.openContact();
  page.sendFeedback();
  ASSERT_EQ(launcher.launched.size(), 5);
  EXPECT_TRUE(launcher.launched[0].endsWith("/Lumenar/current/"));
  EXPECT_TRUE(launcher.launched[1].endsWith("/Lumenar/current/release-notes"));
  EXPECT_TRUE(launcher.launched[2].endsWith("/legal/terms-and-conditions/"));
  EXPECT_TRUE(launcher.launched[3].endsWith("/contact/"));
  EXPECT_TRUE(QUrl::fromPercentEncoding(launcher.launched[4].toUtf8()).startsWith("mailto:" + LeftHelpCenterPanelState::feedbackAddress()));
  EXPECT_NE(launcher.launched[4].indexOf("Lumenar%20Viewer%20Feedback"), -1);

  int closes = 0;
  QObject::connect(&page, &LeftHelpCenterPanelState::closeDrawer, [&] { ++closes; });
  page.showWhatsNew(nullptr);
  page.showWhatsNew(nullptr);  // at any time again, whatever was shown
  EXPECT_EQ(closes, 2);
}
