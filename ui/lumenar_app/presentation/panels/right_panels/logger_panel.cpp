/*
 * Keeps a masked, newest-first copy of the log in step with LoggerState. Each linesChangedChanged
 * signal runs updateData, which compares the log with shown_, the unmasked lines last taken in,
 * and then either patches the rows or rebuilds them. rows_ and shown_ must change together,
 * because row positions are worked out from the size of shown_.
 */
#include "lumenar_app/presentation/panels/right_panels/logger_panel.h"

#include <algorithm>

#include "lumenar_app_common/services/logger_state.h"
#include "lumenar_app_common/services/right_panel_state.h"
#include "lumenar_app_common/utils/debug_log.h"

namespace lumenar {

LoggerPanelState::LoggerPanelState(QObject* parent) : LoggerPanelState(ServiceRegistry::instance(), parent) {}

LoggerPanelState::LoggerPanelState(ServiceRegistry& registry, QObject* parent)
    : QObject(parent), registry_(registry), rows_(this) {
  connect(&registry_.get<LoggerState>(), &LoggerState::linesChangedChanged, this, &LoggerPanelState::updateData);
  updateData();
}

namespace {

// How many of the oldest shown lines the log dropped, when the log is what was shown less
// those and with lines added after; -1 when it is something else (cleared, or refilled).
qsizetype DroppedFromTheFront(const QList<QString>& shown, const QList<QString>& now) {
  // The smallest drop that fits wins. With a, b, c shown and b, c, d in the log, 0 fails on a
  // against b, and 1 leaves b, c, which matches, so 1 is returned.
  for (qsizetype dropped = 0; dropped <= shown.size(); ++dropped) {
    const qsizetype kept = shown.size() - dropped;
    if (kept > now.size()) continue;
    // Nothing shown survives, or nothing was shown; updateData tells the two apart by whether
    // shown_ is empty.
    if (kept == 0) return dropped;
    if (shown[dropped] != now[0] || shown.last() != now[kept - 1]) continue;
    if (std::equal(shown.begin() + dropped, shown.end(), now.begin())) return dropped;
  }
  return -1;
}

}  // namespace

void LoggerPanelState::setHeld(bool held) {
  if (held == held_) return;
  held_ = held;
  emit heldChanged();
  // Only a release with changes waiting refreshes, and one pass covers however many came.
  if (!held_ && pending_) updateData();
}

void LoggerPanelState::updateData() {
  if (copied_) {
    copied_ = false;
    emit copiedChanged();
  }
  if (held_) {
    pending_ = true;
    return;
  }
  pending_ = false;
  const QList<QString>& now = registry_.get<LoggerState>().lines().items();
  const qsizetype dropped = DroppedFromTheFront(shown_, now);
  const auto masked = [](const QList<QString>& lines) {
    QList<LogLine> rows;
    rows.reserve(lines.size());
    // Newest first.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) rows.append({maskLine(*line)});
    return rows;
  };
  if (dropped < 0 || (dropped == shown_.size() && !shown_.isEmpty())) {
    rows_.reset(masked(now));
  } else {
    // Rows run opposite to shown_, so the oldest lines are the last rows. In the example above the
    // row of a goes, then mid(2) yields d for row 0.
    rows_.removeAt(rows_.size() - dropped, dropped);
    rows_.insertAt(0, masked(now.mid(shown_.size() - dropped)));
  }
  shown_ = now;
}

QString LoggerPanelState::lineAt(int row) const {
  return row >= 0 && row < rows_.size() ? rows_.at(row).line : QString();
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
