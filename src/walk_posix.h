// The walk of a report's path on POSIX systems: one name at a time from
// the directory it starts in, every symbolic link on the way checked
// before it is followed, ending at the directory that holds the report and
// its name there. Part of report replacement's POSIX half.
#ifndef TAVRO_WALK_POSIX_H_
#define TAVRO_WALK_POSIX_H_

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>

#include "fileio.h"

namespace tavro {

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

// Where a walk ends.
struct found {
  ownedfd dir;       // the directory that holds |name|
  std::string name;  // the last name; empty when the path ends at |dir|
  bool exists = false;
  struct stat st {};  // what |name| (or |dir|) is, when it exists
  ownedfd node;       // |name|, opened only to look at it, where it was
                      // and the host can (host_posix.h: O_PATH)
};

enum class walkfault {
  kNone,
  kLoop,
  kUntrusted,
  kShut,   // a directory after the mark is shut to those who may have
           // chosen the names: they could not have gone that way (refused)
  kError,
};

struct walker {
  int links = 0;
  uid_t me = 0;
  int err = 0;          // kError
  std::string refused;  // kUntrusted: the link, as spelled; kShut: the
                        // directory, as spelled
  linkfault why = linkfault::kOwner;  // kUntrusted
  namemark mark;        // what lets others choose the names met so far
  bool lastLetsOthers = false;  // the directory of the last name met lets
                                // others choose names in it
  dev_t lastDev = 0;    // the file system judged last, and what it is
  bool judgedDev = false;
  bool judgeableDev = true;
};

// Whether |uid| is root or the user tavro runs as.
inline bool trustedUser(const walker& w, uid_t uid) {
  return uid == 0 || uid == w.me;
}

// Whether |uid| is the one user other than root and tavro's who may have
// chosen the names that |m| marks.
inline bool ownedByChooser(const namemark& m, uid_t uid) {
  return m.why != markwhy::kNone && !m.several &&
         m.chooser == static_cast<int64_t>(uid);
}

// Whether the open file or directory |fd| has an access list beyond its
// permission bits; true where that cannot be told.
bool hasAccessList(int fd);

// Who besides root and |w.me| may write the file |st| (open as |fd|): its
// owner, its group, everybody; kNone when nobody else may.
markwhy writersOf(const walker& w, int fd, const struct stat& st);

// Walks |path| from the working directory (or from "/" when it is
// absolute), one name at a time. Each name is judged by the directory it
// is in: once a directory lets users other than root and |w.me| create,
// remove or rename names, every later name is marked as theirs (|w.mark|).
// For a relative path the working directory and every directory above it
// are judged first. Once marked, every directory a name is looked up in
// must let all who may have chosen the names search it (kShut otherwise):
// it belongs to the one such user, or its group and others may search it.
// A symbolic link is read from the inode that was looked at (without
// O_PATH by its name, and refused when that leads elsewhere since), its text
// walked the same way from the link's directory, and followed only when
// its name is unmarked (or, in a directory one other user alone may
// change, the link is that user's), it has one name, and it belongs to
// root, to |w.me|, or to the owner of what it leads to (a link that leads
// nowhere yet has no such owner). Without O_PATH every directory the walk
// goes into, and the working directory's way up, must also be readable by
// |w.me| (kError, EACCES, otherwise). |shown| is how messages spell the
// start of |path|.
walkfault walkPath(walker& w, std::string_view path, std::string_view shown,
                   found& out);

}  // namespace tavro

#endif  // TAVRO_WALK_POSIX_H_
