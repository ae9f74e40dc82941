// The preference document and the stream-list documents in the documents folder, and the
// lists of two windows that share them.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSysInfo>

#include <csignal>

#include <QRegularExpression>

#include "lumenar_app_common/data/stream_list_document.h"
#include "services_fixture.h"

using namespace lumenar;
using services_testing::RecordingNotice;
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

// Entries written in short: "b" is the entry of uuid b (address udp://b, no name), "b=Cam" the
// same entry named Cam (an edit), "m~b" the entry of uuid m with b's address.
QList<ItemData> Entries(const QString& text) {
  QList<ItemData> entries;
  const DateTime when = DateTime::fromFields(2026, 12, 1, 10, 0, 0, 0, 0, false);
  for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
    const QString id = word.section(QRegularExpression("[=~]"), 0, 0);
    ItemData entry(word.contains('=') ? word.section('=', 1) : QString(),
                   "udp://" + (word.contains('~') ? word.section('~', 1) : id));
    entry.uuid = id;
    entry.creationDate = entry.modifiedDate = when;
    entries.append(entry);
  }
  return entries;
}

QString Described(const QList<ItemData>& entries) {
  QStringList words;
  for (const ItemData& entry : entries) {
    QString word = entry.uuid;
    if (entry.url != "udp://" + entry.uuid) word += "~" + entry.url.mid(6);
    if (!entry.name.isEmpty()) word += "=" + entry.name;
    words.append(word);
  }
  return words.join(' ');
}

}  // namespace

// A save over a document another window wrote meanwhile: this window's changes since it last
// read or wrote it (base to mine) go onto the document as it is now (disk).
TEST(StreamListMerge, AppliesThisWindowsChangesOntoTheDocumentAsItIsNow) {
  StreamListMergeRule recent;
  recent.limit = 3;
  recent.onePerAddressAndName = true;
  const struct {
    const char* what;
    const char* base;
    const char* mine;
    const char* disk;
    StreamListMergeRule rule;
    const char* merged;
  } rows[] = {
      {"added here", "a b", "c a b", "a b", {}, "c a b"},
      {"added in both", "a b", "c a b", "d a b", {}, "c d a b"},
      {"added there, last", "a", "a", "a z", {}, "a z"},
      {"removed here, added there", "a b c", "a c", "d a b c", {}, "d a c"},
      {"removed there stays removed", "a b c", "x a b c", "a c", {}, "x a c"},
      {"edited there", "a b", "a b", "a b=B", {}, "a b=B"},
      {"edited here", "a b", "a=A b", "a b", {}, "a=A b"},
      {"edited in both keeps this window's", "a", "a=Mine", "a=Theirs", {}, "a=Mine"},
      {"edited here, removed there", "a b", "a=A b", "b", {}, "b"},
      {"moved here", "a b c", "c a b", "a b c", {}, "c a b"},
      {"the same address played in both", "a", "n a", "m~n a", recent, "n a"},
      {"past the bound, the oldest go", "a b c", "x a b", "y a b", recent, "x y a"},
      {"a list longer than its bound keeps its length", "a b c d", "x a b c", "a b c d", recent, "x a b c"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Described(mergeStreamLists(Entries(row.base), Entries(row.mine), Entries(row.disk), row.rule)),
              row.merged);
  }
}

class DocumentsTest : public ServicesTest {
 protected:
  DocumentsTest() { QDir().mkpath(folder.filePath("data")); }
  AppPrefs& prefs() { return registry.get<AppPrefs>(); }
  // The saved streams of a program started again on the same profile, read from its document.
  SavedList& Restarted() {
    registry.reset();
    registry.registerLazySingleton<AppData>();
    registry.registerLazySingleton<EncryptionPassphrase>(
        [this] { return std::make_unique<EncryptionPassphrase>(AppSettings(folder.filePath("settings.ini"))); });
    registry.registerLazySingleton<SavedList>([this] { return std::make_unique<SavedList>(registry); });
    registry.get<AppData>().setPath(folder.filePath("data"));
    Run(registry.get<SavedList>().initializeSavedList());
    return registry.get<SavedList>();
  }
  QStringList Names(const QList<ItemData>& items) {
    QStringList names;
    for (const ItemData& item : items) names.append(item.name);
    return names;
  }
  // What lies in the documents folder.
  QStringList Folder() { return QDir(folder.filePath("data")).entryList(QDir::Files | QDir::Hidden); }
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

// A write cut short (the file-size limit reached, as a full disk or a crash would cut it) leaves
// the document as it was, whole, and nothing beside it.
TEST_F(DocumentsTest, AWriteCutShortLeavesTheDocumentAsItWas) {
  SavedList& saved = registry.get<SavedList>();
  saved.addToList("Kept", "udp://:1");
  const std::string before = ReadAll(dataFile(SavedList::kFileName));
  ASSERT_LT(before.size(), 4096u);
  QList<ItemData> many = saved.savedList();
  for (int i = 0; i < 100; ++i) many.append(ItemData(QString("Camera %1").arg(i), QString("udp://:%1").arg(1000 + i)));
  saved.setItems(many);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit cut{4096, limit.rlim_max};
  const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &cut), 0);
  EXPECT_THROW(saved.saveList(), std::runtime_error);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, ignored);
  EXPECT_EQ(ReadAll(dataFile(SavedList::kFileName)), before);
  EXPECT_EQ(QDir(folder.filePath("data")).entryList(QDir::Files), QStringList{SavedList::kFileName});
}

