/*
 * Each log event of the engine becomes one line in a bounded list, and flipping a flag tells the
 * views to read the list again. When the engine stops being ready, the list is emptied silently
 * and the panel is hidden.
 */
#include "lumenar_app_common/services/logger_state.h"

#include <QClipboard>
#include <QGuiApplication>

#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/utils/debug_log.h"

namespace lumenar {

LoggerState::LoggerState(ServiceRegistry& registry) {
  VideoPlayerEngine& engine = registry.get<VideoPlayerEngine>();
  connect(&engine, &VideoPlayerEngine::logUpdatedChanged, this, [this, &engine] { log(engine.logMessage()); });
  connect(&engine, &VideoPlayerEngine::playerReadyChanged, this, [this, &engine] {
    if (!engine.playerReady()) {
      clear();
      setLoggerShowing(false);
    }
  });
}

void LoggerState::setLoggerShowing(bool showing) {
  if (showing == loggerShowing_) return;
  loggerShowing_ = showing;
  emit loggerShowingChanged();
}

void LoggerState::log(const QString& line) {
  // Fullness is read before the push, so a log of 2000 lines grows to 2001 and popTop brings it
  // back to 2000 by dropping the oldest.
  const bool full = lines_.size() >= kMaxLines;
  lines_.push(line);
  if (full) lines_.popTop();
  linesChanged_ = !linesChanged_;
  emit linesChangedChanged();
}

void LoggerState::copyToClipboard() const {
  QString text;
  // The log may quote stream URLs; their secrets stay off the clipboard.
  lines_.forEach([&](const QString& line) { text += maskLine(line); });
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

}  // namespace lumenar
