// WindowFrame: what the frame of the window without a system title bar does behind its view
// (VirtualWindowFrame.qml): a press on an edge or a corner hands the edges to the window
// manager, which moves them with the pointer; the frame is drawn while the window is neither
// maximised nor full screen.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "glint/plugins/glint_desktop_plugins.h"

namespace lumenar {

class WindowFrame : public QObject, public glint::WindowListener {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool framed READ framed NOTIFY framedChanged)

 public:
  explicit WindowFrame(QObject* parent = nullptr);
  explicit WindowFrame(glint::WindowManager* windows, QObject* parent = nullptr);
  ~WindowFrame() override;

  bool framed() const { return framed_; }
  // Qt::Edges bits; false when no window follows the pointer.
  Q_INVOKABLE bool startResizing(int edges);

  void OnWindowMaximize() override { Update(); }
  void OnWindowUnmaximize() override { Update(); }
  void OnWindowRestore() override { Update(); }
  void OnWindowEnterFullScreen() override { Update(); }
  void OnWindowLeaveFullScreen() override { Update(); }

 signals:
  void framedChanged();

 private:
  void Update();

  glint::WindowManager* windows_;
  bool framed_ = true;
};

}  // namespace lumenar
