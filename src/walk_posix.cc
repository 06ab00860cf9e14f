#include "walk_posix.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

namespace tavro {

namespace {

// As many links as the system itself follows in one path before it gives
// up, counted over the whole walk.
constexpr int kMaxLinks = 40;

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

// The walk ends at the directory |dir| itself.
walkfault endsAtDirectory(found& out, ownedfd dir, walker& w) {
  out.dir = std::move(dir);
  out.name.clear();
  out.exists = true;
  if (::fstat(out.dir.fd, &out.st) != 0) {
    w.err = errno;
    return walkfault::kError;
  }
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

}  // namespace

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
  // Each turn ends at a directory to go on from, or returns; a path that
  // ends at a directory ends after the loop.
  for (std::string_view name = nextName(path, pos, end); !name.empty();) {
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
      name = after;
      continue;
    }
    if (S_ISDIR(st.st_mode) && (!last || dirOnly)) {
      dir = std::move(node);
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
  return endsAtDirectory(out, std::move(dir), w);
}

}  // namespace tavro