// Two windows of one profile, each with its own lists over the same documents: what each adds
// (an SRT stream with its passphrase among them) ends in the documents, a stream one removes
// stays removed after the other saves, and each list takes in what the other stored.
TEST_F(DocumentsTest, TwoWindowsOfOneProfileKeepEachOthersStreams) {
  ServiceRegistry other;
  other.registerLazySingleton<AppData>();
  other.registerLazySingleton<EncryptionPassphrase>(
      [this] { return std::make_unique<EncryptionPassphrase>(AppSettings(folder.filePath("settings.ini"))); });
  other.registerLazySingleton<RecentList>([&] { return std::make_unique<RecentList>(other); });
  other.registerLazySingleton<SavedList>([&] { return std::make_unique<SavedList>(other); });
  other.get<AppData>().setPath(folder.filePath("data"));
  SavedList& savedA = registry.get<SavedList>();
  SavedList& savedB = other.get<SavedList>();
  RecentList& recentA = registry.get<RecentList>();
  RecentList& recentB = other.get<RecentList>();
  for (StreamList* list : {static_cast<StreamList*>(&savedA), static_cast<StreamList*>(&savedB)}) {
    EXPECT_TRUE(list->items().isEmpty());
  }
  const auto names = [](const QList<ItemData>& items) {
    QStringList out;
    for (const ItemData& item : items) out.append(item.name.isEmpty() ? item.url : item.name);
    return out.join(' ');
  };
  const auto stored = [&](const char* file, const char* key) {
    const auto items = readStreamList(key, ReadAll(dataFile(file)));
    return items ? names(registry.get<EncryptionPassphrase>().decryptSecretsList(*items)) : QString("unreadable");
  };

  const ItemData a1 = savedA.addToList("A1", "udp://:1");
  savedB.addToList("B1", "srt://10.0.0.1:9000?passphrase=secret");
  EXPECT_EQ(stored(SavedList::kFileName, kSavedListKey), "B1 A1");
  EXPECT_EQ(names(savedB.savedList()), "B1 A1");
  savedA.addToList("A2", "udp://:2");
  EXPECT_EQ(stored(SavedList::kFileName, kSavedListKey), "A2 B1 A1");
  EXPECT_EQ(savedA.savedList()[1].url, "srt://10.0.0.1:9000?latency=20&mode=caller&passphrase=secret");
  EXPECT_EQ(ReadAll(dataFile(SavedList::kFileName)).find("=secret"), std::string::npos);
  savedB.removeUUIDFromList(a1.uuid);
  EXPECT_EQ(stored(SavedList::kFileName, kSavedListKey), "A2 B1");
  // A still lists A1; its next save does not bring it back.
  savedA.addToList("A3", "udp://:3");
  EXPECT_EQ(stored(SavedList::kFileName, kSavedListKey), "A3 A2 B1");
  EXPECT_EQ(names(savedA.savedList()), "A3 A2 B1");

  recentA.addUrlToList("udp://:7");
  recentB.addUrlToList("udp://:8");
  recentB.addUrlToList("udp://:7");
  EXPECT_EQ(stored(RecentList::kFileName, kRecentListKey), "udp://:7 udp://:8");
}

