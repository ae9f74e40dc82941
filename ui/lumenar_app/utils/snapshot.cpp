/*
 * Turns the frame the player currently shows into files on disk and reports the outcome in the
 * window. A press starts a coroutine that builds a temporary QML scene around the player's
 * texture, waits for it to be rendered to PNG bytes, then gathers names and texts and writes the
 * files one after another. The free functions for titles, stamps and paths feed that coroutine and
 * keep no state. Two process-wide objects are shared: the replaceable clock and the flag that is
 * flipped after a finished snapshot, which the QML-facing object passes on as its own signal.
 */
#include "lumenar_app/utils/snapshot.h"

#include <QDir>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <cmath>
#include <stdexcept>

#include "glint/plugins/glint_desktop_plugins.h"
#include "lumenar_app/services/services.h"
#include "lumenar_app_common/kovi_ui/kovi_ui_popups.h"
#include "lumenar_app_common/services/app_prefs.h"
#include "lumenar_app_common/services/klv_state.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/utils/debug_log.h"
#include "lumenar_app_common/utils/ui_platform.h"
#include "lumenar_app_common/utils/util.h"
#include "lumenar_app_common/widgets/toast_overlay.h"

namespace lumenar {

using ondrel_glint::Future;

namespace {

constexpr const char* kSceneUrl = "qrc:/Lumenar/App/utils/SnapshotScene.qml";
constexpr const char* kToastUrl = "qrc:/Lumenar/App/utils/SnapshotToastWidget.qml";
constexpr int kTextureWaitMs = 20;
constexpr qsizetype kMaxFileNameBytes = 255;
// The title is cut against this one even for the shorter endings, so all files of a snapshot share
// exactly the same base name.
constexpr const char* kLongestExtension = ".stats.json";

// Returned by reference so that setSnapshotClock can assign to it; an empty function means the
// system time is used.
std::function<QDateTime()>& Clock() {
  static std::function<QDateTime()> clock;
  return clock;
}

QDateTime Now() { return Clock() ? Clock()() : QDateTime::currentDateTime(); }

// Pads but never shortens: Pad(7, 2) gives "07", while Pad(123, 2) stays "123".
QString Pad(int value, int digits) { return QString::number(value).rightJustified(digits, QLatin1Char('0')); }

// The longest start of text whose UTF-8 form takes at most maxBytes, cut between characters.
QString CutToUtf8Bytes(const QString& text, qsizetype maxBytes) {
  // bytes counts UTF-8 output and end counts UTF-16 units. With "aé😀" and a limit of 6, the sizes
  // are 1, 2 and 4: the third would reach 7, so end stops at 2 and "aé" remains. A limit of zero
  // or less gives an empty string.
  qsizetype bytes = 0;
  qsizetype end = 0;
  while (end < text.size()) {
    // Both halves of a surrogate pair are measured and taken together, since half a pair has no
    // valid UTF-8 form.
    const bool pair = text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
    const qsizetype units = pair ? 2 : 1;
    const qsizetype size = text.mid(end, units).toUtf8().size();
    if (bytes + size > maxBytes) break;
    bytes += size;
    end += units;
  }
  // The trimming below also applies when the whole text fits: "Clip 1. ." becomes "Clip 1".
  QString cut = text.left(end);
  // A cut may leave a trailing blank or dot, which file systems drop or refuse.
  while (!cut.isEmpty() && (cut.back() == QLatin1Char('.') || cut.back() == QLatin1Char(' '))) cut.chop(1);
  return cut;
}

// The scene that is rendered: the texture fitted to the display aspect ratio on a transparent
// ground, and the metadata overlay when asked. It hangs in the window (a grab needs a window
// that draws) under a holder that clips it out of the window's own picture.
QQuickItem* ComposeScene(QQuickItem* context, const QVariantMap& properties) {
  if (context == nullptr || context->window() == nullptr) return nullptr;
  QQmlEngine* engine = qmlEngine(context);
  if (engine == nullptr) return nullptr;
  QQmlComponent component(engine, QUrl(QString::fromLatin1(kSceneUrl)));
  auto* holder = new QQuickItem(context->window()->contentItem());
  holder->setClip(true);
  holder->setSize(QSizeF(0, 0));
  QObject* made = component.createWithInitialProperties(properties, qmlContext(context));
  auto* scene = qobject_cast<QQuickItem*>(made);
  // Null when creation failed and also when the root object is not an item; in the second case
  // made is still a live object, which is why it is deleted here too.
  if (scene == nullptr) {
    debugLog("createSnapShot: " + component.errorString());
    delete made;
    delete holder;
    return nullptr;
  }
  // The holder owns the scene from here on, so the QML garbage collector must leave it alone and
  // deleting the holder is enough to release both.
  QQmlEngine::setObjectOwnership(scene, QQmlEngine::CppOwnership);
  // Two separate trees: the QObject parent decides lifetime, the parent item decides where the
  // scene is drawn.
  scene->setParent(holder);
  scene->setParentItem(holder);
  return scene;
}

// An exception_ptr can only be inspected by rethrowing it. The pointer must not be null.
QString ErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromStdString(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

void ShowToast(QQuickItem* context, const QString& path) {
  QQmlEngine* engine = context != nullptr ? qmlEngine(context) : nullptr;
  if (engine == nullptr) return;
  // One component per engine, kept by the engine.
  static QPointer<QQmlComponent> component;
  // The QPointer turns null when the engine deletes its component, so a new engine never meets a
  // stale one.
  if (component.isNull() || component->engine() != engine) {
    component = new QQmlComponent(engine, QUrl(QString::fromLatin1(kToastUrl)), engine);
  }
  ToastOverlay::instance()->Show(context, component, {{QStringLiteral("path"), path}}, nullptr);
}

}  // namespace

SnapshotTriggered& snapshotTriggered() {
  // Allocated on first use and never deleted, so connections to it hold until the process ends.
  static SnapshotTriggered* triggered = new SnapshotTriggered;
  return *triggered;
}

// A name wins over anything in the address: scheme "rtsp" and name "Cam 1" give "rtsp-Cam 1". The
// result may still hold characters a file name cannot, so createSnapShot passes it through
// sanitizeFilename.
QString createSnapshotTitle(const std::optional<ItemData>& item) {
  if (!item) return QString();
  const QUrl url(item->url);
  const bool parsed = url.isValid() && !url.scheme().isEmpty();
  if (!item->name.isEmpty()) return parsed ? url.scheme() + "-" + item->name : item->name;
  if (parsed) {
    if (url.scheme() == QLatin1String("file") && !url.path().isEmpty()) {
      // The last path segment, whichever separator the address was written with.
      const QString& text = item->url;
      // The cut is made before decoding, so an encoded slash does not split the name. Without any
      // separator both searches give -1 and the whole text is kept. A last segment "My%20clip.ts"
      // becomes "file-My clip.ts".
      const qsizetype cut = std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
      return "file-" + QUrl::fromPercentEncoding(text.mid(cut + 1).toUtf8());
    }
    // QUrl reports -1 when the address names no port.
    if (url.port() != -1) return url.scheme() + "-" + url.host() + "-" + QString::number(url.port());
    return url.scheme() + "-" + url.host();
  }
  return item->getTitle();
}

QString snapshotStamp(const QDateTime& time) {
  const QDate d = time.date();
  const QTime t = time.time();
  return Pad(d.year(), 4) + Pad(d.month(), 2) + Pad(d.day(), 2) + "-" + Pad(t.hour(), 2) + Pad(t.minute(), 2) +
         Pad(t.second(), 2);
}

QString klvTimestamp(const QDateTime& time) {
  const QDate d = time.date();
  const QTime t = time.time();
  return Pad(d.year(), 4) + Pad(d.month(), 2) + Pad(d.day(), 2) + ":" + Pad(t.hour(), 2) + Pad(t.minute(), 2) +
         Pad(t.second(), 2) + "." + Pad(t.msec(), 3);
}

QString snapshotFolder(const QString& chosen) {
  return chosen.isEmpty() ? QDir::toNativeSeparators(AppPrefs::downloadsFolder()) : chosen;
}

SnapshotPaths snapshotPaths(const QString& folder, const QString& stamp, const QString& title) {
  const QString prefix = stamp + "-";
  // Counted in bytes, not characters. A 15-character stamp plus the dash takes 16 and the longest
  // ending 11, leaving 255 - 16 - 11 = 228 for the title.
  const qsizetype room = kMaxFileNameBytes - prefix.toUtf8().size() - qsizetype(qstrlen(kLongestExtension));
  const QString base = QDir(folder.isEmpty() ? QDir::currentPath() : folder).filePath(prefix + CutToUtf8Bytes(title, room));
  const QString native = QDir::toNativeSeparators(base);
  return {native + ".png", native + ".stats.json", native + ".klv.json"};
}

void setSnapshotClock(std::function<QDateTime()> clock) { Clock() = std::move(clock); }

// The services and the scheduler are held by reference across the suspensions, so they must
// outlive the returned future. The context is used only before the first co_await.
Future<std::optional<SnapshotResponse>> createSnapShot(QQuickItem* context, ServiceRegistry& registry,
                                                       UiScheduler& scheduler) {
  VideoPlayerEngine& engine = registry.get<VideoPlayerEngine>();
  VideoPlayerKLVDataState& klv = registry.get<VideoPlayerKLVDataState>();
  AppPrefs& prefs = registry.get<AppPrefs>();
  // Rounded to whole pixels and kept at 1 or more, so a video size of 0 by 0 still gives a valid 1
  // by 1 target.
  const QSize size(std::max(1, static_cast<int>(std::lround(engine.videoWidth()))),
                   std::max(1, static_cast<int>(std::lround(engine.videoHeight()))));
  const bool overlay = prefs.prefs().snapshotIncludeMetaOverlay && klv.showKLVOverlay();
  QQuickItem* scene = ComposeScene(context, {{QStringLiteral("textureId"), static_cast<qint64>(engine.playerID())},
                                             {QStringLiteral("aspectRatio"), engine.aspectRatio()},
                                             {QStringLiteral("includeOverlay"), overlay},
                                             {QStringLiteral("width"), size.width()},
                                             {QStringLiteral("height"), size.height()}});
  if (scene == nullptr) co_return std::nullopt;
  // The holder belongs to the window's content item and can vanish with the window during the
  // wait.
  QPointer<QQuickItem> holder(scene->parentItem());
  const std::optional<QByteArray> png = co_await createImageFromWidget(scene, scheduler, kTextureWaitMs, QSizeF(size), size);
  // Released before the result is checked, so a rendering without a picture leaves no scene behind
  // either.
  if (holder) holder->deleteLater();
  if (!png) co_return std::nullopt;

  // Everything written belongs to the moment the picture became available.
  const QDateTime now = Now();
  // A copy, so preferences changed while the files are being written do not affect this snapshot.
  // The texts below are likewise built before the first write suspends.
  const AppPrefsData settings = prefs.prefs();
  const SnapshotPaths paths = snapshotPaths(snapshotFolder(settings.snapshotDirectory), snapshotStamp(now),
                                            sanitizeFilename(createSnapshotTitle(engine.currentItem())));
  const QString stats = buildStatsString(engine.inputStatsJson(), engine.videoDecoderStatsJson(),
                                         engine.audioDecoderStatsJson());
  const QString klvText = buildKLVString(klvTimestamp(now), klv.klvItems());

  // A failing write leaves the coroutine here: files already written stay, and the flip below is
  // not reached.
  co_await savePNGImage(paths.picture, *png);
  if (settings.snapshotSaveStats) co_await saveString(paths.stats, stats);
  // Without KLV text no file is made, even when the preference asks for one.
  if (settings.snapshotSaveMetadata && !klvText.isEmpty()) co_await saveString(paths.klv, klvText);
  snapshotTriggered().flip();
  co_return SnapshotResponse{paths.picture};
}

SnapshotAction::SnapshotAction(QObject* parent) : QObject(parent) {
  connect(&snapshotTriggered(), &SnapshotTriggered::valueChanged, this, &SnapshotAction::triggeredChanged);
}

void SnapshotAction::onPressSnapShot(QQuickItem* context) {
  ToastOverlay::instance()->Close(nullptr);
  // The continuations run later, when the item may be gone. They capture this pointer and not the
  // action itself.
  QPointer<QQuickItem> where(context);
  createSnapShot(context, ServiceRegistry::instance(), appScheduler()).Then([where](const auto& done) {
    if (done.HasError()) {
      if (where) KOVIUIAlerts().showOkayAlert(where, QStringLiteral("Error saving Snapshot"), ErrorText(done.Error()));
      return;
    }
    const std::optional<SnapshotResponse>& response = done.Get();
    // No picture is not treated as an error: neither toast nor alert appears.
    if (!response) return;
    const QString path = response->path;
    delay(appScheduler(), kToastDelayMs).Then([where, path](const auto&) {
      if (where) ShowToast(where, path);
    });
  });
}

bool SnapshotAction::view(const QString& path) {
  // Encoded because the launcher takes a URL and not a path: a space in the file name becomes
  // "%20".
  const QString address = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
  glint::UrlLauncher* launcher = uiPlatform().urlLauncher;
  if (launcher == nullptr || !launcher->CanLaunch(address.toStdString())) {
    debugLog("Could not launch " + address);
    return false;
  }
  launcher->Launch(address.toStdString());
  return true;
}

}  // namespace lumenar
