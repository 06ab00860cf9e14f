// Report replacement on POSIX hosts: the report's path walked one name at a
// time, every step after it relative to the directory it found.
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

#include "replace.h"

#if defined(__linux__)
#include <sys/xattr.h>
#endif

namespace tavro {

#ifdef TAVRO_TEST_HOOKS
void (*replaceStepHook)(const char* step) = nullptr;
#endif

namespace {

void step(const char* name) {
#ifdef TAVRO_TEST_HOOKS
  if (replaceStepHook != nullptr) replaceStepHook(name);
#else
  (void)name;
#endif
}

// As many links as the system itself follows in one path before it gives
// up, counted over the whole walk.
constexpr int kMaxLinks = 40;

// A file unchanged for this long is no concurrent run's work in progress.
constexpr int64_t kLeftoverAgeSeconds = 3600;

// The longest temporary name: a name of the system's usual limit.
constexpr size_t kMaxTempName = 255;

// A descriptor that closes itself.
struct ownedfd {
  int fd = -1;
  ownedfd() = default;
  explicit ownedfd(int f) : fd(f) {}
  ownedfd(ownedfd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  ownedfd& operator=(ownedfd&& o) noexcept {
    if (this != &o) {
      reset();
      fd = std::exchange(o.fd, -1);
    }
    return *this;
  }
  ownedfd(const ownedfd&) = delete;
  ownedfd& operator=(const ownedfd&) = delete;
  ~ownedfd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// How a name on the way is opened: to look at it and walk on from it,
// which needs no permission to read it (a search-only directory will do)
// and never follows it.
#ifdef O_PATH
// (O_NONBLOCK and O_NOCTTY mean nothing beside O_PATH; they keep a pipe
// or terminal from holding up an emulator that drops O_PATH.)
constexpr int kLook = O_PATH | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#else
constexpr int kLook = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#endif

int openDirAt(int dir, const char* name) {
  return ::openat(dir, name, kLook | O_DIRECTORY);
}

// Opens |name| in |dir| without following it and looks at what it is.
// Returns 0 or the system's error number.
int openNode(int dir, const char* name, struct stat& st, ownedfd& node) {
#ifdef O_PATH
  node = ownedfd(::openat(dir, name, kLook));
  if (node.fd < 0) return errno;
  return ::fstat(node.fd, &st) == 0 ? 0 : errno;
#else
  // Without O_PATH only a directory is opened; anything else is looked at
  // by name, once.
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return 0;
  node = ownedfd(openDirAt(dir, name));
  if (node.fd < 0) return errno;
  struct stat opened;
  if (::fstat(node.fd, &opened) != 0) return errno;
  if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) return EAGAIN;
  return 0;
#endif
}

// The text of the link |name| in |dir|, read from the inode |node| looked
// at where the system allows it.
int readLink(int dir, const char* name, const ownedfd& node,
             std::string& text) {
  char buf[4096];
#ifdef O_PATH
  (void)dir;
  (void)name;
  const ssize_t n = ::readlinkat(node.fd, "", buf, sizeof buf);
#else
  (void)node;
  const ssize_t n = ::readlinkat(dir, name, buf, sizeof buf);
#endif
  if (n < 0) return errno;
  if (static_cast<size_t>(n) >= sizeof buf) return ENAMETOOLONG;
  text.assign(buf, static_cast<size_t>(n));
  return 0;
}

// The root directory, reached by going up from the working directory
// rather than by the name "/", which an emulator's file system prefix
// (qemu's -L) would turn elsewhere; "/" itself where the way up is shut.
int openRoot() {
  ownedfd here(openDirAt(AT_FDCWD, "."));
  struct stat st;
  if (here.fd < 0 || ::fstat(here.fd, &st) != 0) {
    return ::open("/", kLook | O_DIRECTORY);
  }
  for (int depth = 0; depth < 4096; ++depth) {
    ownedfd up(openDirAt(here.fd, ".."));
    struct stat upst;
    if (up.fd < 0 || ::fstat(up.fd, &upst) != 0) break;
    if (upst.st_dev == st.st_dev && upst.st_ino == st.st_ino) {
      return std::exchange(here.fd, -1);
    }
    here = std::move(up);
    st = upst;
  }
  return ::open("/", kLook | O_DIRECTORY);
}

// Where a walk ends.
struct found {
  ownedfd dir;       // the directory that holds |name|
  std::string name;  // the last name; empty when the path ends at |dir|
  bool exists = false;
  struct stat st {};  // what |name| (or |dir|) is, when it exists
  ownedfd node;       // |name|, opened to look at, where it was
};

enum class walkfault { kNone, kLoop, kUntrusted, kError };

struct walker {
  int links = 0;
  uid_t me = 0;
  int err = 0;          // kError
  std::string refused;  // kUntrusted: the link, as spelled
  bool hardLinked = false;
};

bool endsAtDirectory(found& out, ownedfd dir, walker& w) {
  out.dir = std::move(dir);
  out.name.clear();
  out.exists = true;
  if (::fstat(out.dir.fd, &out.st) != 0) {
    w.err = errno;
    return false;
  }
  return true;
}

// The next name of |path| from |pos| on, skipping empty names and ".";
// empty at the end. |end| is where the name ends in |path|.
std::string_view nextName(std::string_view path, size_t& pos, size_t& end) {
  while (pos < path.size()) {
    size_t e = path.find('/', pos);
    if (e == std::string_view::npos) e = path.size();
    const std::string_view name = path.substr(pos, e - pos);
    end = e;
    pos = e < path.size() ? e + 1 : e;
    if (!name.empty() && name != ".") return name;
  }
  return {};
}

// Walks |path| from the directory |from| (or from "/" when it is
// absolute), one name at a time. A symbolic link is read from the inode
// that was looked at, its text walked the same way from the link's
// directory, and followed only when it has one name and belongs to root,
// to the user running tavro, or to the owner of what it leads to (a link
// that leads nowhere yet has no such owner). |shown| is how messages spell
// the start of |path|.
walkfault walkPath(walker& w, int from, std::string_view path,
                   std::string_view shown, found& out) {
  ownedfd dir(path.front() == '/' ? openRoot() : openDirAt(from, "."));
  if (dir.fd < 0) {
    w.err = errno;
    return walkfault::kError;
  }
  // A path that ends in "/", "/." or "/.." names a directory.
  const std::string_view lastRaw = path.substr(path.rfind('/') + 1);
  const bool dirOnly = lastRaw.empty() || lastRaw == "." || lastRaw == "..";
  size_t pos = 0;
  size_t end = 0;
  std::string_view name = nextName(path, pos, end);
  if (name.empty()) {
    return endsAtDirectory(out, std::move(dir), w) ? walkfault::kNone
                                                   : walkfault::kError;
  }
  while (!name.empty()) {
    const size_t nameEnd = end;
    const std::string_view after = nextName(path, pos, end);
    const bool last = after.empty();
    if (name == "..") {
      // The directory's own parent, as the system takes "..".
      ownedfd up(openDirAt(dir.fd, ".."));
      if (up.fd < 0) {
        w.err = errno;
        return walkfault::kError;
      }
      dir = std::move(up);
      if (last) {
        return endsAtDirectory(out, std::move(dir), w) ? walkfault::kNone
                                                       : walkfault::kError;
      }
      name = after;
      continue;
    }
    const std::string cname(name);
    struct stat st;
    ownedfd node;
    const int e = openNode(dir.fd, cname.c_str(), st, node);
    if (e == ENOENT && last && !dirOnly) {
      out.dir = std::move(dir);
      out.name = cname;
      out.exists = false;
      return walkfault::kNone;
    }
    if (e != 0) {
      w.err = e;
      return walkfault::kError;
    }
    if (S_ISLNK(st.st_mode)) {
      if (++w.links > kMaxLinks) return walkfault::kLoop;
      std::string text;
      if (const int le = readLink(dir.fd, cname.c_str(), node, text)) {
        w.err = le;
        return walkfault::kError;
      }
      if (text.empty()) {
        w.err = ENOENT;
        return walkfault::kError;
      }
      std::string linkShown(shown);
      linkShown.append(path.substr(0, nameEnd));
      found to;
      const walkfault f = walkPath(w, dir.fd, text, linkShown + " -> ", to);
      if (f != walkfault::kNone) return f;
      const uid_t owner = st.st_uid;
      const bool trusted =
          st.st_nlink == 1 &&
          (owner == 0 || owner == w.me || (to.exists && owner == to.st.st_uid));
      if (!trusted) {
        w.refused = std::move(linkShown);
        w.hardLinked = st.st_nlink != 1;
        return walkfault::kUntrusted;
      }
      if (last && !dirOnly) {
        out = std::move(to);
        return walkfault::kNone;
      }
      // A link on the way must lead to a directory.
      if (!to.exists) {
        w.err = ENOENT;
        return walkfault::kError;
      }
      if (!S_ISDIR(to.st.st_mode)) {
        w.err = ENOTDIR;
        return walkfault::kError;
      }
      dir = to.name.empty() ? std::move(to.dir) : std::move(to.node);
      if (last) {
        return endsAtDirectory(out, std::move(dir), w) ? walkfault::kNone
                                                       : walkfault::kError;
      }
      name = after;
      continue;
    }
    if (S_ISDIR(st.st_mode) && (!last || dirOnly)) {
      dir = std::move(node);
      if (last) {
        return endsAtDirectory(out, std::move(dir), w) ? walkfault::kNone
                                                       : walkfault::kError;
      }
      name = after;
      continue;
    }
    if (!last || dirOnly) {
      w.err = ENOTDIR;
      return walkfault::kError;
    }
    out.dir = std::move(dir);
    out.name = cname;
    out.exists = true;
    out.st = st;
    out.node = std::move(node);
    return walkfault::kNone;
  }
  return walkfault::kNone;  // not reached: the loop returns
}

bool sameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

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

// The temporary file of one report: created in |dir| under a fresh name,
// removed when this goes unless it was renamed into place.
struct tempfile {
  int dir = -1;
  int fd = -1;  // until the file is handed to |fp|
  fileptr fp;
  tempfile() = default;
  tempfile(const tempfile&) = delete;
  tempfile& operator=(const tempfile&) = delete;
  ~tempfile() {
    fp.reset();
    if (fd >= 0) ::close(fd);
    signalblock held;
    if (gPending.armed) {
      ::unlinkat(gPending.dir, gPending.name, 0);
      gPending.armed = 0;
    }
  }
};

size_t nameMaxOf(int dir) {
  const long n = ::fpathconf(dir, _PC_NAME_MAX);
  if (n <= 0 || static_cast<size_t>(n) > kMaxTempName) return kMaxTempName;
  return static_cast<size_t>(n);
}

// Creates a new temporary file for |name| in |dir|, never opening one that
// exists. Returns 0 or the system's error number.
int createTemp(int dir, const std::string& name, mode_t mode, tempfile& tmp) {
  const std::string stem = tempStem(name, nameMaxOf(dir));
  for (int attempt = 0; attempt < 100; ++attempt) {
    char candidate[kMaxTempName + 1];
    if (!makeTempName(stem, candidate, sizeof candidate)) return ENAMETOOLONG;
    signalblock held;
    const int fd =
        ::openat(dir, candidate,
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    std::memcpy(gPending.name, candidate, sizeof candidate);
    gPending.dir = dir;
    gPending.armed = 1;
    tmp.dir = dir;
    tmp.fd = fd;
    return 0;
  }
  return EEXIST;
}

// What the new file takes over from the one it replaces.
struct fileattrs {
  mode_t mode = 0;  // permission bits, 0777 at most
  uid_t owner = 0;
  gid_t group = 0;
  bool hasAcl = false;
  std::vector<char> acl;  // the access list, as the system stores it
};

#if defined(__linux__)
constexpr const char* kAccessAcl = "system.posix_acl_access";

bool noAttribute(int e) {
  return e == ENODATA || e == ENOTSUP || e == EOPNOTSUPP;
}
#endif

// Reads the attributes of the open file |fd| into |attrs|. Returns 0 or the
// system's error number.
int readAttrs(int fd, const struct stat& st, fileattrs& attrs) {
  attrs.mode = st.st_mode & 0777;
  attrs.owner = st.st_uid;
  attrs.group = st.st_gid;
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

// Gives the new file |fd| what it takes over from |old|: owner and group
// where the system allows it (root may give a file away; others may only
// choose among their own groups), the access list, and the permission
// bits. A group that cannot be kept gets no more than the old file's
// others had, since its members were others to the old file. All of it
// before the first byte. Returns 0 or the system's error number.
int takeOver(int fd, const fileattrs& old) {
  if (::fchown(fd, old.owner, old.group) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), old.group) != 0) {
    // Neither could be kept: the file stays the running user's, as a plain
    // create would make it, and the bits below are cut to match.
  }
  struct stat now;
  if (::fstat(fd, &now) != 0) return errno;
  mode_t mode = old.mode;
  if (now.st_gid != old.group) {
    const mode_t others = mode & 07;
    mode = (mode & ~static_cast<mode_t>(070)) | (mode & 070 & (others << 3));
  }
#if defined(__linux__)
  if (old.hasAcl) {
    if (::fsetxattr(fd, kAccessAcl, old.acl.data(), old.acl.size(), 0) != 0) {
      return errno;
    }
  } else if (::fremovexattr(fd, kAccessAcl) != 0 && !noAttribute(errno)) {
    // What the directory's default list added, the old report did not have.
    return errno;
  }
#endif
  // Last, since it also narrows the list's mask to the group bits.
  if (::fchmod(fd, mode) != 0) return errno;
  return 0;
}

// Removes what killed runs left of the temporary files of |name| in |dir|:
// regular files named as createTemp names them, unchanged for an hour or
// more. A concurrent run's fresh file is never touched. Errors are ignored.
void removeLeftovers(int dir, const std::string& name) {
  const std::string stem = tempStem(name, nameMaxOf(dir));
  // The directory is read with the system's calls, which need no memory
  // of ours.
  const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* d = ::fdopendir(listing);
  if (d == nullptr) {
    ::close(listing);
    return;
  }
  const auto now = static_cast<int64_t>(std::time(nullptr));
  while (const dirent* e = ::readdir(d)) {
    if (!isTempName(e->d_name, stem)) continue;
    struct stat st;
    if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    if (now - static_cast<int64_t>(st.st_mtime) < kLeftoverAgeSeconds) {
      continue;
    }
    ::unlinkat(dir, e->d_name, 0);
  }
  ::closedir(d);
}

// Notes |dir| as one to put on the disk at the end of the batch.
// Needs no memory: |shown| is moved in.
void noteDirectory(reportbatch& batch, int dir, std::string& shown) {
  struct stat st;
  if (::fstat(dir, &st) != 0) return;
  const fileid id{true, static_cast<uint64_t>(st.st_dev),
                  static_cast<uint64_t>(st.st_ino)};
  for (size_t i = 0; i < batch.ndirs; ++i) {
    if (sameIdentity(batch.dirs[i].id, id)) return;
  }
  if (batch.ndirs == std::size(batch.dirs)) return;
  syncdir& d = batch.dirs[batch.ndirs++];
  d.id = id;
  d.shown = std::move(shown);
  d.fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  d.err = d.fd < 0 ? errno : 0;
}

// Hands |fd| to a FILE for writing. Returns 0 or the system's error number.
int streamOf(int& fd, fileptr& fp) {
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) return errno;
  fd = -1;
  fp.reset(f);
  return 0;
}

// Writes a character device or named pipe in place, without waiting for a
// reader: a pipe without one fails with ENXIO. Once it is open, a slow
// reader is waited for.
void writeInPlace(const found& where, const reportwriter& writer,
                  reportstatus& st) {
  ownedfd fd(
      ::openat(where.dir.fd, where.name.c_str(),
               O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (fd.fd < 0) {
    st.err = errno;
    st.fault = st.err == ENXIO   ? reportfault::kNoReader
               : st.err == ELOOP ? reportfault::kChanged
                                 : reportfault::kWrite;
    if (st.fault == reportfault::kChanged) st.err = 0;
    return;
  }
  struct stat now;
  if (::fstat(fd.fd, &now) != 0) {
    st.fault = reportfault::kWrite;
    st.err = errno;
    return;
  }
  // What was opened must be what was looked at: a regular file put there
  // since would be torn by a failure, written in place.
  if (!sameInode(now, where.st)) {
    st.fault = reportfault::kChanged;
    return;
  }
  const int flags = ::fcntl(fd.fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    st.fault = reportfault::kWrite;
    st.err = errno;
    return;
  }
  fileptr fp;
  if (const int e = streamOf(fd.fd, fp)) {
    st.fault = reportfault::kWrite;
    st.err = e;
    return;
  }
  st.inPlace = true;
  if (!writer.write(writer.context, fp.get(), st)) return;
  if (std::fclose(fp.release()) != 0) {
    st.fault = reportfault::kWrite;
    st.err = errno;
  }
}

void replaceInto(reportbatch& batch, const std::filesystem::path& reportPath,
                 const fileid& own, const reportwriter& writer,
                 reportstatus& st) {
  walker w;
  w.me = ::geteuid();
  found where;
  const std::string& path = reportPath.native();
  if (path.empty()) {
    st.fault = reportfault::kWrite;
    st.err = ENOENT;
    return;
  }
  switch (walkPath(w, AT_FDCWD, path, "", where)) {
    case walkfault::kNone:
      break;
    case walkfault::kLoop:
      st.fault = reportfault::kLinkLoop;
      return;
    case walkfault::kUntrusted:
      st.fault = reportfault::kLinkUntrusted;
      st.link = std::move(w.refused);
      st.hardLinked = w.hardLinked;
      return;
    case walkfault::kError:
      st.fault = reportfault::kWrite;
      st.err = w.err;
      return;
  }
  step("walked");
  st.existed = where.exists;
  if (where.exists) {
    const fileid id{true, static_cast<uint64_t>(where.st.st_dev),
                    static_cast<uint64_t>(where.st.st_ino)};
    if (sameIdentity(id, own)) {
      st.fault = reportfault::kInput;
      st.input = guarded{own, inputkind::kTemplate, -1};
      return;
    }
    for (const guarded& g : batch.inputs) {
      if (sameIdentity(id, g.id)) {
        st.fault = reportfault::kInput;
        st.input = g;
        return;
      }
    }
    const mode_t type = where.st.st_mode & S_IFMT;
    if (where.name.empty() || type == S_IFDIR) {
      st.fault = reportfault::kDirectory;
      return;
    }
    if (type == S_IFBLK) {
      st.fault = reportfault::kBlockDevice;
      return;
    }
    if (type == S_IFSOCK) {
      st.fault = reportfault::kSocket;
      return;
    }
    if (type == S_IFCHR || type == S_IFIFO) {
      writeInPlace(where, writer, st);
      return;
    }
  }

  // Opening the old report to append asks for write permission alone and
  // changes nothing; its attributes are taken from the file so opened.
  fileattrs old;
  bool replacing = false;
  if (where.exists) {
    ownedfd cur(::openat(
        where.dir.fd, where.name.c_str(),
        O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (cur.fd < 0 && errno == ENOENT) {
      st.existed = false;  // gone since: a new report
    } else if (cur.fd < 0) {
      st.err = errno;
      st.fault = st.err == ELOOP ? reportfault::kChanged : reportfault::kWrite;
      if (st.fault == reportfault::kChanged) st.err = 0;
      return;
    } else {
      struct stat now;
      if (::fstat(cur.fd, &now) != 0) {
        st.fault = reportfault::kWrite;
        st.err = errno;
        return;
      }
      if (!sameInode(now, where.st)) {
        st.fault = reportfault::kChanged;
        return;
      }
      if (const int e = readAttrs(cur.fd, now, old)) {
        st.fault = reportfault::kWrite;
        st.err = e;
        return;
      }
      replacing = true;
    }
  }
  step("inspected");

  removeLeftovers(where.dir.fd, where.name);
  tempfile tmp;
  // Readable by its owner alone until it has the old file's attributes.
  if (const int e =
          createTemp(where.dir.fd, where.name, replacing ? 0600 : 0666, tmp)) {
    st.fault = reportfault::kWrite;
    st.err = e;
    return;
  }
  if (replacing) {
    if (const int e = takeOver(tmp.fd, old)) {
      st.fault = reportfault::kWrite;
      st.err = e;
      return;
    }
  }
  step("created");
  if (const int e = streamOf(tmp.fd, tmp.fp)) {
    st.fault = reportfault::kWrite;
    st.err = e;
    return;
  }
  if (!writer.write(writer.context, tmp.fp.get(), st)) return;
  if (std::fflush(tmp.fp.get()) != 0) {
    st.fault = reportfault::kWrite;
    st.err = errno;
    return;
  }
#if defined(__APPLE__)
  const int synced = ::fsync(fileno(tmp.fp.get()));
#else
  const int synced = ::fdatasync(fileno(tmp.fp.get()));
#endif
  if (synced != 0) {
    st.fault = reportfault::kSync;
    st.err = errno;
    return;
  }
  if (std::fclose(tmp.fp.release()) != 0) {
    st.fault = reportfault::kWrite;
    st.err = errno;
    return;
  }
  // Made before the rename: nothing after it may fail for want of memory.
  std::string shown = reportPath.native();
  step("renaming");
  {
    signalblock held;
    if (::renameat(where.dir.fd, gPending.name, where.dir.fd,
                   where.name.c_str()) != 0) {
      st.fault = reportfault::kReplace;
      st.err = errno;
      return;
    }
    gPending.armed = 0;
  }
  noteDirectory(batch, where.dir.fd, shown);
}

}  // namespace

reportbatch::~reportbatch() {
  for (size_t i = 0; i < ndirs; ++i) {
    if (dirs[i].fd >= 0) ::close(dirs[i].fd);
    dirs[i].fd = -1;
  }
}

void beginReports(reportbatch& batch, std::span<const guarded> inputs) {
  batch.inputs = inputs;
}

int replaceReport(reportbatch& batch, const std::filesystem::path& reportPath,
                  const fileid& own, const reportwriter& writer,
                  reportstatus* why) {
  reportstatus local;
  reportstatus& st = why != nullptr ? *why : local;
  st = reportstatus{};
  try {
    replaceInto(batch, reportPath, own, writer, st);
  } catch (const std::bad_alloc&) {
    // What was found so far (a previous report, say) stays said.
    st.fault = reportfault::kNoMemory;
    st.err = 0;
    st.existed = st.existed || fileExists(reportPath);
  }
  return st.fault == reportfault::kNone ? 1 : 0;
}

int endReports(reportbatch& batch) {
  int all = 1;
  for (size_t i = 0; i < batch.ndirs; ++i) {
    syncdir& d = batch.dirs[i];
    if (d.fd >= 0) {
      if (::fsync(d.fd) != 0) d.err = errno;
      ::close(d.fd);
      d.fd = -1;
    }
    if (d.err != 0) all = 0;
  }
  return all;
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
