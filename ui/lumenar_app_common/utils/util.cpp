#include "lumenar_app_common/utils/util.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QSysInfo>
#include <QUrl>

#include <stdexcept>

#include "glint/plugins/glint_desktop_plugins.h"
#include "lumenar_app_common/utils/debug_log.h"
#include "lumenar_app_common/utils/json_text.h"
#include "ondrel_glint/messages/ondrel_json.h"

namespace lumenar {

using ondrel_glint::Future;
using ondrel_glint::Promise;

QString sanitizeFilename(const QString& name) {
  QString out;
  out.reserve(name.size());
  for (QChar c : name) {
    const char16_t u = c.unicode();
    if (QStringView(u"/?<>\\:*|\"").contains(c)) continue;
    if (u <= 0x1f || (u >= 0x80 && u <= 0x9f)) continue;
    out += c;
  }
  static const QRegularExpression dotsOnly(R"(^\.+$)");
  static const QRegularExpression reserved(R"(^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\..*)?$)",
                                           QRegularExpression::CaseInsensitiveOption);
  if (dotsOnly.match(out).hasMatch()) out.clear();
  if (reserved.match(out).hasMatch()) out.clear();
  while (!out.isEmpty() && (out.back() == QLatin1Char('.') || out.back() == QLatin1Char(' '))) out.chop(1);
  return out.left(255);
}

namespace {

QString Pad2(int value) { return QString::number(value).rightJustified(2, QLatin1Char('0')); }

}  // namespace

QString toIso8601String(const DateTime& time) {
  const DateTime::Fields f = time.fields();
  return formatIsoYear(f.year) + "-" + Pad2(f.month) + "-" + Pad2(f.day) + "T" + Pad2(f.hour) + ":" + Pad2(f.minute) +
         ":" + Pad2(f.second) + "." + Pad2(f.millisecond / 10) + (time.isUtc() ? "Z" : "");
}

QString toIso8601String(const QDateTime& time) {
  const bool utc = time.timeSpec() == Qt::UTC;
  return toIso8601String(DateTime::fromMicrosecondsSinceEpoch(time.toMSecsSinceEpoch() * 1000, utc));
}

QString prettyJson(std::string_view text, int indent) {
  try {
    rapidjson::Document document;
    ondrel_glint::ParseJson(text, document);
    return QString::fromStdString(writeJson(document, indent));
  } catch (const std::exception& error) {
    debugLog(QString("prettyJson failed: ") + error.what());
    debugLog("prettyJson: " +
             maskJsonText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
    return QString();
  }
}

QString readStringSync(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return QString();
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(bytes);
  return decoder.hasError() ? QString() : text;
}

namespace {

Future<void> WriteWhole(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
    return Future<void>::Failed(std::make_exception_ptr(
        std::runtime_error("Unable to write '" + path.toStdString() + "': " + file.errorString().toStdString())));
  }
  return Future<void>::Ready();
}

}  // namespace

Future<void> saveString(const QString& path, const QString& text) { return WriteWhole(path, text.toUtf8()); }
Future<void> savePNGImage(const QString& path, const QByteArray& bytes) { return WriteWhole(path, bytes); }

Future<std::optional<QByteArray>> createImageFromWidget(QQuickItem* item, UiScheduler& scheduler, int delayMs,
                                                        QSizeF logicalSize, QSize imageSize) {
  Promise<std::optional<QByteArray>> promise;
  QPointer<QQuickItem> target(item);
  scheduler.runLater(delayMs, [promise, target, logicalSize, imageSize] {
    if (target.isNull() || logicalSize.isEmpty()) {
      promise.Set(std::nullopt);
      return;
    }
    target->setSize(logicalSize);
    QSharedPointer<QQuickItemGrabResult> grab = target->grabToImage(imageSize);
    if (grab.isNull()) {
      promise.Set(std::nullopt);
      return;
    }
    // The result must live until it is ready; it is let go from the event loop afterwards,
    // not inside its own signal.
    auto keep = std::make_shared<QSharedPointer<QQuickItemGrabResult>>(grab);
    QQuickItemGrabResult* result = grab.data();
    QObject::connect(result, &QQuickItemGrabResult::ready, result, [promise, keep, result] {
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      const QImage image = result->image();
      if (image.isNull() || !image.save(&buffer, "PNG") || png.isEmpty()) {
        promise.Set(std::nullopt);
      } else {
        promise.Set(std::optional<QByteArray>(png));
      }
      QTimer::singleShot(0, [keep] { keep->reset(); });
    });
  });
  return promise.GetFuture();
}

QString getDirectoryFromFileUri(const QString& fileUri) {
  const QUrl url(fileUri);
  if (!url.isLocalFile()) return QString();
  const QString folder = QFileInfo(url.toLocalFile()).path();
  QString native = QDir::toNativeSeparators(folder);
  if (!native.endsWith(QDir::separator())) native += QDir::separator();
  return native;
}

double getTextWidth(const QString& text, const QFont& font) {
  const QFontMetricsF metrics(font);
  return metrics.boundingRect(QRectF(0, 0, 5000, 1e6), Qt::TextWordWrap, text).width();
}

std::optional<QRectF> globalPaintBounds(const QQuickItem* item) {
  if (item == nullptr || item->window() == nullptr) return std::nullopt;
  return item->mapRectToScene(item->boundingRect());
}

Future<void> launchWebSite(const QString& url, glint::UrlLauncher* launcher) {
  const std::string text = url.toStdString();
  if (launcher != nullptr && launcher->CanLaunch(text)) {
    launcher->Launch(text);
  } else {
    debugLog("Could not launch " + maskUrl(url));
  }
  return Future<void>::Ready();
}

QString feedbackMailLink(const QString& address, const QString& version, const QString& buildNumber,
                         const QString& systemName, const QString& systemVersion) {
  auto encode = [](const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!~*'()"));
  };
  const QString body = "\n\n\nLumenar Viewer " + version + "." + buildNumber + " " + systemName + " " + systemVersion;
  const QString link = "mailto:" + encode(address) + "?subject=" + encode("Lumenar Viewer Feedback") +
                       "&body=" + encode(body);
  return QUrl(link, QUrl::StrictMode).toString(QUrl::FullyEncoded);
}

Future<void> launchEmailSubmission(const QString& address, const QString& version, const QString& buildNumber,
                                   glint::UrlLauncher* launcher) {
  return launchWebSite(feedbackMailLink(address, version, buildNumber, QSysInfo::prettyProductName(),
                                        FixWindowsVersionIssue()),
                       launcher);
}

QString FixWindowsVersionIssue(const QString& versionText) {
  const QStringList parts = versionText.split(QLatin1Char(' '));
  if (!versionText.contains("10.0") || parts.size() <= 3) return versionText;
  bool ok = false;
  const QString last = parts.last();
  const int build = last.left(last.size() - 1).toInt(&ok);
  if (ok && build > 21999) return QString(versionText).replace("10", "11");
  return versionText;
}

QString FixWindowsVersionIssue() {
  return FixWindowsVersionIssue(QSysInfo::kernelType() + " " + QSysInfo::kernelVersion());
}

}  // namespace lumenar
