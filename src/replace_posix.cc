// Report replacement's host half on POSIX systems: every step after the
// walk of the report's path (walk_posix.h) works from the directory it
// found, by descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include "attrs_posix.h"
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
      // Written in place only when it is root's or tavro's user's, under a
      // name nobody else chose: otherwise another user could make tavro
      // write where that user may not, or wait on it.
      if ((end.st.st_uid != 0 && end.st.st_uid != w.me) ||
          w.mark.why != markwhy::kNone) {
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

int syncData(std::FILE* fp) {
#if defined(__APPLE__)
  return ::fsync(fileno(fp)) == 0 ? 0 : errno;
#else
  return ::fdatasync(fileno(fp)) == 0 ? 0 : errno;
#endif
}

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

}  // namespace tavro
