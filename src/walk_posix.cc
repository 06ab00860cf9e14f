#include "walk_posix.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/statfs.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "host_posix.h"

namespace tavro {

namespace {

// As many links as the system itself follows in one path before it gives
// up, counted over the whole walk.
constexpr int kMaxLinks = 40;

// How a directory on the way is opened, and with O_PATH any other name:
// to look at it and walk on from it, never following it. With O_PATH that
// needs no permission to read it (a search-only directory will do) and
// opens no device or pipe; without it only the directories the walk goes
// into are opened, for reading, so each needs that permission.
#if TAVRO_HOST_O_PATH
// (O_NONBLOCK and O_NOCTTY mean nothing beside O_PATH; they keep a pipe
// or terminal from holding up an emulator that drops O_PATH.)
constexpr int kLook = O_PATH | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#else
constexpr int kLook = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#endif

int openDirAt(int dir, const char* name) {
  return ::openat(dir, name, kLook | O_DIRECTORY);
}

bool sameNode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Looks at |name| in |dir| without following it, and opens it where the
// system can open it only to look at it. Returns 0 or the system's error
// number.
int openNode(int dir, const char* name, struct stat& st, ownedfd& node) {
#if TAVRO_HOST_O_PATH
  node = ownedfd(::openat(dir, name, kLook));
  if (node.fd < 0) return errno;
  return ::fstat(node.fd, &st) == 0 ? 0 : errno;
#else
  // Looked at by name alone, so that no device or pipe is opened; a
  // directory is opened when the walk goes into it (enterNode).
  (void)node;
  return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
#endif
}

// Makes |node| the directory |name| in |dir| that openNode looked at as
// |st|, for the walk to go into: opened now where openNode did not open it
// (which needs permission to read it), and refused (EAGAIN) when the name
// no longer leads to the directory looked at. Returns 0 or the system's
// error number.
int enterNode(int dir, const std::string& name, const struct stat& st,
              ownedfd& node) {
  if (node.fd >= 0) return 0;
  node = ownedfd(openDirAt(dir, name.c_str()));
  if (node.fd < 0) return errno;
  struct stat opened;
  if (::fstat(node.fd, &opened) != 0) return errno;
  return sameNode(opened, st) ? 0 : EAGAIN;
}

// The text of the link |name| in |dir|, which the walk looked at as |st|
// (and opened as |node| where the system allows it): read from that very
// inode with O_PATH; without it by name, and refused (EAGAIN) when the
// name no longer leads to the link looked at.
int readLink(int dir, const char* name, const struct stat& st,
             const ownedfd& node, std::string& text) {
  char buf[4096];
#if TAVRO_HOST_O_PATH
  (void)dir;
  (void)name;
  (void)st;
  const ssize_t n = ::readlinkat(node.fd, "", buf, sizeof buf);
#else
  (void)node;
  const ssize_t n = ::readlinkat(dir, name, buf, sizeof buf);
#endif
  if (n < 0) return errno;
  if (static_cast<size_t>(n) >= sizeof buf) return ENAMETOOLONG;
#if !TAVRO_HOST_O_PATH
  // A link put in its place since has a new inode, or at least a new
  // change time.
  struct stat now;
  if (::fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!sameNode(now, st) || now.st_ctim.tv_sec != st.st_ctim.tv_sec ||
      now.st_ctim.tv_nsec != st.st_ctim.tv_nsec) {
    return EAGAIN;
  }
#endif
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
    if (sameNode(upst, st)) return std::exchange(here.fd, -1);
    here = std::move(up);
    st = upst;
  }
  return ::open("/", kLook | O_DIRECTORY);
}

// ---------------------------------------------------------------------------
// Who may choose the names in a directory

// Whether the group |gid| has no member but root, tavro's user and |owner|,
// as the system's group and user lists say: a user private group.
bool groupOfTrustedAlone(const walker& w, gid_t gid, uid_t owner) {
  const auto trusted = [&](uid_t uid) {
    return trustedUser(w, uid) || uid == owner;
  };
  if (const group* gr = ::getgrgid(gid)) {
    for (char** m = gr->gr_mem; *m != nullptr; ++m) {
      const passwd* pw = ::getpwnam(*m);
      if (pw == nullptr || !trusted(pw->pw_uid)) return false;
    }
  } else {
    return false;
  }
  bool alone = true;
  ::setpwent();
  while (const passwd* pw = ::getpwent()) {
    if (pw->pw_gid == gid && !trusted(pw->pw_uid)) {
      alone = false;
      break;
    }
  }
  ::endpwent();
  return alone;
}

// Whether the file system of |dir| is one whose owners and permission bits
// tavro cannot judge: a network file system maps them to users of another
// machine, and FUSE's are whatever its program says.
bool judgeableFileSystem(int dir) {
  struct statfs fs;
  if (::fstatfs(dir, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x65735546UL:  // FUSE
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x01021997UL:  // 9p
    case 0x5346414FUL:  // AFS
    case 0x6B414653UL:  // kAFS
    case 0x00C36400UL:  // Ceph
    case 0x0BD00BD0UL:  // Lustre
    case 0x73757245UL:  // Coda
    case 0x47504653UL:  // GPFS
    case 0x20030528UL:  // OrangeFS
    case 0x786F4256UL:  // VirtualBox shared folders
      return false;
    default:
      return true;
  }
}

// How a message spells a directory: the start of the path as given, and
// the names after it; both empty for the working directory.
struct spelling {
  std::string_view start;
  std::string_view rest;
};

// Puts the directory |shown| spells into |out|: "." for the working one.
void spellInto(std::string& out, const spelling& shown) {
  out.assign(shown.start.empty() && shown.rest.empty() ? std::string_view(".")
                                                       : shown.start);
  out.append(shown.rest);
}

// Marks |w| for a reason of the directory shown as |shown|, owned by
// |owner|. |one| is the single user the reason lets choose names, -1 when
// it lets several.
void addMark(walker& w, markwhy why, uid_t owner, int64_t one,
             const spelling& shown) {
  namemark& m = w.mark;
  if (m.why == markwhy::kNone) {
    m.why = why;
    m.owner = owner;
    spellInto(m.dir, shown);
    m.chooser = one;
    m.several = one < 0;
    return;
  }
  if (one < 0 || one != m.chooser) m.several = true;
}

// Judges the directory |dir| (looked at as |dirst|, spelled |shown|) in
// which the name of |entry| (null: a name that is not there) was found:
// marks the walk when someone other than root and tavro's user may create,
// remove or rename names there.
void judgeDirectory(walker& w, int dir, const struct stat& dirst,
                    const struct stat* entry, const spelling& shown) {
  const uid_t owner = dirst.st_uid;
  bool letsOthers = false;
  if (!trustedUser(w, owner)) {
    addMark(w, markwhy::kOwner, owner, owner, shown);
    letsOthers = true;
  }
  const mode_t mode = dirst.st_mode;
  // In a sticky directory of root's or tavro's user, nobody else can make
  // or move in a directory of theirs: such a name is theirs.
  const bool theirs = (mode & S_ISVTX) != 0 && trustedUser(w, owner) &&
                      entry != nullptr && S_ISDIR(entry->st_mode) &&
                      trustedUser(w, entry->st_uid);
  if (!theirs) {
    if ((mode & S_IWOTH) != 0) {
      addMark(w, markwhy::kOthersWrite, owner, -1, shown);
      letsOthers = true;
    } else if ((mode & S_IWGRP) != 0 &&
               (hasAccessList(dir) ||
                !groupOfTrustedAlone(w, dirst.st_gid, owner))) {
      // On Linux the group bits of a directory with an access list are its
      // mask, which covers every named user and group too.
      addMark(w, markwhy::kGroupWrite, owner, -1, shown);
      letsOthers = true;
    }
  }
  if (!w.judgedDev || w.lastDev != dirst.st_dev) {
    w.judgedDev = true;
    w.lastDev = dirst.st_dev;
    w.judgeableDev = judgeableFileSystem(dir);
  }
  if (!w.judgeableDev) {
    addMark(w, markwhy::kFileSystem, owner, -1, shown);
    letsOthers = true;
  }
  w.lastLetsOthers = letsOthers;
}

// Whether everybody who may have chosen the names met so far (|w.mark|)
// may search the directory |dir|: the one such user owns it, or its group
// and others may search it and it has no access list.
bool searchableByChoosers(const walker& w, int dir, const struct stat& st) {
  if (ownedByChooser(w.mark, st.st_uid)) return true;
  return (st.st_mode & (S_IXGRP | S_IXOTH)) == (S_IXGRP | S_IXOTH) &&
         !hasAccessList(dir);
}

// Judges |dir| for a name looked up in it, and refuses the walk when it is
// marked and those who may have chosen its names could not search |dir|.
walkfault lookIn(walker& w, int dir, const struct stat& dirst,
                 const struct stat* entry, const spelling& shown) {
  judgeDirectory(w, dir, dirst, entry, shown);
  if (w.mark.why == markwhy::kNone || searchableByChoosers(w, dir, dirst)) {
    return walkfault::kNone;
  }
  spellInto(w.refused, shown);
  return walkfault::kShut;
}

// The judgement of the working directory's way from the root, kept for
// the directory it was made for: tavro never changes its working
// directory, and judging the way again for every file would look up the
// same directories a dozen times a configuration.
struct startmark {
  bool made = false;
  dev_t dev = 0;
  ino_t ino = 0;
  namemark mark;
};
startmark gStart;

// Judges the working directory's way from the root: the name of each
// directory above it in its parent.
void judgeStart(walker& w) {
  ownedfd here(openDirAt(AT_FDCWD, "."));
  struct stat st;
  if (here.fd < 0 || ::fstat(here.fd, &st) != 0) return;
  if (gStart.made && gStart.dev == st.st_dev && gStart.ino == st.st_ino) {
    w.mark = gStart.mark;
    return;
  }
  const struct stat cwd = st;
  std::string shown = "..";
  for (int depth = 0;; ++depth) {
    ownedfd up(openDirAt(here.fd, ".."));
    struct stat upst;
    // A way up that cannot be looked at, or that never reaches the root,
    // cannot be judged: anybody may have chosen it.
    if (depth == 4096 || up.fd < 0 || ::fstat(up.fd, &upst) != 0) {
      addMark(w, markwhy::kUnseen, st.st_uid, -1, spelling{shown, {}});
      return;
    }
    if (sameNode(upst, st)) break;
    judgeDirectory(w, up.fd, upst, &st, spelling{shown, {}});
    shown += "/..";
    here = std::move(up);
    st = upst;
  }
  gStart.mark = w.mark;
  gStart.dev = cwd.st_dev;
  gStart.ino = cwd.st_ino;
  gStart.made = true;
}

}  // namespace

bool hasAccessList(int fd) {
#if TAVRO_HOST_O_PATH
  // Through the system's name for the descriptor, since a descriptor opened
  // only to look at the file takes no fgetxattr.
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (::getxattr(proc, "system.posix_acl_access", nullptr, 0) >= 0) return true;
#else
  if (::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) >= 0) return true;
#endif
  return errno != ENODATA && errno != ENOTSUP;
}

