#include "lumenar_app/presentation/panels/right_panels/logger_panel.h"

#include "lumenar_app_common/services/logger_state.h"
#include "lumenar_app_common/services/right_panel_state.h"
#include "lumenar_app_common/utils/debug_log.h"

namespace lumenar {

LoggerPanelState::LoggerPanelState(QObject* parent) : LoggerPanelState(ServiceRegistry::instance(), parent) {}

LoggerPanelState::LoggerPanelState(ServiceRegistry& registry, QObject* parent) : QObject(parent), registry_(registry) {
  connect(&registry_.get<LoggerState>(), &LoggerState::linesChangedChanged, this, &LoggerPanelState::updateData);
}

void LoggerPanelState::updateData() {
  ++revision_;
  emit linesChanged();
  if (copied_) {
    copied_ = false;
    emit copiedChanged();
  }
}

int LoggerPanelState::lineCount() const { return static_cast<int>(registry_.get<LoggerState>().lines().size()); }

QString LoggerPanelState::lineAt(int row, int /*revision*/) const {
  const auto& lines = registry_.get<LoggerState>().lines();
  const std::optional<QString> line = lines.get(lines.size() - 1 - row);
  return line ? maskUrl(*line) : QString();
}

void LoggerPanelState::copy() {
  copied_ = true;
  emit copiedChanged();
  registry_.get<LoggerState>().copyToClipboard();
}

void LoggerPanelState::hide() {
  registry_.get<LoggerState>().setLoggerShowing(false);
  RightPanelState& panel = registry_.get<RightPanelState>();
  if (panel.openedForLog) panel.close();
}

}  // namespace lumenar
