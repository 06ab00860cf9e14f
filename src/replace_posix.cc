// Report replacement's host half on POSIX systems: every step after the
// walk of the report's path (walk_posix.h) works from the directory it
// found, by descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include "attrs_posix.h"
#include "host_posix.h"
#include "pending_posix.h"
#include "replace_host.h"
#include "walk_posix.h"

namespace tavro {

namespace {

// A file unchanged for this long is no concurrent run's work in progress.
constexpr int64_t kLeftoverAgeSeconds = 3600;

fileid idOf(const struct stat& st) {
  return fileid{true, static_cast<uint64_t>(st.st_dev),
                static_cast<uint64_t>(st.st_ino)};
}

// The fault of an open of a place's name that failed with |err|: a link
// there now was put in place of what the walk found.
void openFailed(int err, reportstatus& st) {
  if (err == ELOOP) {
    st.fault = reportfault::kChanged;
    return;
  }
  st.fault = err == ENXIO ? reportfault::kNoReader : reportfault::kWrite;
  st.err = err;
}

}  // namespace

place::~place() {
  if (dir >= 0) ::close(dir);
}

tempfile::~tempfile() {
  fp.reset();
  if (fd >= 0) ::close(fd);
  removePending();
}

bool resolvePlace(const std::filesystem::path& reportPath, place& where,
                  reportstatus& st) {
  const std::string& path = reportPath.native();
  if (path.empty()) {
    st.fault = reportfault::kWrite;
    st.err = ENOENT;
    return false;
  }
  walker w;
  w.me = ::geteuid();
  found end;
  switch (walkPath(w, path, "", end)) {
    case walkfault::kNone:
      break;
    case walkfault::kLoop:
      st.fault = reportfault::kLinkLoop;
      return false;
    case walkfault::kUntrusted:
      st.fault = reportfault::kLinkUntrusted;
      st.link = std::move(w.refused);
      st.linkWhy = w.why;
      st.mark = std::move(w.mark);
      return false;
    case walkfault::kShut:
      st.fault = reportfault::kShut;
      st.link = std::move(w.refused);
      st.mark = std::move(w.mark);
      return false;
    case walkfault::kError:
      st.fault = reportfault::kWrite;
      st.err = w.err;
      return false;
  }
  // A report whose name others may have chosen goes only where they could
  // put it themselves: into a directory that lets them choose its names.
  if (w.mark.why != markwhy::kNone && !w.lastLetsOthers) {
    st.fault = reportfault::kShut;
    st.mark = std::move(w.mark);
    return false;
  }
  where.dir = std::exchange(end.dir.fd, -1);
  where.name = std::move(end.name);
  if (!end.exists) {
    where.kind = placekind::kMissing;
    return true;
  }
  where.id = idOf(end.st);
  switch (end.st.st_mode & S_IFMT) {
    case S_IFREG:
      where.kind = placekind::kRegular;
      break;
    case S_IFCHR:
    case S_IFIFO:
      // Written in place only when it is root's or tavro's user's, under a
      // name nobody else chose: otherwise another user could make tavro
      // write where that user may not, or wait on it.
      if (!trustedUser(w, end.st.st_uid) || w.mark.why != markwhy::kNone) {
        st.fault = reportfault::kInPlaceUntrusted;
        st.owner = end.st.st_uid;
        st.mark = std::move(w.mark);
        st.existed = true;
        return false;
      }
      where.kind = placekind::kInPlace;
      break;
    case S_IFBLK:
      where.kind = placekind::kBlockDevice;
      break;
    case S_IFSOCK:
      where.kind = placekind::kSocket;
      break;
    default:  // a directory, or what no report can be
      where.kind = placekind::kDirectory;
      break;
  }
  return true;
}

namespace {

// Opens the name of |where| with |flags|, never following it nor waiting
// on it, and checks that it is still what resolvePlace found. False with
// |st| set otherwise.
bool openSame(const place& where, int flags, ownedfd& fd, struct stat& now,
              reportstatus& st) {
  fd =
      ownedfd(::openat(where.dir, where.name.c_str(),
                       flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.fd < 0) {
    openFailed(errno, st);
    return false;
  }
  if (::fstat(fd.fd, &now) != 0) {
    st.fault = reportfault::kWrite;
    st.err = errno;
    return false;
  }
  // A device or pipe put there since would not be replaced; a regular file
  // put there since would be torn by a failure, written in place.
  if (!sameIdentity(idOf(now), where.id)) {
    st.fault = reportfault::kChanged;
    return false;
  }
  return true;
}

int64_t monotonicNs() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A report being written in place, and the limits it is written within:
// |lastNs| is when the reader last took something, |endNs| when the run's
// time for reports written in place runs out.
struct inplacewrite {
  int fd = -1;
  int64_t idleNs = 0;
  int64_t lastNs = 0;
  int64_t endNs = 0;
};

// The limit that has passed at |nowNs|, if one has: the run's time first,
// since it also ends the later reports' waiting.
reportfault limitPassed(const inplacewrite& w, int64_t nowNs) {
  if (nowNs >= w.endNs) return reportfault::kRunOutOfTime;
  if (nowNs - w.lastNs >= w.idleNs) return reportfault::kReaderIdle;
  return reportfault::kNone;
}

// How long to wait at |nowNs| before a limit passes, in whole
// milliseconds rounded up (poll's unit), at most |capMs|.
int msToLimit(const inplacewrite& w, int64_t nowNs, int capMs) {
  const int64_t ns = std::min(w.endNs - nowNs, w.lastNs + w.idleNs - nowNs);
  const int64_t ms = (std::max<int64_t>(ns, 0) + 999999) / 1000000;
  return static_cast<int>(std::min<int64_t>(ms, capMs));
}

// Waits until the device or pipe takes more, or a limit passes (the fault
// then, in |st|). False when it may not be written any further.
bool waitForRoom(const inplacewrite& w, reportstatus& st) {
  for (;;) {
    const int64_t now = monotonicNs();
    const reportfault cut = limitPassed(w, now);
    if (cut != reportfault::kNone) {
      st.fault = cut;
      return false;
    }
    struct pollfd p = {w.fd, POLLOUT, 0};
    const int n = ::poll(&p, 1, msToLimit(w, now, 1 << 30));
    // Room, or a reader gone, which the next write tells.
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) {
      st.fault = reportfault::kWrite;
      st.err = errno;
      return false;
    }
  }
}

// Writes |bytes| without ever blocking, waiting for room between the
// writes; |st.written| counts what went in.
bool pour(inplacewrite& w, std::string_view bytes, reportstatus& st) {
  size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = ::write(w.fd, bytes.data() + off, bytes.size() - off);
    if (n > 0) {
      off += static_cast<size_t>(n);
      st.written = static_cast<int64_t>(off);
      w.lastNs = monotonicNs();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      st.fault = reportfault::kWrite;
      st.err = errno;
      return false;
    }
    if (!waitForRoom(w, st)) return false;
  }
  return true;
}

// Waits for a terminal's output to leave it, as its close would, but within
// the limits: the reader takes something whenever the queue shrinks.
// |st.written| leaves out what is still queued when a limit passes.
bool drainTerminal(inplacewrite& w, reportstatus& st) {
#ifdef TIOCOUTQ
  const int64_t total = st.written;
  int last = -1;
  for (;;) {
    int queued = 0;
    if (::ioctl(w.fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return true;
    const int64_t now = monotonicNs();
    if (last < 0 || queued < last) {
      if (last >= 0) w.lastNs = now;
      last = queued;
    }
    const reportfault cut = limitPassed(w, now);
    if (cut != reportfault::kNone) {
      st.fault = cut;
      st.written = total - std::min<int64_t>(queued, total);
      return false;
    }
    // A queue's draining wakes no poll: it is looked at every 10 ms.
    ::poll(nullptr, 0, msToLimit(w, now, 10));
  }
#else
  (void)w;
  (void)st;
  return true;
#endif
}

}  // namespace

bool writeInPlace(const place& where, std::string_view bytes,
                  inplacewait& wait, reportstatus& st) {
  ownedfd fd;
  struct stat now;
  if (!openSame(where, O_WRONLY, fd, now, st)) return false;
  st.inPlace = true;
  st.pipe = S_ISFIFO(now.st_mode);
  const int64_t start = monotonicNs();
  inplacewrite w;
  w.fd = fd.fd;
  w.idleNs = wait.idleNs;
  w.lastNs = start;
  w.endNs = start + wait.leftNs;
  // The descriptor stays non-blocking: a reader that holds the pipe open
  // and never reads is waited for in poll, never in write.
  const bool terminal = ::isatty(fd.fd) == 1;
  if (pour(w, bytes, st) && terminal) drainTerminal(w, st);
  // A serial line's close waits until its output has gone: output that a
  // limit cut short is discarded first, so that the close does not wait.
  if (terminal && st.fault != reportfault::kNone) {
    ::tcflush(fd.fd, TCOFLUSH);
  }
  if (::close(std::exchange(fd.fd, -1)) != 0 &&
      st.fault == reportfault::kNone) {
    st.fault = reportfault::kWrite;
    st.err = errno;
  }
  wait.tookNs = monotonicNs() - start;
  return st.fault == reportfault::kNone;
}

bool inspectOld(const place& where, fileattrs& old, reportstatus& st) {
  // Opening to append asks for write permission alone and changes nothing.
  ownedfd cur;
  struct stat now;
  if (!openSame(where, O_WRONLY | O_APPEND, cur, now, st)) {
    if (st.fault == reportfault::kWrite && st.err == ENOENT) {
      // Gone since: a new report.
      st.fault = reportfault::kNone;
      st.err = 0;
      st.existed = false;
    } else if (st.fault == reportfault::kNoReader) {
      st.fault = reportfault::kChanged;  // a pipe put in its place
      st.err = 0;
    }
    return false;
  }
  if (const int e = readAttrs(cur.fd, now, old)) {
    st.fault = reportfault::kWrite;
    st.err = e;
    return false;
  }
  return true;
}

size_t nameMaxOf(const place& where) {
  const long n = ::fpathconf(where.dir, _PC_NAME_MAX);
  if (n <= 0 || static_cast<size_t>(n) > kMaxTempName) return kMaxTempName;
  return static_cast<size_t>(n);
}

void removeLeftovers(const place& where, const nativestring& stem) {
  // The directory is read with the system's calls, which need no memory
  // of ours.
  const int listing =
      ::openat(where.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* d = ::fdopendir(listing);
  if (d == nullptr) {
    ::close(listing);
    return;
  }
  const auto now = static_cast<int64_t>(std::time(nullptr));
  while (const dirent* e = ::readdir(d)) {
    if (!isNativeTempName(e->d_name, stem)) continue;
    struct stat st;
    if (::fstatat(where.dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    if (now - static_cast<int64_t>(st.st_mtime) < kLeftoverAgeSeconds) {
      continue;
    }
    ::unlinkat(where.dir, e->d_name, 0);
  }
  ::closedir(d);
}

int canCreateAt(const place& where) {
  // Creating a file in a directory needs write and search permission on
  // it, judged for the effective user as a create would judge it.
  if (::faccessat(where.dir, ".", W_OK | X_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

int createExclusive(const place& where, const nativestring& name,
                    bool replacing, tempfile& tmp) {
  if (name.size() > kMaxTempName) return ENAMETOOLONG;
  // Readable by its owner alone until it has the old file's attributes.
  const mode_t mode = replacing ? 0600 : 0666;
  signalblock held;
  const int fd =
      ::openat(where.dir, name.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  armPending(where.dir, name.c_str(), name.size());
  tmp.fd = fd;
  return 0;
}

int openStream(tempfile& tmp) {
  std::FILE* f = ::fdopen(tmp.fd, "wb");
  if (f == nullptr) return errno;
  tmp.fd = -1;
  tmp.fp.reset(f);
  return 0;
}

namespace {

// Puts what |fd| holds on the disk itself, past the drive's cache: its
// data alone when |dataOnly| and the host can tell the two apart.
int syncToDisk(int fd, bool dataOnly) {
#if TAVRO_HOST_FULL_SYNC
  (void)dataOnly;
  return ::fcntl(fd, F_FULLFSYNC) == 0 ? 0 : errno;
#else
  if (dataOnly) return ::fdatasync(fd) == 0 ? 0 : errno;
  return ::fsync(fd) == 0 ? 0 : errno;
#endif
}

}  // namespace

int syncData(std::FILE* fp) { return syncToDisk(fileno(fp), true); }

int renameOver(const place& where, tempfile&) {
  signalblock held;
  if (::renameat(where.dir, pendingName(), where.dir, where.name.c_str()) !=
      0) {
    return errno;
  }
  disarmPending();
  return 0;
}

std::string shownDirectoryOf(const std::filesystem::path& reportPath) {
  return reportPath.native();
}

namespace {

// The directory descriptor a syncdir's host part holds, -1 when none.
int dirFd(const syncdir& dir) { return static_cast<int>(dir.host.handle); }

}  // namespace

void noteDirectory(reportbatch& batch, const place& where, std::string& shown) {
  struct stat st;
  if (::fstat(where.dir, &st) != 0) return;
  const fileid id = idOf(st);
  for (size_t i = 0; i < batch.ndirs; ++i) {
    if (sameIdentity(batch.dirs[i].id, id)) return;
  }
  if (batch.ndirs == std::size(batch.dirs)) return;
  syncdir& d = batch.dirs[batch.ndirs++];
  d.id = id;
  d.shown = std::move(shown);
  const int fd = ::openat(where.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  d.host.handle = fd;
  d.err = fd < 0 ? errno : 0;
}

int syncDirectory(syncdir& dir) {
  if (dirFd(dir) < 0) return 0;
  return syncToDisk(dirFd(dir), false);
}

void closeDirectory(syncdir& dir) {
  if (dirFd(dir) >= 0) ::close(dirFd(dir));
  dir.host.handle = -1;
}

}  // namespace tavro
