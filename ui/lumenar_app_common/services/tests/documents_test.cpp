// The preference document and the stream-list documents in the documents folder.
#include <QFile>
#include <QFileInfo>

#include "services_fixture.h"

using namespace lumenar;
using services_testing::ServicesTest;

namespace {

std::string ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "";
  return file.readAll().toStdString();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

}  // namespace

class DocumentsTest : public ServicesTest {
 protected:
  DocumentsTest() { QDir().mkpath(folder.filePath("data")); }
  AppPrefs& prefs() { return registry.get<AppPrefs>(); }
};

TEST_F(DocumentsTest, NoPreferenceFileGivesTheNewRecordWrittenExactlyAndPrivately) {
  Run(prefs().initializePreferences());
  EXPECT_EQ(prefs().prefs().snapshotDirectory, "");
  EXPECT_EQ(registry.get<VolumeState>().volume(), 100);
  EXPECT_EQ(registry.get<LatencyState>().latencyState(), LatencyStates::BalancedLatency);
  const bool pulse = prefs().prefsChanged();
  prefs().savePreferences();
  EXPECT_NE(prefs().prefsChanged(), pulse);
  EXPECT_EQ(ReadAll(dataFile(AppPrefs::kFileName)),
            R"({"version":2,"alwaysOnTop":false,"eulaDisplayed":false,"volume":100.0,"latency":160,"noAudioMode":false,)"
            R"("lastFilePath":"","snapshotDirectory":"","snapshotSaveMetadata":false,"snapshotSaveStats":false,)"
            R"("snapshotIncludeMetaOverlay":false,"whatsNewVersionShown":""})");
  EXPECT_EQ(QFileInfo(dataFile(AppPrefs::kFileName)).permissions(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
  EXPECT_EQ(QFileInfo(folder.filePath("data")).permissions(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

TEST_F(DocumentsTest, ValidFileFeedsTheStates) {
  WriteAll(dataFile(AppPrefs::kFileName), R"({"version":7,"volume":0.5,"latency":45,"alwaysOnTop":true})");
  Run(prefs().initializePreferences());
  EXPECT_EQ(registry.get<VolumeState>().volume(), 50);
  EXPECT_EQ(registry.get<LatencyState>().latencyState(), LatencyStates::UltraLowLatency);
  EXPECT_EQ(prefs().prefs().latency, 45);
  EXPECT_TRUE(prefs().prefs().alwaysOnTop);
  EXPECT_EQ(prefs().prefs().snapshotDirectory, AppPrefs::downloadsFolder());
  prefs().savePreferences();
  EXPECT_NE(ReadAll(dataFile(AppPrefs::kFileName)).find(R"("version":2,)"), std::string::npos);
}

TEST_F(DocumentsTest, UnreadableFilesAreKeptAsBadWhenASaveReplacesThem) {
  const QByteArray badPrefs = R"({"volume":1,"latency":60})";
  WriteAll(dataFile(AppPrefs::kFileName), badPrefs);
  WriteAll(dataFile(RecentList::kFileName), "{\"recentList\":[{\"name\":\"\",\"url\":\"u\",\"creationDate\":\"soon\"}]}");
  WriteAll(dataFile(SavedList::kFileName), QByteArray("\xff\xfe{}", 4));  // not UTF-8
  Run(prefs().initializePreferences());
  Run(registry.get<RecentList>().initializeRecentList());
  Run(registry.get<SavedList>().initializeSavedList());
  EXPECT_EQ(prefs().prefs().latency, 160);  // ignored as a whole
  EXPECT_TRUE(registry.get<RecentList>().recentList().isEmpty());
  EXPECT_TRUE(registry.get<SavedList>().savedList().isEmpty());
  // Reading leaves the files alone; the first save keeps them.
  EXPECT_FALSE(QFile::exists(dataFile(AppPrefs::kFileName) + ".bad"));
  prefs().savePreferences();
  registry.get<RecentList>().addUrlToList("udp://:1");
  registry.get<SavedList>().addToList("n", "udp://:2");
  EXPECT_EQ(ReadAll(dataFile(AppPrefs::kFileName) + ".bad"), badPrefs.toStdString());
  EXPECT_TRUE(QFile::exists(dataFile(RecentList::kFileName) + ".bad"));
  EXPECT_TRUE(QFile::exists(dataFile(SavedList::kFileName) + ".bad"));
  // A good file is replaced without one.
  QFile::remove(dataFile(AppPrefs::kFileName) + ".bad");
  prefs().savePreferences();
  EXPECT_FALSE(QFile::exists(dataFile(AppPrefs::kFileName) + ".bad"));
}

TEST_F(DocumentsTest, WriteFailureRaisesAndDoesNotPulse) {
  registry.get<AppData>().setPath("/proc/no-such-folder");
  const bool pulse = registry.get<RecentList>().listChanged();
  EXPECT_THROW(registry.get<RecentList>().addUrlToList("udp://:1"), std::runtime_error);
  EXPECT_EQ(registry.get<RecentList>().listChanged(), pulse);
  EXPECT_EQ(registry.get<RecentList>().recentList().size(), 1);  // the list itself changed
}

TEST_F(DocumentsTest, RecentListRules) {
  RecentList& recent = registry.get<RecentList>();
  for (int i = 0; i < 20; ++i) recent.addUrlToList(QString("udp://:%1").arg(i));
  EXPECT_EQ(recent.recentList().size(), 20);
  recent.addUrlToList("udp://:20");
  EXPECT_EQ(recent.recentList().size(), 20);
  EXPECT_EQ(recent.recentList().first().url, "udp://:20");
  EXPECT_EQ(recent.recentList().last().url, "udp://:1");  // the oldest went

  const std::string before = ReadAll(dataFile(RecentList::kFileName));
  QFile::remove(dataFile(RecentList::kFileName));
  const ItemData again = recent.addUrlToList("udp://:20");  // already the newest: saved again
  EXPECT_EQ(ReadAll(dataFile(RecentList::kFileName)), before);
  EXPECT_EQ(again.uuid, recent.recentList().first().uuid);

  recent.addUrlToList("udp://:5");
  EXPECT_EQ(recent.recentList().first().url, "udp://:5");
  EXPECT_EQ(recent.recentList().size(), 20);

  ItemData named("Cam", "udp://:5");
  named.selectedProgramNumber = 7;
  const ItemData added = recent.addItemToList(named);  // same URL, other name: a second entry
  EXPECT_EQ(added.name, "Cam");
  EXPECT_NE(added.uuid, named.uuid);
  EXPECT_EQ(added.selectedProgramNumber, -1);
  EXPECT_EQ(recent.recentList()[1].url, "udp://:5");
  EXPECT_EQ(recent.addItemToList(named).uuid, added.uuid);

  QFile::remove(dataFile(RecentList::kFileName));
  recent.moveToTop(0);
  recent.moveToTop(recent.recentList().size());
  EXPECT_FALSE(QFile::exists(dataFile(RecentList::kFileName)));
  recent.moveToTop(3);
  EXPECT_TRUE(QFile::exists(dataFile(RecentList::kFileName)));

  const QString uuid = recent.recentList().first().uuid;
  recent.removeUUIDFromList(uuid);
  EXPECT_EQ(recent.recentList().size(), 19);
  recent.clearList();
  EXPECT_TRUE(recent.recentList().isEmpty());
}

TEST_F(DocumentsTest, LongRecentListFromAFileShrinksOnePerInsertion) {
  std::string text = R"({"recentList":[)";
  for (int i = 0; i < 25; ++i) text += (i ? "," : "") + std::string(R"({"name":"","url":"udp://:)") + std::to_string(i) + "\"}";
  WriteAll(dataFile(RecentList::kFileName), QByteArray::fromStdString(text + "]}"));
  RecentList& recent = registry.get<RecentList>();
  Run(recent.initializeRecentList());
  EXPECT_EQ(recent.recentList().size(), 25);
  recent.addUrlToList("udp://:99");
  EXPECT_EQ(recent.recentList().size(), 25);
}

TEST_F(DocumentsTest, SavedListRulesAndPassphrasesOnDisk) {
  SavedList& saved = registry.get<SavedList>();
  saved.addToList("A", "srt://10.0.0.1:9000?passphrase=secret");
  saved.addToList("A", "srt://10.0.0.1:9000?passphrase=secret");  // no duplicate test
  EXPECT_EQ(saved.savedList().size(), 2);
  EXPECT_EQ(saved.savedList().first().url, "srt://10.0.0.1:9000?passphrase=secret");  // plain in memory
  const std::string onDisk = ReadAll(dataFile(SavedList::kFileName));
  EXPECT_NE(onDisk.find("srt://10.0.0.1:9000?latency=20&mode=caller&passphrase=E1%3A3NQkNFDhuRvYOjzX2kML1w%3D%3D"),
            std::string::npos);
  EXPECT_EQ(onDisk.find("=secret"), std::string::npos);

  EXPECT_FALSE(saved.RecentItemOnSavedList(ItemData("", "srt://10.0.0.1:9000?passphrase=secret")));
  EXPECT_TRUE(saved.RecentItemOnSavedList(ItemData("x", "srt://10.0.0.1:9000?passphrase=secret")));

  // Read back: plain again, in the model's normal form.
  registry.reset();
  registry.registerLazySingleton<AppData>();
  registry.registerLazySingleton<EncryptionPassphrase>(
      [this] { return std::make_unique<EncryptionPassphrase>(AppSettings(folder.filePath("settings.ini"))); });
  registry.registerLazySingleton<SavedList>([this] { return std::make_unique<SavedList>(registry); });
  registry.get<AppData>().setPath(folder.filePath("data"));
  SavedList& again = registry.get<SavedList>();
  Run(again.initializeSavedList());
  ASSERT_EQ(again.savedList().size(), 2);
  EXPECT_EQ(again.savedList().first().url, "srt://10.0.0.1:9000?latency=20&mode=caller&passphrase=secret");
  EXPECT_EQ(again.savedList().first().name, "A");
}
