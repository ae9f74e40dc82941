// Snapshots: the file names (title, stamps, the 255-byte limit), the statistics and KLV texts,
// and the whole chain in an offscreen window over a real texture: the PNG at the video's size
// (read back with ffprobe) with transparent bands, the KLV blocks read back with jq, a failed
// write that stops the chain and raises the alert, and the folder a first start's snapshot
// goes to.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QThread>

#include <cstring>
#include <vector>

#include "glint/glint_texture_registrar.h"
#include "lumenar_app/presentation/panels/left_panels/left_setting_panel.h"
#include "lumenar_app/qml_types.h"
#include "lumenar_app/utils/snapshot.h"
#include "lumenar_app_common/services/klv_state.h"
#include "lumenar_app_common/utils/util.h"
#include "lumenar_app_common/widgets/toast_overlay.h"
#include "panels_fixture.h"

using namespace lumenar;

namespace {

QString RunTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(10000)) return "<" + program + " did not finish>";
  return QString::fromUtf8(process.readAllStandardOutput());
}

QString ReadWhole(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<missing>");
}

}  // namespace

TEST(SnapshotNames, TitlesFromTheStreamItem) {
  struct Case {
    const char* name;
    const char* url;
    const char* title;
  };
  for (const Case& c : {Case{"Studio A", "srt://192.0.2.5:9000", "srt-Studio A"},
                        Case{"", "srt://192.0.2.5:9000", "srt-192.0.2.5-9000"},
                        Case{"", "udp://239.1.1.1", "udp-239.1.1.1"},
                        Case{"", "file:///home/op/My%20Clip.ts", "file-My Clip.ts"},
                        Case{"", "file:C:\\clips\\a%20b.ts", "file-a b.ts"},
                        Case{"Named", "no scheme here", "Named"}}) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(createSnapshotTitle(ItemData(c.name, c.url)), c.title);
  }
  EXPECT_EQ(createSnapshotTitle(std::nullopt), "");
}

TEST(SnapshotNames, StampsAndPaths) {
  const QDateTime time(QDate(2025, 3, 7), QTime(9, 5, 2, 5));
  EXPECT_EQ(snapshotStamp(time), "20250307-090502");
  EXPECT_EQ(klvTimestamp(time), "20250307:090502.005");  // always three digits
  EXPECT_EQ(klvTimestamp(time.addMSecs(118)), "20250307:090502.123");

  const SnapshotPaths paths = snapshotPaths("/tmp/shots", "20250307-090502", "srt-Studio A");
  EXPECT_EQ(paths.picture, "/tmp/shots/20250307-090502-srt-Studio A.png");
  EXPECT_EQ(paths.stats, "/tmp/shots/20250307-090502-srt-Studio A.stats.json");
  EXPECT_EQ(paths.klv, "/tmp/shots/20250307-090502-srt-Studio A.klv.json");
  EXPECT_EQ(snapshotPaths("", "s", "t").picture, QDir::current().filePath("s-t.png"));
  EXPECT_EQ(snapshotPaths("/tmp", "s", sanitizeFilename("aux.ts")).picture, "/tmp/s-.png");

  // A long title of two-byte characters: every file name within 255 bytes, cut between
  // characters.
  const SnapshotPaths longer = snapshotPaths("/tmp", "20250307-090502", sanitizeFilename(QString(250, QChar(0xE9))));
  for (const QString& path : {longer.picture, longer.stats, longer.klv}) {
    const QByteArray name = QFileInfo(path).fileName().toUtf8();
    EXPECT_LE(name.size(), 255) << path.toStdString();
    EXPECT_EQ(QString::fromUtf8(name).toUtf8(), name);
  }
  EXPECT_GT(QFileInfo(longer.stats).fileName().toUtf8().size(), 250);
}

