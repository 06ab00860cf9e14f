// Report replacement's host half on POSIX systems: every step after the
// walk of the report's path (walk_posix.h) works from the directory it
// found, by descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "replace_host.h"
#include "walk_posix.h"

#if defined(__linux__)
#include <sys/xattr.h>
#endif

namespace tavro {

namespace {

// A file unchanged for this long is no concurrent run's work in progress.
constexpr int64_t kLeftoverAgeSeconds = 3600;

// The longest temporary name: a name of the system's usual limit.
constexpr size_t kMaxTempName = 255;

// ---------------------------------------------------------------------------
// The temporary file being written, removed on every way out and, once
// removeTemporariesOnSignals is in force, when a signal ends the program.

struct pendingtemp {
  volatile std::sig_atomic_t armed = 0;
  int dir = -1;
  char name[kMaxTempName + 1] = {};
};

pendingtemp gPending;

const int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The signals that end a run held off while a temporary file is created or
// renamed, so that it is never left behind nor removed when not ours.
struct signalblock {
  sigset_t old;
  signalblock() {
    sigset_t block;
    sigemptyset(&block);
    for (int sig : kEndSignals) sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, &old);
  }
  ~signalblock() { sigprocmask(SIG_SETMASK, &old, nullptr); }
  signalblock(const signalblock&) = delete;
  signalblock& operator=(const signalblock&) = delete;
};

extern "C" void onEndSignal(int sig) {
  if (gPending.armed) ::unlinkat(gPending.dir, gPending.name, 0);
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered, with its default action, once this returns
}

#if defined(__linux__)
constexpr const char* kAccessAcl = "system.posix_acl_access";

bool noAttribute(int e) {
  return e == ENODATA || e == ENOTSUP || e == EOPNOTSUPP;
}
#endif

// Reads the attributes of the open file |fd|, which |st| describes.
int readAttrs(int fd, const struct stat& st, fileattrs& attrs) {
  attrs.mode = st.st_mode & 0777;
  attrs.owner = static_cast<int64_t>(st.st_uid);
  attrs.group = static_cast<int64_t>(st.st_gid);
#if defined(__linux__)
  for (int attempt = 0; attempt < 3; ++attempt) {
    const ssize_t n = ::fgetxattr(fd, kAccessAcl, nullptr, 0);
    if (n < 0) return noAttribute(errno) ? 0 : errno;
    attrs.acl.resize(static_cast<size_t>(n));
    const ssize_t got =
        ::fgetxattr(fd, kAccessAcl, attrs.acl.data(), attrs.acl.size());
    if (got >= 0) {
      attrs.acl.resize(static_cast<size_t>(got));
      attrs.hasAcl = true;
      return 0;
    }
    if (errno != ERANGE) return noAttribute(errno) ? 0 : errno;
  }
  return ERANGE;
#else
  (void)fd;
  return 0;
#endif
}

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
  signalblock held;
  if (gPending.armed) {
    ::unlinkat(gPending.dir, gPending.name, 0);
    gPending.armed = 0;
  }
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
  switch (walkPath(w, AT_FDCWD, path, "", end)) {
    case walkfault::kNone:
      break;
    case walkfault::kLoop:
      st.fault = reportfault::kLinkLoop;
      return false;
    case walkfault::kUntrusted:
      st.fault = reportfault::kLinkUntrusted;
      st.link = std::move(w.refused);
      st.hardLinked = w.hardLinked;
      return false;
    case walkfault::kError:
      st.fault = reportfault::kWrite;
      st.err = w.err;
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

}  // namespace

bool openInPlace(const place& where, fileptr& out, reportstatus& st) {
  ownedfd fd;
  struct stat now;
  if (!openSame(where, O_WRONLY, fd, now, st)) return false;
  // A slow reader is waited for once the pipe is open.
  const int flags = ::fcntl(fd.fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    st.fault = reportfault::kWrite;
    st.err = errno;
    return false;
  }
  std::FILE* f = ::fdopen(fd.fd, "wb");
  if (f == nullptr) {
    st.fault = reportfault::kWrite;
    st.err = errno;
    return false;
  }
  fd.fd = -1;
  out.reset(f);
  return true;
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
  std::memcpy(gPending.name, name.c_str(), name.size() + 1);
  gPending.dir = where.dir;
  gPending.armed = 1;
  tmp.fd = fd;
  return 0;
}

int takeOver(tempfile& tmp, const fileattrs& old) {
  // Owner and group where the system allows it (root may give a file away;
  // others may only choose among their own groups).
  const auto owner = static_cast<uid_t>(old.owner);
  const auto group = static_cast<gid_t>(old.group);
  if (::fchown(tmp.fd, owner, group) != 0 &&
      ::fchown(tmp.fd, static_cast<uid_t>(-1), group) != 0) {
    // Neither could be kept: the file stays the running user's, as a plain
    // create would make it, and the bits below are cut to match.
  }
  struct stat now;
  if (::fstat(tmp.fd, &now) != 0) return errno;
  // A group that cannot be kept gets no more than the old file's others
  // had, since its members were others to the old file.
  auto mode = static_cast<mode_t>(old.mode);
  if (now.st_gid != group) {
    const mode_t others = mode & 07;
    mode = (mode & ~static_cast<mode_t>(070)) | (mode & 070 & (others << 3));
  }
#if defined(__linux__)
  if (old.hasAcl) {
    if (::fsetxattr(tmp.fd, kAccessAcl, old.acl.data(), old.acl.size(), 0) !=
        0) {
      return errno;
    }
  } else if (::fremovexattr(tmp.fd, kAccessAcl) != 0 && !noAttribute(errno)) {
    // What the directory's default list added, the old report did not have.
    return errno;
  }
#endif
  // Last, since it also narrows the list's mask to the group bits.
  if (::fchmod(tmp.fd, mode) != 0) return errno;
  return 0;
}

int openStream(tempfile& tmp) {
  std::FILE* f = ::fdopen(tmp.fd, "wb");
  if (f == nullptr) return errno;
  tmp.fd = -1;
  tmp.fp.reset(f);
  return 0;
}

int syncData(std::FILE* fp) {
#if defined(__APPLE__)
  return ::fsync(fileno(fp)) == 0 ? 0 : errno;
#else
  return ::fdatasync(fileno(fp)) == 0 ? 0 : errno;
#endif
}

int renameOver(const place& where, tempfile&) {
  signalblock held;
  if (::renameat(where.dir, gPending.name, where.dir, where.name.c_str()) !=
      0) {
    return errno;
  }
  gPending.armed = 0;
  return 0;
}

std::string shownDirectoryOf(const std::filesystem::path& reportPath) {
  return reportPath.native();
}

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
  d.fd = ::openat(where.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  d.err = d.fd < 0 ? errno : 0;
}

int syncDirectory(syncdir& dir) {
  if (dir.fd < 0) return 0;
  return ::fsync(dir.fd) == 0 ? 0 : errno;
}

void closeDirectory(syncdir& dir) {
  if (dir.fd >= 0) ::close(dir.fd);
  dir.fd = -1;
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
