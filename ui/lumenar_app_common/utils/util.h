// Small functions of the UI: file names and folders, date texts, indented JSON, whole-file
// reading and writing, pictures of views, text measuring, and handing web and mail links to
// the desktop.
#pragma once

#include <optional>
#include <string_view>

#include <QByteArray>
#include <QDateTime>
#include <QFont>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include "lumenar_app_common/utils/date_time.h"
#include "lumenar_app_common/utils/ui_scheduler.h"
#include "ondrel_glint/ondrel_future.h"

class QQuickItem;

namespace glint {
class UrlLauncher;
}

namespace lumenar {

// A title made usable as a file name: the characters / ? < > \ : * | " and the control
// characters removed, a name of dots only or a reserved device name (con, prn, aux, nul,
// com0-9, lpt0-9, with any extension) emptied, trailing dots and blanks removed, at most 255
// characters kept. The names stay portable to the other desktop systems the files may go to.
QString sanitizeFilename(const QString& name);

// "2024-03-05T06:07:08.00": hundredths of a second, "Z" for a UTC time.
QString toIso8601String(const DateTime& time);
QString toIso8601String(const QDateTime& time);

// The JSON text again, one element per line, indent blanks per level, member order kept;
// for text that does not parse, two debug lines ("prettyJson failed: ...", "prettyJson: "
// and the text) and the empty text.
QString prettyJson(std::string_view text, int indent = 2);

// The whole file as UTF-8 text; the empty text when it cannot be read or is not UTF-8.
QString readStringSync(const QString& path);
// Create or replace the file with the text (UTF-8) or the bytes; the folder must exist. A
// failure is the future's error.
ondrel_glint::Future<void> saveString(const QString& path, const QString& text);
ondrel_glint::Future<void> savePNGImage(const QString& path, const QByteArray& bytes);

// A PNG of what item shows, delayMs from now (so that textures can deliver a frame), made at
// imageSize for a view of logicalSize; none when the item cannot be grabbed (it is not in a
// window that shows) or no picture came back.
ondrel_glint::Future<std::optional<QByteArray>> createImageFromWidget(QQuickItem* item, UiScheduler& scheduler,
                                                                      int delayMs, QSizeF logicalSize,
                                                                      QSize imageSize);

// The local folder of a file URL with a trailing separator (file:///home/u/clip.ts gives
// /home/u/), in the system's own form; the empty text for a URL that names no local file.
QString getDirectoryFromFileUri(const QString& fileUri);

// The width of the text laid out in the font, wrapped at 5000 logical pixels.
double getTextWidth(const QString& text, const QFont& font);

// Where item is painted, in its window's coordinates; none without an item in a window.
std::optional<QRectF> globalPaintBounds(const QQuickItem* item);

// Opens the link with the desktop's program when the launcher can; otherwise the debug line
// "Could not launch " and the link (its secrets masked).
ondrel_glint::Future<void> launchWebSite(const QString& url, glint::UrlLauncher* launcher);

// A feedback mail to address: subject "Lumenar Viewer Feedback", a body of three line
// breaks and "Lumenar Viewer <version>.<buildNumber> <system> <system version>".
QString feedbackMailLink(const QString& address, const QString& version, const QString& buildNumber,
                         const QString& systemName, const QString& systemVersion);
// Builds the link for this system (QSysInfo) and opens it like launchWebSite.
ondrel_glint::Future<void> launchEmailSubmission(const QString& address, const QString& version,
                                                 const QString& buildNumber, glint::UrlLauncher* launcher);

// A version text reporting "10.0" with a build of 22000 or later reads as 11.
QString FixWindowsVersionIssue(const QString& versionText);
// The same over this system's version text.
QString FixWindowsVersionIssue();

}  // namespace lumenar
