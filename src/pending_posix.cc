// The temporary file a run is writing, on POSIX systems (pending_posix.h),
// and the handler that removes it when a signal ends the run.
#include "pending_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "replace.h"

namespace tavro {

namespace {

struct pendingtemp {
  volatile std::sig_atomic_t armed = 0;
  int dir = -1;
  char name[kMaxTempName + 1] = {};
};

pendingtemp gPending;

const int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onEndSignal(int sig) {
  if (gPending.armed) ::unlinkat(gPending.dir, gPending.name, 0);
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered, with its default action, once this returns
}

}  // namespace

signalblock::signalblock() {
  sigset_t block;
  sigemptyset(&block);
  for (int sig : kEndSignals) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &old);
}

signalblock::~signalblock() { sigprocmask(SIG_SETMASK, &old, nullptr); }

void armPending(int dir, const char* name, size_t len) {
  std::memcpy(gPending.name, name, len);
  gPending.name[len] = '\0';
  gPending.dir = dir;
  gPending.armed = 1;
}

const char* pendingName() { return gPending.name; }

void disarmPending() { gPending.armed = 0; }

void removePending() {
  signalblock held;
  if (gPending.armed) {
    ::unlinkat(gPending.dir, gPending.name, 0);
    gPending.armed = 0;
  }
}

void removeTemporariesOnSignals() {
  for (int sig : kEndSignals) {
    struct sigaction was;
    if (::sigaction(sig, nullptr, &was) != 0) continue;
    // nohup and some cron set-ups start the run with it ignored: so be it.
    if (was.sa_handler == SIG_IGN) continue;
    struct sigaction now {};
    now.sa_handler = onEndSignal;
    sigemptyset(&now.sa_mask);
    for (int other : kEndSignals) sigaddset(&now.sa_mask, other);
    ::sigaction(sig, &now, nullptr);
  }
}

}  // namespace tavro
