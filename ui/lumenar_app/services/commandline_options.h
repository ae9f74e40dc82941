// CommandLineOptions: the program's command line. It is parsed once the preferences are
// loaded; volume, latency and the no-audio switch are applied then, the decoder and the
// stream to play after the start-up dialogs (handleStartupCommandlineProcessing). "--help"
// and "--version" print and end the program 300 ms later through the one quit path. Qt's own
// options (-platform, -qwindowtitle, ...) are passed over, never refused.
#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "lumenar_app_common/utils/service_registry.h"
#include "lumenar_app_common/utils/ui_scheduler.h"
#include "ondrel_glint/ondrel_future.h"

namespace lumenar {

class CommandLineOptions {
 public:
  static constexpr int kQuitDelayMs = 300;
  static constexpr int kPlayDelayMs = 700;

  CommandLineOptions(ServiceRegistry& registry = ServiceRegistry::instance(), UiScheduler& scheduler = UiScheduler::qt());
  ~CommandLineOptions();

  // The program's standard output and its quit; tests replace them.
  std::function<void(const QString&)> writeLine;
  std::function<void()> quit;

  // Parses the arguments (without the program's name); false, with the parser's error on
  // standard error, when the line is rejected: nothing is applied then, and the start-up
  // processing names the error on the start face, keeping the stream given for the dialog.
  bool parseCommandLine(const QStringList& arguments);
  bool hasResult() const { return parsed_; }
  // The value of a single-value option, none when it was not given.
  std::optional<QString> value(const QString& name) const;
  bool isSet(const QString& name) const;

  ondrel_glint::Future<void> applyCommandLineOptions();
  // The decoder, its device and the stream to play, once the start-up dialogs are closed.
  void handleStartupCommandlineProcessing();

 private:
  ServiceRegistry& registry_;
  UiScheduler& scheduler_;
  std::unique_ptr<QCommandLineParser> parser_;
  bool parsed_ = false;
  // A rejected line: what was wrong, for the start face, and the stream it gave.
  QString rejection_;
  // Options of an accepted line that were refused (a volume out of range): named over the
  // video once the start-up dialogs are closed.
  QStringList notices_;
  std::optional<QString> rejectedInput_;
};

}  // namespace lumenar
