// Sleep and wake of the machine, from logind's PrepareForSleep signal on the system bus,
// turned into the power-broadcast window message (suspend, resume) for the view's top-level
// window. Without a system bus it says so once on standard error and sends nothing.
#pragma once

#include <QObject>

namespace glint {

class View;

class PowerWatcher : public QObject {
  Q_OBJECT

 public:
  explicit PowerWatcher(View* view);

 private slots:
  void PrepareForSleep(bool start);

 private:
  View* view_;
};

}  // namespace glint
