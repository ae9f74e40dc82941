// lumenar_app as the user starts it, on an X server of the test's own (Xvfb, -displayfd) and
// a message bus of its own, which stands in for both the session bus (the settings portal)
// and the system bus (logind). The program runs from the tests' bundle: a copy of it whose
// "data" folder holds the tests' UI application, with the recording plugin preloaded (it
// stands in front of the six plugins' registrations). The bundle reports on standard output
// and takes commands on standard input (runner_test_app.cpp).
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "glint_xvfb.h"
#include "zvmaf_sanitizer.h"

#if defined(ZVMAF_TEST_ADDRESS_SANITIZER)
extern "C" void __asan_init();
#endif

namespace {

constexpr int kWaitMs = 10000;
constexpr const char* kTitle = "Lumenar Viewer";

// ---- The message bus ----

class PrivateBus {
 public:
  explicit PrivateBus(const QString& folder) {
    const QString config = folder + "/bus.conf";
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return;
    // No service folders: nothing on this bus is started on demand.
    file.write("<busconfig><type>session</type><listen>unix:tmpdir=" + folder.toUtf8() +
               "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
               "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
    file.close();
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::close(fds[0]);
      // Quiet: run as root it reports on every start that it may not raise its file limit.
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      const std::string configArg = "--config-file=" + config.toStdString();
      const std::string printArg = "--print-address=" + std::to_string(fds[1]);
      ::execlp("dbus-daemon", "dbus-daemon", configArg.c_str(), "--nofork", "--nopidfile", printArg.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    pollfd wait{fds[0], POLLIN, 0};
    char c;
    while (::poll(&wait, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(fds[0]);
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  QString Address() const { return QString::fromStdString(address_); }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// The settings portal's Read of org.freedesktop.appearance color-scheme, answered as the older
// portals do (the value wrapped in one more variant).
class FakePortal : public QDBusVirtualObject {
 public:
  explicit FakePortal(uint scheme) : scheme_(scheme) {}

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != "Read") return false;
    const QList<QVariant> args = message.arguments();
    if (args.size() != 2 || args[0].toString() != "org.freedesktop.appearance" || args[1].toString() != "color-scheme") {
      connection.send(message.createErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found"));
      return true;
    }
    const QVariant inner = QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme_)));
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(inner))));
    return true;
  }
  QString introspect(const QString&) const override { return QString(); }

 private:
  uint scheme_;
};

// ---- The X server ----

struct WindowInfo {
  uint32_t id = 0;
  QString title;
  QRect geometry;
  bool viewable = false;
};

QString Run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(kWaitMs)) return QString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

std::optional<WindowInfo> FindWindow(const QString& display) {
  const QString text = Run("xwininfo", {"-display", display, "-name", kTitle});
  const QRegularExpressionMatch id = QRegularExpression("Window id: (0x[0-9a-f]+) \"(.*)\"").match(text);
  if (!id.hasMatch()) return std::nullopt;
  auto number = [&text](const char* label) {
    return QRegularExpression(QString(label) + ":\\s+(-?\\d+)").match(text).captured(1).toInt();
  };
  WindowInfo info;
  info.id = id.captured(1).toUInt(nullptr, 16);
  info.title = id.captured(2);
  info.geometry = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                        number("Height"));
  info.viewable = text.contains("Map State: IsViewable");
  return info;
}

// The program's window once the X server shows it (or has it at all, with viewable false).
std::optional<WindowInfo> WaitForWindow(const QString& display, bool viewable = true) {
  const QDeadlineTimer deadline(kWaitMs);
  while (!deadline.hasExpired()) {
    std::optional<WindowInfo> window = FindWindow(display);
    if (window && (window->viewable || !viewable)) return window;
    QTest::qWait(20);
  }
  return std::nullopt;
}

QString Property(const QString& display, uint32_t window, const QString& name) {
  return Run("xprop", {"-display", display, "-id", QString::number(window), name}).trimmed();
}

// What the desktop's close button or the focus change would do, sent straight to the window.
class XConnection {
 public:
  explicit XConnection(const QString& display) : c_(xcb_connect(display.toUtf8().constData(), nullptr)) {}
  ~XConnection() {
    // A round trip: everything sent has been handled by the server before the connection goes.
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    xcb_disconnect(c_);
  }

  void RequestClose(uint32_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom("WM_PROTOCOLS");
    event.data.data32[0] = Atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c_);
  }

  void Focus(uint32_t window) {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_flush(c_);
  }

 private:
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
  }

  xcb_connection_t* c_;
};

// ---- The program ----

