// The temporary file a run is writing, on POSIX systems: its directory and
// name kept where a signal handler can reach them, so that a signal that
// ends the run removes it, and the signals that end a run held off while
// it is created or renamed, so that it is never left behind nor removed
// when it is no longer ours. Part of report replacement's POSIX half.
#ifndef TAVRO_PENDING_POSIX_H_
#define TAVRO_PENDING_POSIX_H_

#include <signal.h>

#include <cstddef>

namespace tavro {

// The longest temporary name: a name of the system's usual limit.
constexpr size_t kMaxTempName = 255;

// The signals that end a run, held off while this lives.
struct signalblock {
  sigset_t old;
  signalblock();
  ~signalblock();
  signalblock(const signalblock&) = delete;
  signalblock& operator=(const signalblock&) = delete;
};

// Notes |name|, just created in the directory |dir|, as the temporary
// being written.
// REQUIRES: a signalblock alive; |len| at most kMaxTempName; no temporary
// pending.
void armPending(int dir, const char* name, size_t len);

// The name of the temporary being written.
// REQUIRES: one pending.
const char* pendingName();

// Forgets the temporary being written: it was renamed into place.
// REQUIRES: a signalblock alive.
void disarmPending();

// Removes the temporary being written, if there is one, and forgets it.
void removePending();

}  // namespace tavro

#endif  // TAVRO_PENDING_POSIX_H_
