// Waiting for a Qt Quick window to draw, for the UI's view tests: a list lays out its rows,
// and Qt Quick hovers a resting pointer again, at the window's next frame, not when a model or
// an item changes.
#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

namespace ui_testing {

// Asks `window` for a frame (through `changed`, when given, as a changed item does) and waits
// at most 5 s for it to be drawn; false when none was.
inline bool DrawFrame(QQuickWindow& window, QQuickItem* changed = nullptr) {
  QSignalSpy drawn(&window, &QQuickWindow::frameSwapped);
  if (changed != nullptr) {
    changed->update();
  } else {
    window.update();
  }
  return drawn.wait(5000);
}

}  // namespace ui_testing