// Under the address checker its run time has to come first, before the preloaded recorder.
QString SanitizerRuntime() {
#if defined(ZVMAF_TEST_ADDRESS_SANITIZER)
  Dl_info info;
  if (::dladdr(reinterpret_cast<void*>(&__asan_init), &info) != 0 && info.dli_fname != nullptr) {
    return QString::fromLocal8Bit(info.dli_fname) + " ";
  }
#endif
  return QString();
}

class Program {
 public:
  Program() {
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
      output_ += process_.readAllStandardOutput();
      qsizetype end;
      while ((end = output_.indexOf('\n')) >= 0) {
        lines_ << QString::fromUtf8(output_.left(end));
        output_.remove(0, end + 1);
      }
    });
  }
  ~Program() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(kWaitMs);
    }
  }

  // The arguments go to the program as the bytes they are: the child is started with execve
  // from the prepared arrays, since QProcess would pass them through QString (and mend them).
  void Start(const QString& executable, const QList<QByteArray>& arguments, const QProcessEnvironment& environment,
             const QString& folder = QString()) {
    strings_.clear();
    strings_.push_back(executable.toStdString());
    for (const QByteArray& argument : arguments) strings_.push_back(argument.toStdString());
    const size_t environmentAt = strings_.size();
    for (const QString& entry : environment.toStringList()) strings_.push_back(entry.toStdString());
    argv_.clear();
    envp_.clear();
    for (size_t i = 0; i < strings_.size(); ++i) (i < environmentAt ? argv_ : envp_).push_back(strings_[i].data());
    argv_.push_back(nullptr);
    envp_.push_back(nullptr);
    if (!folder.isEmpty()) process_.setWorkingDirectory(folder);
    process_.setChildProcessModifier([this] { ::execve(argv_[0], argv_.data(), envp_.data()); });
    // LUMENAR_TEST_SHOW_STDERR=1 lets the program's standard error through, for a failing test.
    if (qEnvironmentVariableIsSet("LUMENAR_TEST_SHOW_STDERR")) process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setProgram(executable);
    process_.start();
  }

  // Waits for a line that starts with prefix; returns it ("" when none came).
  QString WaitFor(const QString& prefix, int fromLine = 0) {
    const QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
      for (int i = fromLine; i < lines_.size(); ++i) {
        if (lines_[i].startsWith(prefix)) return lines_[i];
      }
      if (process_.state() == QProcess::NotRunning) break;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      process_.waitForReadyRead(20);
    }
    return QString();
  }

  void Send(const QByteArray& command) { process_.write(command + "\n"); }
  // Never to 0, the whole process group (the test runner with it): an ended program has no id.
  void Signal(int signal) {
    const qint64 pid = process_.processId();
    if (pid > 0) ::kill(static_cast<pid_t>(pid), signal);
  }

  // The exit status, or -1 when it did not end normally in time.
  int WaitForExit() {
    const QDeadlineTimer deadline(kWaitMs);
    while (process_.state() != QProcess::NotRunning && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      process_.waitForFinished(20);
    }
    if (process_.state() != QProcess::NotRunning || process_.exitStatus() != QProcess::NormalExit) return -1;
    output_ += process_.readAllStandardOutput();
    for (const QByteArray& line : output_.split('\n')) {
      if (!line.isEmpty()) lines_ << QString::fromUtf8(line);
    }
    output_.clear();
    return process_.exitCode();
  }

  const QStringList& Lines() const { return lines_; }
  QStringList Records(const QString& prefix) const {
    QStringList found;
    for (const QString& line : lines_) {
      if (line.startsWith(prefix)) found << line;
    }
    return found;
  }
  QString Errors() { return QString::fromUtf8(process_.readAllStandardError()); }

 private:
  QProcess process_;
  QByteArray output_;
  QStringList lines_;
  std::vector<std::string> strings_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

}  // namespace

class LumenarAppTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(folder_.isValid());
    // A German locale writes "29,97". The test run makes it once; run by hand, the program
    // makes its own, since the machine may have none.
    const QString made = qEnvironmentVariable("LUMENAR_TEST_LOCALES");
    if (!made.isEmpty() && QFileInfo::exists(made + "/de_DE.UTF-8")) {
      localePath_ = made;
      return;
    }
    const QString locales = folder_.path() + "/locales";
    QDir().mkpath(locales);
    QProcess localedef;
    localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8", locales + "/de_DE.UTF-8"});
    if (localedef.waitForFinished(30000) && QFileInfo::exists(locales + "/de_DE.UTF-8")) localePath_ = locales;
  }

  void init() {
    xvfb_ = std::make_unique<glint_testing::Xvfb>("2560x1440x24");
    QVERIFY(xvfb_->Running());
    runtime_ = std::make_unique<QTemporaryDir>();
    bus_ = std::make_unique<PrivateBus>(runtime_->path());
    QVERIFY(!bus_->Address().isEmpty());
    desktop_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus_->Address(), "desktop"));
    QVERIFY(desktop_->isConnected());
    QVERIFY(desktop_->registerService("org.freedesktop.login1"));
  }

  void cleanup() {
    desktop_.reset();
    QDBusConnection::disconnectFromBus("desktop");
    portal_.reset();
    bus_.reset();
    runtime_.reset();
    xvfb_.reset();
  }

  void startsHiddenUntilTheUiIsReadyThenShowsTheWindow_data() {
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("96 dpi") << "1" << QRect(10, 10, 1280, 720);
    QTest::newRow("144 dpi") << "1.5" << QRect(15, 15, 1920, 1080);
  }

  void startsHiddenUntilTheUiIsReadyThenShowsTheWindow() {
    QFETCH(QString, scale);
    QFETCH(QRect, geometry);
    QProcessEnvironment environment = Environment();
    environment.insert("QT_SCALE_FACTOR", scale);
    if (!localePath_.isEmpty()) {
      environment.insert("LOCPATH", localePath_);
      environment.insert("LC_ALL", "de_DE.UTF-8");
    }
    // Qt's own options stay the UI's arguments; invalid UTF-8 (a stray byte, an overlong
    // form, a surrogate, a truncated sequence, beyond U+10FFFF) arrives as "".
    const QList<QByteArray> arguments = {"--input-url", "srt://127.0.0.1:5000?streamid=Gr\xC3\xBC\xC3\x9F" "e", "",
                                         "-qwindowtitle", "other", "\xFF", "\xC0\xAF", "\xED\xA0\x80",
                                         "\xE6\x97", "\xF4\x90\x80\x80", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xA5"};
    Program program;
    program.Start(LUMENAR_TEST_BUNDLE, arguments, environment);
    QCOMPARE(program.WaitFor("REC shown 1"), QString("REC shown 1 root=1"));

    // The six plugins, in order, before anything was visible; then the UI, still hidden.
    QStringList expected;
    for (const char* name : {"GlintConnectivityPlugin", "GlintFileDropPlugin", "OndrelGlintPluginCApi",
                             "GlintScreenPlugin", "GlintUrlLauncherPlugin", "GlintWindowManagerPlugin"}) {
      expected << QString("REC register %1 visible=0").arg(name);
    }
    QCOMPARE(program.Records("REC register"), expected);
    const QStringList lines = program.Lines();
    const auto at = [&lines](const QString& prefix) {
      for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(prefix)) return i;
      }
      return -1;
    };
    QVERIFY(at("REC register GlintWindowManagerPlugin") < at("REC app-main"));
    QCOMPARE(lines.value(at("REC app-main")), QString("REC app-main visible=0 embedded=1"));
    QVERIFY(at("REC root-ready") < at("REC shown 1"));

    QStringList received;
    for (int i = 0; i < arguments.size(); ++i) {
      const bool valid = i < 5 || i == arguments.size() - 1;
      received << QString("REC arg %1 %2").arg(i).arg(valid && !arguments[i].isEmpty() ? arguments[i].toHex() : "-");
    }
    QCOMPARE(program.Records("REC arg "), received);
    QCOMPARE(program.Records("REC number"), QStringList{"REC number 29.97"});

    const QString display = QString::fromStdString(xvfb_->Display());
    const std::optional<WindowInfo> window = WaitForWindow(display);
    QVERIFY(window.has_value());
    QCOMPARE(window->title, QString(kTitle));
    QCOMPARE(window->geometry, geometry);
    QCOMPARE(Property(display, window->id, "WM_CLASS"), QString("WM_CLASS(STRING) = \"lumenar_app\", \"lumenar_app\""));
    QVERIFY(Property(display, window->id, "_NET_WM_ICON").startsWith("_NET_WM_ICON(CARDINAL) = "));

    // Activating the window hands the keyboard to the UI's view.
    const int from = program.Lines().size();
    XConnection(display).Focus(window->id);
    QCOMPARE(program.WaitFor("REC focus view", from), QString("REC focus view"));

    program.Signal(SIGTERM);
    QCOMPARE(program.WaitForExit(), 0);
  }

  void endsWithStatusZero_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("uiQuits");
    QTest::newRow("close request") << "close" << false;
    QTest::newRow("SIGTERM") << "SIGTERM" << false;
    QTest::newRow("SIGINT") << "SIGINT" << false;
    QTest::newRow("SIGHUP") << "SIGHUP" << false;
    QTest::newRow("UI shuts down from a plugin's handler") << "shutdown" << false;
    QTest::newRow("close request through the UI's quit path") << "close" << true;
    QTest::newRow("SIGTERM through the UI's quit path") << "SIGTERM" << true;
  }

  void endsWithStatusZero() {
    QFETCH(QString, how);
    QFETCH(bool, uiQuits);
    Program program;
    program.Start(LUMENAR_TEST_BUNDLE, {}, Environment());
    QVERIFY(!program.WaitFor("REC shown 1").isEmpty());
    if (uiQuits) {
      program.Send("intercept-close");
      QVERIFY(!program.WaitFor("REC intercepting").isEmpty());
    }
    if (how == "close") {
      const std::optional<WindowInfo> window = WaitForWindow(QString::fromStdString(xvfb_->Display()));
      QVERIFY(window.has_value());
      XConnection(QString::fromStdString(xvfb_->Display())).RequestClose(window->id);
    } else if (how == "shutdown") {
      program.Send("shutdown");
    } else {
      program.Signal(how == "SIGTERM" ? SIGTERM : how == "SIGINT" ? SIGINT : SIGHUP);
    }
    const int status = program.WaitForExit();
    QVERIFY2(status == 0, qPrintable(program.Lines().join('\n')));
    QCOMPARE(program.Records("REC close-intercepted").size(), uiQuits ? 1 : 0);
    // The plugins' delegates saw the window go, once; a plugin that asked for it outlived its
    // request.
    QCOMPARE(program.Records("REC message 0x2 ").size(), 1);
    const bool fromPlugin = how == "shutdown" || uiQuits;
    QCOMPARE(program.Records("REC shutdown-handled"), fromPlugin ? QStringList{"REC shutdown-handled alive=1"} : QStringList());
  }

  // The offscreen platform answers for X11 without a connection; the title bar's theme is
  // then left alone instead of being sent nowhere.
  void runsOnTheOffscreenPlatform() {
    QProcessEnvironment environment = Environment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    Program program;
    program.Start(LUMENAR_TEST_BUNDLE, {}, environment);
    QVERIFY(!program.WaitFor("REC shown 1").isEmpty());
    program.Signal(SIGTERM);
    const int status = program.WaitForExit();
    QVERIFY2(status == 0, qPrintable(program.Lines().join('\n')));
  }

  void messagesReachTheDelegatesOnTheMainThread() {
    Program program;
    program.Start(LUMENAR_TEST_BUNDLE, {}, Environment());
    QVERIFY(!program.WaitFor("REC shown 1").isEmpty());

    program.Send("post-event");
    QCOMPARE(program.WaitFor("REC posted"), QString("REC posted 1"));
    QCOMPARE(program.WaitFor("REC message 0x8100"), QString("REC message 0x8100 42 main=1"));

    program.Send("sync-system-bus");
    QVERIFY(!program.WaitFor("REC system-bus-synced").isEmpty());
    for (bool sleeping : {true, false}) {
      QDBusMessage signal =
          QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
      signal << sleeping;
      QVERIFY(desktop_->send(signal));
    }
    QCOMPARE(program.WaitFor("REC message 0x218 4"), QString("REC message 0x218 4 main=1"));
    QCOMPARE(program.WaitFor("REC message 0x218 7"), QString("REC message 0x218 7 main=1"));

    // A change of the fonts reaches the delegates, and the UI lays its text out again.
    const int from = program.Lines().size();
    program.Send("add-font " LUMENAR_TEST_FONT);
    QCOMPARE(program.WaitFor("REC font-added", from), QString("REC font-added 1"));
    QCOMPARE(program.WaitFor("REC message 0x1d", from), QString("REC message 0x1d 0 main=1"));
    QVERIFY(!program.WaitFor("REC fonts-reloaded", from).isEmpty());

    program.Signal(SIGTERM);
    QCOMPARE(program.WaitForExit(), 0);
  }

  void programsItStartsCanBeInterrupted() {
    Program program;
    program.Start(LUMENAR_TEST_BUNDLE, {}, Environment());
    QVERIFY(!program.WaitFor("REC shown 1").isEmpty());
    program.Send("spawn-status");
    const QString status = program.WaitFor("SigBlk:");
    QVERIFY2(!status.isEmpty(), qPrintable(program.Lines().join('\n')));
    const qulonglong blocked = status.section(':', 1).trimmed().toULongLong(nullptr, 16);
    for (int signal : {SIGHUP, SIGINT, SIGTERM}) QVERIFY2((blocked & (1ull << (signal - 1))) == 0, qPrintable(status));
    program.Signal(SIGTERM);
    QCOMPARE(program.WaitForExit(), 0);
  }

  void followsTheDesktopColorScheme_data() {
    QTest::addColumn<int>("initial");  // -1: no portal
    QTest::addColumn<QString>("first");
    QTest::newRow("dark desktop, then light") << 1 << "dark";
    QTest::newRow("light desktop") << 2 << "light";
    QTest::newRow("no preference") << 0 << "light";
    QTest::newRow("no portal") << -1 << "light";
  }

  void followsTheDesktopColorScheme() {
    QFETCH(int, initial);
    QFETCH(QString, first);
    if (initial >= 0) {
      portal_ = std::make_unique<FakePortal>(static_cast<uint>(initial));
      QVERIFY(desktop_->registerVirtualObject("/org/freedesktop/portal/desktop", portal_.get()));
      QVERIFY(desktop_->registerService("org.freedesktop.portal.Desktop"));
    }
    Program program;
    program.Start(LUMENAR_TEST_BUNDLE, {}, Environment());
    QVERIFY(!program.WaitFor("REC shown 1").isEmpty());
    const QString display = QString::fromStdString(xvfb_->Display());
    const std::optional<WindowInfo> window = WaitForWindow(display, false);
    QVERIFY(window.has_value());
    const auto variant = [&] { return Property(display, window->id, "_GTK_THEME_VARIANT"); };
    const QString expected = QString("_GTK_THEME_VARIANT(UTF8_STRING) = \"%1\"").arg(first);
    QTRY_COMPARE_WITH_TIMEOUT(variant(), expected, kWaitMs);

    if (initial >= 0) {
      // Other settings leave it; a change of the scheme turns it round at once.
      const auto change = [this](const QString& group, const QString& key, uint value) {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                         "org.freedesktop.portal.Settings", "SettingChanged");
        signal << group << key << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
        return desktop_->send(signal);
      };
      const uint other = first == "dark" ? 2 : 1;
      QVERIFY(change("org.freedesktop.appearance", "accent-color", other));
      QVERIFY(change("org.freedesktop.appearance", "color-scheme", other));
      const QString turned = QString("_GTK_THEME_VARIANT(UTF8_STRING) = \"%1\"").arg(first == "dark" ? "light" : "dark");
      QTRY_COMPARE_WITH_TIMEOUT(variant(), turned, kWaitMs);
    }
    program.Signal(SIGTERM);
    QCOMPARE(program.WaitForExit(), 0);
  }

  void withoutItsBundleExitsWithOneAndLoadsNothingFromTheWorkingFolder() {
    // The working folder holds a data/app.so of its own; the program's folder holds none.
    const QString marker = runtime_->path() + "/foreign-loaded";
    QProcessEnvironment environment = Environment();
    environment.insert("LUMENAR_TEST_FOREIGN_MARKER", marker);
    Program program;
    program.Start(LUMENAR_TEST_UNBUNDLED, {"--input-url", "udp://127.0.0.1:5000"}, environment, LUMENAR_TEST_FOREIGN);
    QCOMPARE(program.WaitForExit(), 1);
    const QString errors = program.Errors();
    QVERIFY2(errors.contains("Failed to create view controller.\n"), qPrintable(errors));
    QVERIFY2(!errors.contains(LUMENAR_TEST_FOREIGN), qPrintable(errors));
    QVERIFY(!QFileInfo::exists(marker));
    QVERIFY(program.Lines().isEmpty());
    QVERIFY(!FindWindow(QString::fromStdString(xvfb_->Display())).has_value());
  }

 private:
  QProcessEnvironment Environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");  // the program picks X11 itself
    environment.insert("DISPLAY", QString::fromStdString(xvfb_->Display()));
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus_->Address());
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", bus_->Address());
    environment.insert("XDG_RUNTIME_DIR", runtime_->path());
    environment.insert("LD_PRELOAD", SanitizerRuntime() + LUMENAR_TEST_RECORDER);
    return environment;
  }

  QTemporaryDir folder_;
  QString localePath_;
  std::unique_ptr<glint_testing::Xvfb> xvfb_;
  std::unique_ptr<QTemporaryDir> runtime_;
  std::unique_ptr<PrivateBus> bus_;
  std::unique_ptr<QDBusConnection> desktop_;
  std::unique_ptr<FakePortal> portal_;
};

QTEST_GUILESS_MAIN(LumenarAppTest)

#include "lumenar_app_test.moc"
