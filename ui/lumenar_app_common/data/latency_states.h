// LatencyStates: the latency presets of the settings panel, each with its milliseconds and
// its label ("Balanced: 160" is the text of a preset).
#pragma once

#include <QObject>
#include <QString>

namespace lumenar {

class LatencyStates {
  Q_GADGET

 public:
  enum Value { UltraLowLatency, LowLatency, BalancedLatency, HighQualityLatency };
  Q_ENUM(Value)

  static int milliseconds(Value value);
  static QString label(Value value);
  static QString text(Value value) { return label(value) + ": " + QString::number(milliseconds(value)); }
  // 0-59 Ultra-Low, 60-159 Low, 160-259 Balanced, anything else High Quality.
  static Value fromMilliseconds(int64_t ms);
};

}  // namespace lumenar