TEST(SnapshotTexts, StatisticsAreReindentedAndMasked) {
  EXPECT_EQ(buildStatsString("", "", ""), "\n\n\n");
  const QString stats = buildStatsString(R"({"url":"srt://10.0.0.1:9000?passphrase=topsecret1234","n":1})", "not json", "{}");
  EXPECT_EQ(stats.indexOf("topsecret"), -1) << stats.toStdString();
  EXPECT_TRUE(stats.startsWith("{\n  \"url\": \"srt://10.0.0.1:9000?passphrase=")) << stats.toStdString();
  EXPECT_TRUE(stats.endsWith("\n  \"n\": 1\n}\n\n{}\n")) << stats.toStdString();
}

class SnapshotTest : public panels_testing::PanelsTest {
 protected:
  SnapshotTest() {
    UsePicture(64, 36);
    textureId_ = glint::TextureRegistrar::GetInstance()->RegisterTexture(&texture_);
    glint::TextureRegistrar::GetInstance()->MarkTextureFrameAvailable(textureId_);
    host.nextPlayerId = textureId_;

    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    registerAppQmlTypes();
    viewHolder_ = std::make_unique<QQuickView>();
    addAppImportPaths(*view().engine());
    view().setSource(QUrl("qrc:/Lumenar/App/utils/SnapshotScene.qml"));
    view().resize(320, 200);
    view().show();
    ui_testing::WaitUntil([this] { return view().isExposed(); });
    setSnapshotClock([] { return QDateTime(QDate(2025, 3, 7), QTime(9, 5, 2, 47)); });
    shots = folder.filePath("shots");
    QDir().mkpath(shots);
    prefs().prefs().snapshotDirectory = shots;
  }
  ~SnapshotTest() override {
    setSnapshotClock(nullptr);
    viewHolder_.reset();
    glint::TextureRegistrar::GetInstance()->UnregisterTexture(textureId_);
  }

  // Two colours side by side, so a grab shows the picture and its orientation; the next copy
  // takes them.
  void UsePicture(size_t width, size_t height) {
    pixels_.resize(width * height * 4);
    for (size_t i = 0; i < width * height; ++i) {
      const bool left = (i % width) < width / 2;
      const uint8_t rgba[4] = {static_cast<uint8_t>(left ? 0xF0 : 0x10), 0x20, static_cast<uint8_t>(left ? 0x10 : 0xF0), 0xFF};
      std::memcpy(&pixels_[i * 4], rgba, 4);
    }
    buffer_.buffer = pixels_.data();
    buffer_.width = width;
    buffer_.height = height;
    if (textureId_ > 0) glint::TextureRegistrar::GetInstance()->MarkTextureFrameAvailable(textureId_);
  }

  // Opaque pixels of every value, from a fixed seed; the next copy takes them.
  const std::vector<uint8_t>& UseNoise(size_t width, size_t height) {
    pixels_.resize(width * height * 4);
    uint32_t state = 12345;
    for (size_t i = 0; i < pixels_.size(); ++i) {
      state = state * 1664525u + 1013904223u;
      pixels_[i] = i % 4 == 3 ? 0xFF : static_cast<uint8_t>(state >> 24);
    }
    buffer_.buffer = pixels_.data();
    buffer_.width = width;
    buffer_.height = height;
    if (textureId_ > 0) glint::TextureRegistrar::GetInstance()->MarkTextureFrameAvailable(textureId_);
    return pixels_;
  }

  // 640 × 360 pixels shown at 4:3: bands of 80 on either side.
  void PlayStudioA() {
    Play(ItemData("Studio A", "srt://192.0.2.5:9000"));
    Event({{"event", "videoRectChanged"}, {"width", int64_t(640)}, {"height", int64_t(360)},
           {"aspectWidth", int64_t(3)}, {"aspectHeight", int64_t(4)}});
  }

  std::optional<SnapshotResponse> Take(bool* failed = nullptr, QString* error = nullptr) {
    auto done = createSnapShot(view().rootObject(), registry(), scheduler);
    EXPECT_TRUE(RunUntil([&] { return done.IsSettled(); }));
    if (failed != nullptr) *failed = done.HasError();
    if (done.HasError()) {
      try {
        std::rethrow_exception(done.Error());
      } catch (const std::exception& e) {
        if (error != nullptr) *error = e.what();
      }
      return std::nullopt;
    }
    return done.IsSettled() ? done.Get() : std::nullopt;
  }

  // Runs the program's scheduler on in 5 ms steps, the event loop given real time beside it,
  // until `done` holds or 10 s have passed: the scene graph renders a grab in its own time,
  // which a busy machine stretches past any count of quick steps.
  template <typename Done>
  bool RunUntil(Done done) {
    QDeadlineTimer deadline(10000);
    while (!done()) {
      if (deadline.hasExpired()) return false;
      scheduler.advance(5);
      ui_testing::Drain(2);
      if (!done()) QThread::msleep(1);
    }
    return true;
  }

  QQuickView& view() { return *viewHolder_; }
  QString shots;

 private:
  std::unique_ptr<QQuickView> viewHolder_;
  std::vector<uint8_t> pixels_;
  glint::PixelBuffer buffer_;
  glint::PixelBufferTexture texture_{[this](size_t, size_t) { return &buffer_; }};
  int64_t textureId_ = -1;
};

// Studio A's snapshot: 640 × 360 with a transparent band on either side of the picture, whose
// left half is red and right half blue.
void ExpectStudioAPicture(const QString& path) {
  const QImage picture(path);
  ASSERT_EQ(picture.size(), QSize(640, 360));
  EXPECT_EQ(qAlpha(picture.pixel(40, 180)), 0);   // a band
  EXPECT_EQ(qAlpha(picture.pixel(600, 180)), 0);  // the other
  EXPECT_EQ(QColor(picture.pixel(200, 180)).red(), 0xF0);  // the picture's left half
  EXPECT_EQ(QColor(picture.pixel(440, 180)).blue(), 0xF0);
}

// The picture at its own size is wider than it is shown at 4:3, so the snapshot's picture is a
// reduction of it: the bands stay transparent all the same.
TEST_F(SnapshotTest, AReducedPictureKeepsTheBandsTransparent) {
  UsePicture(640, 360);
  ui_testing::Drain(5);
  PlayStudioA();
  const std::optional<SnapshotResponse> response = Take();
  ASSERT_TRUE(response.has_value());
  ASSERT_NO_FATAL_FAILURE(ExpectStudioAPicture(response->path));
}

// Shown at its own shape, the picture is saved at its own size, byte for byte.
TEST_F(SnapshotTest, APictureIsSavedAtItsOwnSizeByteForByte) {
  const std::vector<uint8_t> noise = UseNoise(96, 54);
  ui_testing::Drain(5);
  Play(ItemData("Studio B", "udp://239.0.0.1:5000"));
  Event({{"event", "videoRectChanged"}, {"width", int64_t(96)}, {"height", int64_t(54)},
         {"aspectWidth", int64_t(1)}, {"aspectHeight", int64_t(1)}});
  const std::optional<SnapshotResponse> response = Take();
  ASSERT_TRUE(response.has_value());
  const QImage saved = QImage(response->path).convertToFormat(QImage::Format_RGBA8888);
  ASSERT_EQ(saved.size(), QSize(96, 54));
  for (int y = 0; y < 54; ++y) {
    ASSERT_EQ(std::memcmp(saved.constScanLine(y), noise.data() + static_cast<size_t>(y) * 96 * 4, 96 * 4), 0) << "row " << y;
  }
}

TEST_F(SnapshotTest, PictureStatisticsAndKlvOfStudioA) {
  PlayStudioA();
  prefs().prefs().snapshotSaveStats = true;
  prefs().prefs().snapshotSaveMetadata = true;
  const QString packet = R"({"UAS Datalink LS":{"items":[{"type":"item","key":"5","name":"Platform Heading Angle","value":350}]}})";
  VideoPlayerKLVDataState& klv = registry().get<VideoPlayerKLVDataState>();
  klv.processNewKLVData("481", VideoPlayerKLVDataState::DATA_SUBTYPE_KLV_SYNC, packet);
  klv.processNewKLVData("1000", VideoPlayerKLVDataState::DATA_SUBTYPE_KLV_ASYNC, packet);
  const bool before = snapshotTriggered().value();

  const std::optional<SnapshotResponse> response = Take();
  ASSERT_TRUE(response.has_value());
  const QString base = shots + "/20250307-090502-srt-Studio A";
  EXPECT_EQ(response->path, base + ".png");
  EXPECT_NE(snapshotTriggered().value(), before);

  EXPECT_EQ(RunTool("ffprobe", {"-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", base + ".png"}).trimmed(),
            "640,360");
  ASSERT_NO_FATAL_FAILURE(ExpectStudioAPicture(base + ".png"));

  EXPECT_EQ(ReadWhole(base + ".stats.json"), "\n\n\n");  // before any poll
  EXPECT_EQ(RunTool("jq", {"-c", ".stream.pid", base + ".klv.json"}), "\"1000\"\n\"481\"\n");
  EXPECT_EQ(RunTool("jq", {"-r", ".timestamp", base + ".klv.json"}), "20250307:090502.047\n20250307:090502.047\n");
  EXPECT_EQ(RunTool("jq", {"-c", ".stream[\"klv-packet\"][\"UAS Datalink LS\"].items[0].value", base + ".klv.json"}),
            "350\n350\n");
}

TEST_F(SnapshotTest, WithoutKlvOrSettingsOnlyThePictureIsWritten) {
  PlayStudioA();
  prefs().prefs().snapshotSaveMetadata = true;  // but no PID
  ASSERT_TRUE(Take().has_value());
  EXPECT_EQ(QDir(shots).entryList(QDir::Files), QStringList({"20250307-090502-srt-Studio A.png"}));
}

TEST_F(SnapshotTest, AFailedWriteStopsTheChainAndRaisesTheAlert) {
  PlayStudioA();
  prefs().prefs().snapshotSaveStats = true;
  prefs().prefs().snapshotSaveMetadata = true;
  registry().get<VideoPlayerKLVDataState>().processNewKLVData(
      "481", 1, R"({"UAS Datalink LS":{"items":[{"type":"item","key":"5","name":"Platform Heading Angle","value":1}]}})");
  // The statistics file cannot be written: a folder holds its name.
  const QString base = shots + "/20250307-090502-srt-Studio A";
  ASSERT_TRUE(QDir().mkpath(base + ".stats.json"));
  const bool before = snapshotTriggered().value();
  bool failed = false;
  QString error;
  EXPECT_FALSE(Take(&failed, &error).has_value());
  EXPECT_TRUE(failed);
  EXPECT_NE(error.indexOf("stats.json"), -1) << error.toStdString();
  EXPECT_TRUE(QFile::exists(base + ".png"));
  EXPECT_FALSE(QFile::exists(base + ".klv.json"));
  EXPECT_EQ(snapshotTriggered().value(), before);

  // Through the bar's action: the alert, and no toast.
  SnapshotAction action;
  action.onPressSnapShot(view().rootObject());
  QObject* title = nullptr;
  RunUntil([&] {
    for (QObject* item : view().contentItem()->findChildren<QObject*>("alertTitle")) title = item;
    return title != nullptr;
  });
  ASSERT_NE(title, nullptr) << "no alert";
  EXPECT_EQ(title->property("text").toString(), "Error saving Snapshot");
  scheduler.advance(400);
  EXPECT_EQ(ToastOverlay::instance()->toast(), nullptr);
}

TEST_F(SnapshotTest, TheToastViewsThePictureThroughAFileUrl) {
  PlayStudioA();
  SnapshotAction action;
  action.onPressSnapShot(view().rootObject());
  RunUntil([] { return ToastOverlay::instance()->toast() != nullptr; });
  ASSERT_NE(ToastOverlay::instance()->toast(), nullptr);
  const QString path = ToastOverlay::instance()->toast()->property("path").toString();
  EXPECT_EQ(path, shots + "/20250307-090502-srt-Studio A.png");
  EXPECT_TRUE(action.view(path));
  EXPECT_EQ(launcher.launched.back(), QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
  EXPECT_EQ(launcher.launched.back().indexOf("%20"), launcher.launched.back().indexOf("Studio") + 6);
  EXPECT_FALSE(action.view(shots + "/gone.png"));
  ToastOverlay::instance()->deleteToastOverlay();
}

// With no folder chosen (a first start) a snapshot goes to the user's downloads folder, or home
// while there is none, and the settings show that folder and open it: never the program's
// working folder, which the window names nowhere.
TEST_F(SnapshotTest, WithNoFolderChosenTheSnapshotGoesWhereTheSettingsShow) {
  struct Environment {
    explicit Environment(const QString& home) : home_(qgetenv("HOME")), config_(qgetenv("XDG_CONFIG_HOME")) {
      qputenv("HOME", home.toUtf8());
      qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
    }
    ~Environment() {
      qputenv("HOME", home_);
      if (config_.isEmpty()) qunsetenv("XDG_CONFIG_HOME"); else qputenv("XDG_CONFIG_HOME", config_);
    }
    QByteArray home_, config_;
  };
  const QString home = folder.filePath("home");
  ASSERT_TRUE(QDir().mkpath(home));
  Environment environment(home);
  prefs().prefs().snapshotDirectory.clear();
  PlayStudioA();
  LeftSettingPanelState page(registry());
  for (const QString& expected : {home, home + "/Downloads"}) {
    SCOPED_TRACE(expected.toStdString());
    QDir().mkpath(expected);
    EXPECT_EQ(page.snapshotDirectory(), expected);
    const std::optional<SnapshotResponse> response = Take();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->path, expected + "/20250307-090502-srt-Studio A.png");
    EXPECT_TRUE(QFile::exists(response->path));
    ASSERT_TRUE(page.openFolder()) << "the folder's button opens nothing";
    EXPECT_EQ(launcher.launched.back(), QUrl::fromLocalFile(expected).toString(QUrl::FullyEncoded));
  }
  EXPECT_EQ(prefs().prefs().snapshotDirectory, "") << "the default is shown, not stored as the user's choice";
  EXPECT_FALSE(QFile::exists(QDir::current().filePath("20250307-090502-srt-Studio A.png")));
}

TEST_F(SnapshotTest, TheMetadataOverlayIsIncludedOnlyWhenShownAndAsked) {
  PlayStudioA();
  VideoPlayerKLVDataState& klv = registry().get<VideoPlayerKLVDataState>();
  klv.processNewKLVData(
      "481", 1, R"({"UAS Datalink LS":{"items":[{"type":"item","key":"5","name":"Platform Heading Angle","value":350}]}})");
  klv.setSelectedPID("481");
  const QString path = shots + "/20250307-090502-srt-Studio A.png";
  auto picture = [&](bool shown, bool asked) {
    klv.setShowKLVOverlay(shown);
    prefs().prefs().snapshotIncludeMetaOverlay = asked;
    EXPECT_TRUE(Take().has_value());
    return QImage(path);
  };
  const QImage bare = picture(false, true);
  EXPECT_EQ(picture(true, false), bare);
  const QImage covered = picture(true, true);
  ASSERT_EQ(covered.size(), bare.size());
  EXPECT_NE(covered, bare);
}
