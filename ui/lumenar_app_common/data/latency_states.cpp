/*
 * Maps each latency preset to its milliseconds and label, and any number of milliseconds back to a
 * preset.
 */
#include "lumenar_app_common/data/latency_states.h"

namespace lumenar {

int LatencyStates::milliseconds(Value value) {
  switch (value) {
    case UltraLowLatency: return 0;
    case LowLatency: return 60;
    case BalancedLatency: return 160;
    case HighQualityLatency: return 260;
  }
  // Reached only by a number cast to Value that names no preset; it counts as Balanced.
  return 160;
}

QString LatencyStates::label(Value value) {
  switch (value) {
    case UltraLowLatency: return "Ultra-Low";
    case LowLatency: return "Low";
    case BalancedLatency: return "Balanced";
    case HighQualityLatency: return "High Quality";
  }
  return QString();
}

// Each band starts at its preset's own milliseconds, so presets survive the round trip, while 200
// becomes Balanced and reads back as 160.
LatencyStates::Value LatencyStates::fromMilliseconds(int64_t ms) {
  if (ms >= 0 && ms <= 59) return UltraLowLatency;
  if (ms >= 60 && ms <= 159) return LowLatency;
  if (ms >= 160 && ms <= 259) return BalancedLatency;
  return HighQualityLatency;
}

}  // namespace lumenar
