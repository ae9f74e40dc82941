/*
 * Blocked signals stay pending until the signalfd is read: the notifier runs Drain on the event
 * loop, which hands each number to onSignal_. Blocking, unblocking and reading share
 * TerminationSet, so their lists cannot drift apart.
 */
#include "termination_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// A program started from the UI (a browser, a helper) must still be interruptible: the
// blocked set would otherwise pass through exec.
void UnblockInChild() {
  sigset_t set = TerminationSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void BlockTerminationSignals() {
  sigset_t set = TerminationSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  pthread_atfork(nullptr, nullptr, UnblockInChild);
}

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
  sigset_t set = TerminationSet();
  // Non-blocking, so that the read that finds nothing left ends Drain's loop instead of stalling
  // the event loop.
  fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) {
    std::fprintf(stderr, "lumenar_app: no signalfd (%s); Ctrl-C and kill cannot close the window\n",
                 std::strerror(errno));
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Drain(); });
}

TerminationSignals::~TerminationSignals() {
  // The notifier goes first, so that it never watches a closed descriptor.
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);
}

void TerminationSignals::Drain() {
  signalfd_siginfo info;
  // Pending signals of one kind merge: two SIGTERMs sent to the process before a read give one
  // call.
  while (::read(fd_, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
    if (onSignal_) onSignal_(static_cast<int>(info.ssi_signo));
  }
}
