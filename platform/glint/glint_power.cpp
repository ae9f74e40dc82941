/*
 * Subscribes to logind once, at construction; after that each signal from the bus runs the slot,
 * which passes it to the view.
 */
#include "glint/glint_power.h"

#include <QDBusConnection>
#include <QDBusError>

#include <cstdio>

#include "glint/glint_engine.h"
#include "glint/glint_window_messages.h"

namespace glint {

PowerWatcher::PowerWatcher(View* view) : view_(view) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "glint: no system bus (%s); sleep and wake are not reported\n",
                 qPrintable(bus.lastError().message()));
    return;
  }
  // The slot is matched by its text at run time, so its name and bool parameter must stay in step
  // with this string.
  bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
              "PrepareForSleep", this, SLOT(PrepareForSleep(bool)));
}

void PowerWatcher::PrepareForSleep(bool start) {
  if (view_ == nullptr) return;
  // logind sends true before sleeping and false after waking.
  view_->SendTopLevelMessage(kWindowMessagePowerBroadcast, start ? kPowerBroadcastSuspend : kPowerBroadcastResumeSuspend,
                             0);
}

}  // namespace glint
