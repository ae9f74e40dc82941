/*
 * Converts Qt's screens and pointer position to the interface's plain structs, reading them afresh
 * on each call, so a result is a snapshot that does not follow later changes.
 */
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "glint/plugins/glint_desktop_plugins.h"
#include "glint/plugins/glint_plugin_support.h"

namespace glint {

ScreenInfo::~ScreenInfo() = default;

namespace {

Rect ToRect(const QRect& rect) { return {double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())}; }

DisplayInfo ToDisplay(const QScreen* screen) {
  DisplayInfo display;
  // With no primary screen the caller gets the defaults: empty id and name, empty rectangles,
  // scale 1.
  if (screen == nullptr) return display;
  display.id = screen->name().toStdString();
  display.name = (screen->model().isEmpty() ? screen->name() : screen->model()).toStdString();
  // Qt gives geometry in logical pixels: a 3840 x 2160 panel at ratio 2 has bounds of 1920 x 1080
  // and scaleFactor 2.
  display.bounds = ToRect(screen->geometry());
  display.visibleBounds = ToRect(screen->availableGeometry());
  display.scaleFactor = screen->devicePixelRatio();
  return display;
}

class ScreenPlugin : public PublishedPlugin<ScreenInfo> {
 public:
  using PublishedPlugin::PublishedPlugin;

  std::vector<DisplayInfo> GetAllDisplays() override {
    std::vector<DisplayInfo> displays;
    for (const QScreen* screen : QGuiApplication::screens()) displays.push_back(ToDisplay(screen));
    return displays;
  }

  DisplayInfo GetPrimaryDisplay() override { return ToDisplay(QGuiApplication::primaryScreen()); }

  Point GetCursorScreenPoint() override {
    const QPoint at = QCursor::pos();
    return {double(at.x()), double(at.y())};
  }
};

}  // namespace

}  // namespace glint

void GlintScreenPluginRegisterWithRegistrar(GlintPluginRegistrarRef registrar) {
  glint::RegisterPublishedPlugin<glint::ScreenPlugin>(registrar, "screen");
}
