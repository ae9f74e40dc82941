// The desktop's light or dark preference, from the settings portal's
// org.freedesktop.appearance color-scheme (1: prefers dark; 0, 2 or no portal: light). It is
// read once without blocking start-up and followed while the program runs.
#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QString>

class DesktopColorScheme : public QObject {
  Q_OBJECT

 public:
  DesktopColorScheme();

  bool PrefersDark() const { return prefersDark_; }

  // The value of color-scheme as the portal sends it: a number, possibly wrapped in variants.
  static bool IsDark(const QVariant& value);

 signals:
  // The preference has changed (also when the first answer differs from the light default).
  void Changed();

 private slots:
  void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  void Set(bool prefersDark);

  bool prefersDark_ = false;
};
