#include "lumenar_app/services/commandline_options.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>

#include "lumenar_app/services/services.h"
#include "lumenar_app/utils/util.h"
#include "lumenar_app_common/data/srt_url_keys.h"
#include "lumenar_app_common/data/stream_address_rules.h"
#include "lumenar_app_common/services/app_prefs.h"
#include "lumenar_app_common/services/notice_presenter.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/small_states.h"
#include "lumenar_app_common/services/stream_lists.h"
#include "lumenar_app_common/utils/ui_platform.h"

namespace lumenar {

namespace {

// A text without a scheme that names an existing file (not a folder) as it stands: the engine
// opens that file, whatever its name holds ("clip.ts?programnumber=3" among them).
bool NamesAFile(const QString& text) {
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
  if (text.contains(scheme)) return false;
  const QFileInfo file(text);
  return file.exists() && !file.isDir();
}

// The options every Qt program takes (QGuiApplication's and QApplication's), with whether a
// value follows. The UI's window is made before the command line reaches it, so they change
// nothing here; they are passed over, as a Qt program passes them, and never refused.
struct QtOption {
  const char* name;
  bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},   {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qmljsdebugger", true}, {"qwindowgeometry", true}, {"qwindowicon", true},  {"qwindowtitle", true},
    {"session", true},    {"display", true},     {"geometry", true},      {"style", true},
    {"stylesheet", true}, {"title", true},       {"name", true},          {"visual", true},
    {"reverse", false},   {"widgetcount", false}, {"nograb", false},      {"dograb", false},
    {"sync", false},
};

// The arguments without Qt's own options, which Qt reads with one dash or two.
QStringList WithoutQtOptions(const QStringList& arguments) {
  QStringList kept;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    const QString name = argument.startsWith(QLatin1String("--")) ? argument.mid(2)
                         : argument.startsWith(QLatin1Char('-'))  ? argument.mid(1)
                                                                  : QString();
    const QtOption* qt = nullptr;
    for (const QtOption& option : kQtOptions) {
      if (!name.isEmpty() && name == QLatin1String(option.name)) qt = &option;
    }
    if (qt == nullptr) {
      kept.append(argument);
    } else if (qt->takesValue) {
      ++i;
    }
  }
  return kept;
}

void WriteStdout(const QString& line) {
  std::fputs(line.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

CommandLineOptions::CommandLineOptions(ServiceRegistry& registry, UiScheduler& scheduler)
    : writeLine(WriteStdout),
      quit([&registry, &scheduler] { shutDownApplication(registry, scheduler); }),
      registry_(registry),
      scheduler_(scheduler),
      parser_(std::make_unique<QCommandLineParser>()) {
  parser_->setApplicationDescription(QStringLiteral("Lumenar Viewer"));
  parser_->addOptions({
      {{"h", "help"}, "Print help"},
      {"version", "Print version"},
      {{"i", "input-url", "input", "iurl"}, "Input Stream URL", "URL"},
      {{"l", "latency"}, "Set Latency", "latency"},
      {"disable-audio", "Disable Audio"},
      {{"v", "volume"}, "Set Volume (0-100)", "volume"},
      {{"d", "decoder"}, "Set which decoder to use", "decoder"},
      {"deviceid", "Set which decoder device to use", "deviceid"},
  });
}

CommandLineOptions::~CommandLineOptions() = default;

bool CommandLineOptions::parseCommandLine(const QStringList& arguments) {
  parsed_ = false;
  rejection_.clear();
  rejectedInput_.reset();
  notices_.clear();
  if (!parser_->parse(QStringList{QStringLiteral("lumenar_app")} + WithoutQtOptions(arguments))) {
    std::fprintf(stderr, "Unhandled exception: %s\n", parser_->errorText().toUtf8().constData());
    // Nothing of a rejected line is applied, but what was wrong is said where the user looks,
    // and the stream it gave is kept for the stream dialog rather than dropped unseen.
    rejection_ = QStringLiteral("Command line refused: ") + parser_->errorText();
    if (parser_->isSet("input-url")) rejectedInput_ = parser_->value("input-url");
    return false;
  }
  parsed_ = true;
  const bool help = parser_->isSet("help");
  const bool version = parser_->isSet("version");
  if (help) {
    QString usage = parser_->helpText();
    while (usage.endsWith('\n')) usage.chop(1);
    writeLine(usage);
    writeLine(QStringLiteral("\n"));
    for (const char* line : {"^+Q - Quit", "Space - Play / Pause", "^+O - Open stream", "^+T - Toggle on screen time",
                             "\u241B - Exit full screen", "^+\u2191 - Volume Up", "^+\u2193 - Volume Down"}) {
      writeLine(QString::fromUtf8(line));
    }
    writeLine(QStringLiteral("\n"));
  }
  if (version) {
    writeLine(QStringLiteral("Lumenar Viewer ") + packageInfo().fullVersion());
    writeLine(QStringLiteral("\n"));
  }
  if (help || version) {
    auto end = quit;
    scheduler_.runLater(kQuitDelayMs, [end] { end(); });
  }
  return true;
}

std::optional<QString> CommandLineOptions::value(const QString& name) const {
  if (!parsed_ || !parser_->isSet(name)) return std::nullopt;
  return parser_->value(name);
}

bool CommandLineOptions::isSet(const QString& name) const { return parsed_ && parser_->isSet(name); }

ondrel_glint::Future<void> CommandLineOptions::applyCommandLineOptions() {
  if (!parsed_) co_return;
  AppPrefs& prefs = registry_.get<AppPrefs>();
  if (const auto volume = value("volume")) {
    bool ok = false;
    const int number = volume->trimmed().toInt(&ok);
    // Refused, the volume stays as it was loaded; the refusal is named over the video too.
    const auto refuse = [&](const QString& rule) {
      writeLine(QStringLiteral("ERROR: ") + rule);
      notices_.append(QStringLiteral("Command line: ") + rule + QStringLiteral(" (") + *volume + QStringLiteral(" given)."));
    };
    if (!ok) {
      refuse(QStringLiteral("--volume must be an integer"));
    } else if (number < 0 || number > 100) {
      refuse(QStringLiteral("--volume must be between 0-100"));
    } else {
      registry_.get<VolumeState>().setVolume(number);
    }
  }
  if (const auto latency = value("latency")) {
    bool ok = false;
    const qint64 number = latency->trimmed().toLongLong(&ok);
    if (ok) {
      prefs.prefs().latency = std::clamp<qint64>(number, 0, 260);
      registry_.get<LatencyState>().setLatencyFromValue(prefs.prefs().latency);
    }
  }
  if (isSet("disable-audio")) prefs.prefs().noAudioMode = true;
  if (prefs.prefs().alwaysOnTop) {
    if (glint::WindowManager* windows = uiPlatform().windowManager) windows->SetAlwaysOnTop(true);
  }
}

void CommandLineOptions::handleStartupCommandlineProcessing() {
  VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  if (!parsed_) {
    if (!rejection_.isEmpty()) engine.refuseAddress(rejection_, rejectedInput_.value_or(QString()));
    return;
  }
  if (!notices_.isEmpty()) {
    // With the stream's play: a page without start-up dialogs is not in its window yet.
    const QString notice = notices_.join(QLatin1Char(' '));
    scheduler_.runLater(kPlayDelayMs, [notice] {
      if (NoticePresenter* presenter = noticePresenter()) presenter->showWarning(notice);
    });
  }
  if (const auto decoder = value("decoder")) engine.setDecoderName(*decoder);
  if (const auto device = value("deviceid")) {
    bool ok = false;
    const qint64 id = device->trimmed().toLongLong(&ok);
    engine.setDeviceID(ok ? id : -1);
  }
  const auto given = value("input-url");
  if (!given) return;
  const QString input = srtWithoutProgramNumber(*given);
  // An address is refused by the rules the stream dialog refuses it by, where the user looks;
  // a path without a scheme is a file's.
  const AddressVerdict verdict = checkStreamAddress(input, WithoutScheme::filePath);
  if (!verdict.accepted) {
    writeLine(QStringLiteral("input-url e: ") + verdict.messageFor(input));
    engine.refuseAddress(verdict.messageFor(input), *given);
    return;
  }
  int64_t programNumber = -1;
  // Read as the engine reads it, which takes blanks and letters past ASCII in a path.
  const QUrl url(*given, QUrl::TolerantMode);
  if (NamesAFile(*given)) {
    // The engine opens the file the text names, query and all: it is no query of a URL.
  } else if (!url.isValid()) {
    // Qt's own error text quotes the URL, which may carry a passphrase.
    writeLine(QStringLiteral("input-url e: not a valid URL"));
  } else {
    const QUrlQuery query(url);
    if (query.hasQueryItem("programnumber")) {
      const QString text = query.queryItemValue("programnumber");
      bool ok = false;
      const qint64 number = text.trimmed().toLongLong(&ok);
      if (ok) {
        programNumber = number;
      } else {
        writeLine(QStringLiteral("input-url e: programnumber is not an integer: ") + text);
      }
    }
  }
  RecentList& recent = registry_.get<RecentList>();
  ItemData item;
  try {
    item = recent.addUrlToList(input);
  } catch (const std::exception&) {
    // Not written: the entry is still at the head of the list in memory.
    item = recent.recentList().isEmpty() ? ItemData(QString(), input) : recent.recentList().first();
  }
  item.selectedProgramNumber = programNumber;
  recent.setItem(recent.indexOfMatch(item), item);
  try {
    recent.saveList();
  } catch (const std::exception&) {
    // The list is written again with its next change.
  }
  ServiceRegistry* registry = &registry_;
  scheduler_.runLater(kPlayDelayMs, [registry, item] { registry->get<VideoPlayerEngine>().playVideo(item); });
}

}  // namespace lumenar
