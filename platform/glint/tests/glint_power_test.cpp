// Sleep and wake from logind's PrepareForSleep reach the window-procedure delegates as the
// power-broadcast message. A private message bus stands in for the system bus; run with
// GLINT_TEST_NO_BUS=1 there is no bus at all.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QtTest>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "glint/glint_engine.h"
#include "glint/glint_window_messages.h"
#include "glint_stderr_capture.h"

using namespace glint;

namespace {

constexpr int kWaitMs = 5000;

// A dbus-daemon of our own; its address goes where the system bus would be looked for.
class PrivateBus {
 public:
  // Forks the daemon and reads its address from a pipe, one byte at a time up to the newline. A
  // failed pipe, fork or exec leaves the address empty, which main() checks.
  PrivateBus() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // gone with the test, however it ends
      ::close(fds[0]);
      // The write end must stay open across the exec, as the daemon prints to it by number:
      // descriptor 4 gives "--print-address=4".
      const std::string fd = "--print-address=" + std::to_string(fds[1]);
      ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", fd.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // With the parent's write end closed, a child that dies before printing ends the read at once
    // instead of after the 10 s poll limit, which starts anew for each byte.
    pollfd wait{fds[0], POLLIN, 0};
    char c;
    while (::poll(&wait, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(fds[0]);
  }
  ~PrivateBus() {
    // Without this guard a pid of -1 would make kill() signal every process the user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// Set and owned by main(); null means the run without a bus, and each test skips itself in the
// other mode.
PrivateBus* gBus = nullptr;

}  // namespace

class GlintPowerTest : public QObject {
  Q_OBJECT

 private slots:
  void sleepAndWakeBecomePowerBroadcasts() {
    if (gBus == nullptr) QSKIP("runs with a bus");
    QDBusConnection logind = QDBusConnection::connectToBus(QString::fromStdString(gBus->Address()), "logind");
    QVERIFY(logind.isConnected());
    // The test plays logind itself, owning its name before the engine starts.
    QVERIFY(logind.registerService("org.freedesktop.login1"));
    ViewController controller(100, 100, Project("glint_test_data"));
    QVERIFY(controller.GetEngine() != nullptr);
    PluginRegistrar* registrar =
        PluginRegistrarManager::GetInstance()->GetRegistrar(controller.GetEngine()->GetRegistrarForPlugin("power"));
    std::vector<uint64_t> seen;
    registrar->RegisterTopLevelWindowProcDelegate(
        [&](QWindow*, uint32_t message, uint64_t wparam, int64_t) -> std::optional<int64_t> {
          if (message == kWindowMessagePowerBroadcast) seen.push_back(wparam);
          return std::nullopt;
        });
    // Let the runtime learn who owns the name before the signals come.
    QTest::qWait(100);
    // PrepareForSleep carries true before sleep and false after waking; both go out on one
    // connection, so they arrive in this order.
    for (bool start : {true, false}) {
      QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                       "PrepareForSleep");
      signal << start;
      QVERIFY(logind.send(signal));
    }
    // Runs the event loop until two broadcasts are in; the next check fixes their order.
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), size_t{2}, kWaitMs);
    QCOMPARE(seen, (std::vector<uint64_t>{kPowerBroadcastSuspend, kPowerBroadcastResumeSuspend}));
  }

  void withoutSystemBusOneLineAndNothingSent() {
    if (gBus != nullptr) QSKIP("runs without a bus");
    // Must precede the controller, so that what is written during its start is caught.
    StderrCapture err;
    ViewController controller(100, 100, Project("glint_test_data"));
    QVERIFY(controller.GetEngine() != nullptr);
    const std::string text = err.Text();
    QVERIFY2(text.find("no system bus") != std::string::npos, text.c_str());
    // Counts all of standard error, so any further line, whatever its source, fails the test.
    QCOMPARE(std::count(text.begin(), text.end(), '\n'), 1);
  }
};

int main(int argc, char** argv) {
  // Declared before the application, so the daemon outlives it; the address is in the environment
  // before Qt starts.
  std::unique_ptr<PrivateBus> bus;
  if (qEnvironmentVariableIsSet("GLINT_TEST_NO_BUS")) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/glint-no-bus", 1);
  } else {
    bus = std::make_unique<PrivateBus>();
    if (bus->Address().empty()) return 1;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus->Address().c_str(), 1);
    gBus = bus.get();
  }
  QGuiApplication app(argc, argv);
  GlintPowerTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "glint_power_test.moc"