// A lock file a window left behind, whatever it holds (nothing, bytes that read as no holder,
// another host's holder, a holder whose process is gone), holds no save up: each is prompt,
// says nothing, leaves neither the lock nor a copy behind, and what it saved is there after a
// restart. A live window's lock is waited for briefly; a save it keeps out fails, is named,
// and is written with the next save.
TEST_F(DocumentsTest, ALockLeftBehindIsTakenAtOnceAndALiveOneOnlyKeepsASaveOutNamed) {
  RecordingNotice notice;
  setNoticePresenter(&notice);
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const QByteArray host = QSysInfo::machineHostName().toUtf8();
  const struct {
    const char* what;
    QByteArray holder;
    bool unreadable;
  } rows[] = {
      {"Empty", "", false},
      {"Unreadable", QByteArray("\xff\xfe\x00 not a holder", 18), true},
      {"AnotherHosts", "4242\nlumenar_app\nanother-host.example\n", false},
      {"AProcessGone", QByteArray::number(gone) + "\nlumenar_app\n" + host + "\n", false},
  };
  SavedList& saved = registry.get<SavedList>();
  const QString lock = dataFile(SavedList::kFileName) + ".lock";
  int port = 1;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    WriteAll(lock, row.holder);
    if (row.unreadable) QFile::setPermissions(lock, QFileDevice::Permissions());
    QElapsedTimer took;
    took.start();
    EXPECT_NO_THROW(saved.addToList(row.what, QString("udp://:%1").arg(port++)));
    std::printf("%s: the save took %lld ms\n", row.what, static_cast<long long>(took.elapsed()));
    EXPECT_LT(took.elapsed(), 2000);
    EXPECT_EQ(Folder(), QStringList{SavedList::kFileName});
  }
  EXPECT_TRUE(notice.failures.isEmpty()) << notice.failures.join('\n').toStdString();

  // Another window in the middle of its save, and stuck there.
  const int held = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  QElapsedTimer took;
  took.start();
  EXPECT_THROW(saved.addToList("KeptOut", "udp://:9"), std::runtime_error);
  std::printf("a save kept out by a live lock failed after %lld ms\n", static_cast<long long>(took.elapsed()));
  EXPECT_LT(took.elapsed(), 2000);
  ASSERT_EQ(notice.failures.size(), 1);
  EXPECT_EQ(notice.failures[0], "Saved streams not saved: another window holds its lock. They are saved with the next change.");
  EXPECT_TRUE(saved.hasUnsavedChanges());
  ::close(held);
  // The quit's last chance, or the next change: either writes it.
  saved.saveIfUnsaved();
  EXPECT_NE(ReadAll(dataFile(SavedList::kFileName)).find("KeptOut"), std::string::npos);
  saved.addToList("Next", "udp://:10");
  EXPECT_FALSE(saved.hasUnsavedChanges());
  setNoticePresenter(nullptr);

  EXPECT_EQ(Names(Restarted().savedList()).join(' '), "Next KeptOut AProcessGone AnotherHosts Unreadable Empty");
  EXPECT_EQ(Folder(), QStringList{SavedList::kFileName});
}

// A save killed at any moment (as a crash or a kill -9 of the program would cut it) leaves the
// document whole and nothing beside it: no lock, and no copy once the program reads the list
// again (a copy has a name only for the moment it is renamed over the list, where the file
// system writes unnamed files; one that cannot keeps it named while it is written).
TEST_F(DocumentsTest, ASaveKilledMidwayLeavesNothingBesideTheList) {
  QList<ItemData> many;
  for (int i = 0; i < 4000; ++i) many.append(ItemData(QString("Camera %1").arg(i), QString("udp://:%1").arg(1000 + i)));
  const QString text = QString::fromStdString(writeStreamList(kSavedListKey, many));
  AppData& data = registry.get<AppData>();
  data.write(SavedList::kFileName, text);
  int leftBehind = 0;
  for (int kill = 0; kill < 12; ++kill) {
    const pid_t saver = ::fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
      // A list's save, over and over: its document read and written under the lock.
      for (;;) {
        try {
          data.update(SavedList::kFileName, [&](const QString&) { return text; });
        } catch (...) {
        }
      }
    }
    ::usleep(static_cast<useconds_t>(15000 + 7000 * (kill % 5)));
    ::kill(saver, SIGKILL);
    ::waitpid(saver, nullptr, 0);
    QStringList left = Folder();
    left.removeAll(SavedList::kFileName);
    leftBehind += !left.isEmpty();
    left.removeAll(QString(SavedList::kFileName) + ".saving");
    EXPECT_EQ(left, QStringList()) << "after kill " << kill;
  }
  std::printf("%d of 12 killed saves left something beside the list\n", leftBehind);
  SavedList& again = Restarted();
  EXPECT_EQ(again.savedList().size(), 4000);
  EXPECT_EQ(Folder(), QStringList{SavedList::kFileName});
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
  SavedList& again = Restarted();
  ASSERT_EQ(again.savedList().size(), 2);
  EXPECT_EQ(again.savedList().first().url, "srt://10.0.0.1:9000?latency=20&mode=caller&passphrase=secret");
  EXPECT_EQ(again.savedList().first().name, "A");
}