markwhy writersOf(const walker& w, int fd, const struct stat& st) {
  if (!trustedUser(w, st.st_uid)) return markwhy::kOwner;
  if ((st.st_mode & S_IWOTH) != 0) return markwhy::kOthersWrite;
  if ((st.st_mode & S_IWGRP) != 0 &&
      (hasAccessList(fd) || !groupOfTrustedAlone(w, st.st_gid, st.st_uid))) {
    return markwhy::kGroupWrite;
  }
  return markwhy::kNone;
}

namespace {

// ---------------------------------------------------------------------------
// The walk

// The walk ends at the directory |dir| itself.
walkfault endsAtDirectory(found& out, ownedfd dir, const struct stat& st) {
  out.dir = std::move(dir);
  out.name.clear();
  out.exists = true;
  out.st = st;
  return walkfault::kNone;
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

// Whether the link |st| may be followed where the walk stands: its name
// unmarked, or the link belongs to the one other user who may have chosen
// it. Sets |w.why| when it may not.
bool linkNameTrusted(walker& w, const struct stat& st) {
  if (w.mark.why == markwhy::kNone || ownedByChooser(w.mark, st.st_uid)) {
    return true;
  }
  w.why = linkfault::kChosen;
  return false;
}

// Walks |path| from the directory |start|, or from the root when it is
// absolute, without judging the way to where it starts.
walkfault walkFrom(walker& w, int start, std::string_view path,
                   std::string_view shown, found& out) {
  ownedfd dir(path.front() == '/' ? openRoot() : openDirAt(start, "."));
  struct stat dirst;
  if (dir.fd < 0 || ::fstat(dir.fd, &dirst) != 0) {
    w.err = errno;
    return walkfault::kError;
  }
  // A path that ends in "/", "/." or "/.." names a directory.
  const std::string_view lastRaw = path.substr(path.rfind('/') + 1);
  const bool dirOnly = lastRaw.empty() || lastRaw == "." || lastRaw == "..";
  size_t pos = 0;
  size_t end = 0;
  // Each turn ends at a directory to go on from, or returns; a path that
  // ends at a directory ends after the loop.
  for (std::string_view name = nextName(path, pos, end); !name.empty();) {
    const size_t nameEnd = end;
    const size_t nameStart = nameEnd - name.size();
    const spelling dirShown{shown, path.substr(0, nameStart)};
    const std::string_view after = nextName(path, pos, end);
    const bool last = after.empty();
    if (name == "..") {
      // The directory's own parent, as the system takes "..".
      ownedfd up(openDirAt(dir.fd, ".."));
      struct stat upst;
      if (up.fd < 0 || ::fstat(up.fd, &upst) != 0) {
        w.err = errno;
        return walkfault::kError;
      }
      if (const walkfault f = lookIn(w, dir.fd, dirst, &upst, dirShown);
          f != walkfault::kNone) {
        return f;
      }
      dir = std::move(up);
      dirst = upst;
      name = after;
      continue;
    }
    const std::string cname(name);
    struct stat st;
    ownedfd node;
    const int e = openNode(dir.fd, cname.c_str(), st, node);
    if (const walkfault f =
            lookIn(w, dir.fd, dirst, e == 0 ? &st : nullptr, dirShown);
        f != walkfault::kNone) {
      return f;
    }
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
      std::string linkShown(shown);
      linkShown.append(path.substr(0, nameEnd));
      if (!linkNameTrusted(w, st)) {
        w.refused = std::move(linkShown);
        return walkfault::kUntrusted;
      }
      if (++w.links > kMaxLinks) return walkfault::kLoop;
      std::string text;
      if (const int le = readLink(dir.fd, cname.c_str(), st, node, text)) {
        w.err = le;
        return walkfault::kError;
      }
      if (text.empty()) {
        w.err = ENOENT;
        return walkfault::kError;
      }
      found to;
      const walkfault f =
          walkFrom(w, dir.fd, text, linkShown + " -> ", to);
      if (f != walkfault::kNone) return f;
      const uid_t owner = st.st_uid;
      const bool ownerTrusted =
          trustedUser(w, owner) || (to.exists && owner == to.st.st_uid);
      if (st.st_nlink != 1 || !ownerTrusted) {
        w.refused = std::move(linkShown);
        w.why = st.st_nlink != 1 ? linkfault::kSecondName : linkfault::kOwner;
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
      if (!to.name.empty()) {
        if (const int de = enterNode(to.dir.fd, to.name, to.st, to.node)) {
          w.err = de;
          return walkfault::kError;
        }
      }
      dir = to.name.empty() ? std::move(to.dir) : std::move(to.node);
      dirst = to.st;
      name = after;
      continue;
    }
    if (S_ISDIR(st.st_mode) && (!last || dirOnly)) {
      if (const int de = enterNode(dir.fd, cname, st, node)) {
        w.err = de;
        return walkfault::kError;
      }
      dir = std::move(node);
      dirst = st;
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
  return endsAtDirectory(out, std::move(dir), dirst);
}

}  // namespace

// A relative path's way down from the root is judged once for each working
// directory (gStart); the path itself on every walk.
walkfault walkPath(walker& w, std::string_view path, std::string_view shown,
                   found& out) {
  if (path.front() != '/') judgeStart(w);
  return walkFrom(w, AT_FDCWD, path, shown, out);
}

}  // namespace tavro
