// The portable file helpers' POSIX half: 64-bit positioning, paths as
// they are, and identities from the system's file numbers.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include "fileio.h"
#include "host_posix.h"
#include "replace.h"
#include "walk_posix.h"

namespace tavro {

bool seekTo(std::FILE* fp, int64_t position) {
  if (position < 0) return false;
  // off_t is 64 bits on every POSIX host tavro builds for (see CMakeLists).
  if (position > std::numeric_limits<off_t>::max()) return false;
  return fseeko(fp, static_cast<off_t>(position), SEEK_SET) == 0;
}

int seekToEnd(std::FILE* fp, int64_t* end) {
  if (fseeko(fp, 0, SEEK_END) != 0) return errno != 0 ? errno : EIO;
  const off_t at = ftello(fp);
  if (at < 0) return errno != 0 ? errno : EIO;
  *end = static_cast<int64_t>(at);
  return 0;
}

std::filesystem::path toPath(const char* path) {
  return std::filesystem::path(path);
}

fileptr openPath(const std::filesystem::path& path, const char* mode) {
  return openFile(path.c_str(), mode);
}

namespace {

// Whether every user who may have chosen the name |m| could read the file
// |st| (open as |fd|, or -1 before it is opened) themselves: the one such
// user owns it, or its group and everybody else may read it and it has no
// access list that could say otherwise.
bool readableByChoosers(const namemark& m, const struct stat& st, int fd) {
  if (ownedByChooser(m, st.st_uid)) return true;
  return (st.st_mode & (S_IRGRP | S_IROTH)) == (S_IRGRP | S_IROTH) &&
         (fd < 0 || !hasAccessList(fd));
}

// What a file whose name is marked must be for tavro to read it: one name,
// readable by those who may have chosen it, and not larger than such an
// input may be. Sets |st| and returns false when it is not.
bool mayReadMarked(const struct stat& info, int fd, inputuse use,
                   openstatus& st) {
  // (None at all once opened: removed since, so it has no other name.)
  if (info.st_nlink > 1) {
    st.fault = openfault::kSecondName;
    return false;
  }
  if (!readableByChoosers(st.mark, info, fd)) {
    st.fault = openfault::kUnreadable;
    return false;
  }
  if (use == inputuse::kTemplate && info.st_size > kMarkedTemplateBytes) {
    st.fault = openfault::kTooLarge;
    st.limit = kMarkedTemplateBytes;
    return false;
  }
  return true;
}

// Opens for reading the file the walk looked at as |end|: with O_PATH the
// very inode it looked at, through the system's name for its descriptor,
// so that no device swapped in meanwhile is ever opened; without it, or
// where the system has no such names, by its name in the directory found,
// never followed. Neither way waits on what it opens. Returns the
// descriptor, or -1 with errno set.
int reopenLooked(const found& end) {
  constexpr int kRead = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#if TAVRO_HOST_O_PATH
  if (end.node.fd >= 0) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", end.node.fd);
    const int fd = ::open(proc, kRead);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
#endif
  return ::openat(end.dir.fd, end.name.c_str(), kRead | O_NOFOLLOW);
}

}  // namespace

fileptr openRegular(const std::filesystem::path& path, openstatus* why,
                    inputuse use) {
  openstatus local;
  openstatus& st = why != nullptr ? *why : local;
  st = openstatus{};
  const std::string& name = path.native();
  if (name.empty()) {
    st.fault = openfault::kOpen;
    st.err = ENOENT;
    return nullptr;
  }
  walker w;
  w.me = ::geteuid();
  found end;
  const walkfault walked = walkPath(w, name, "", end);
  st.mark = std::move(w.mark);
  switch (walked) {
    case walkfault::kNone:
      break;
    case walkfault::kLoop:
      st.fault = openfault::kOpen;
      st.err = ELOOP;
      return nullptr;
    case walkfault::kUntrusted:
      st.fault = openfault::kLink;
      st.link = std::move(w.refused);
      st.linkWhy = w.why;
      return nullptr;
    case walkfault::kShut:
      st.fault = openfault::kShut;
      st.link = std::move(w.refused);
      return nullptr;
    case walkfault::kError:
      st.fault = openfault::kOpen;
      st.err = w.err;
      return nullptr;
  }
  if (!end.exists) {
    st.fault = openfault::kOpen;
    st.err = ENOENT;
    return nullptr;
  }
  // Looked at before it is opened: a device is never opened, and nothing
  // but a regular file is.
  if (S_ISCHR(end.st.st_mode) || S_ISBLK(end.st.st_mode)) {
    st.fault = openfault::kDevice;
    return nullptr;
  }
  if (end.name.empty() || !S_ISREG(end.st.st_mode)) {
    st.fault = openfault::kNotRegular;
    return nullptr;
  }
  const bool marked = st.mark.why != markwhy::kNone;
  // A configuration names what tavro reads and writes: nobody but root and
  // tavro's user may have chosen it.
  if (marked && use == inputuse::kConfiguration) {
    st.fault = openfault::kConfigChosen;
    return nullptr;
  }
  if (marked && !mayReadMarked(end.st, -1, use, st)) return nullptr;
#ifdef TAVRO_TEST_HOOKS
  if (replaceStepHook != nullptr) replaceStepHook("input looked at");
#endif
  const int fd = reopenLooked(end);
  if (fd < 0) {
    st.fault = errno == ELOOP ? openfault::kChanged : openfault::kOpen;
    st.err = errno;
    return nullptr;
  }
  ownedfd opened(fd);
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    st.fault = openfault::kOpen;
    st.err = errno;
    return nullptr;
  }
  if (info.st_dev != end.st.st_dev || info.st_ino != end.st.st_ino) {
    st.fault = openfault::kChanged;
    return nullptr;
  }
  if (marked && !mayReadMarked(info, fd, use, st)) return nullptr;
  if (use == inputuse::kConfiguration) {
    st.writers = writersOf(w, fd, info);
    if (st.writers != markwhy::kNone) {
      st.fault = openfault::kConfigWritable;
      st.owner = info.st_uid;
      return nullptr;
    }
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* fp = ::fdopen(fd, "rb");
  if (fp == nullptr) {
    st.fault = openfault::kOpen;
    st.err = errno;
    return nullptr;
  }
  opened.fd = -1;
  return fileptr(fp);
}

int64_t allocatedBytes(std::FILE* fp) {
  const int fd = fileno(fp);
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  const int64_t blocks = static_cast<int64_t>(st.st_blocks) * 512;
  if (blocks >= st.st_size) return blocks;
  // Fewer blocks than bytes: a file with holes, or one that a compressing
  // file system stores small. The first hole tells them apart.
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
  if (at >= 0) ::lseek(fd, at, SEEK_SET);
  if (hole >= st.st_size) return static_cast<int64_t>(st.st_size);
  return blocks;
}

fileid identityOf(const std::filesystem::path& path) {
  fileid id;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return id;
  id.known = true;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.number = static_cast<uint64_t>(st.st_ino);
  return id;
}

bool fileExists(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

fileid identityOfFile(std::FILE* fp) {
  fileid id;
  struct stat st;
  if (::fstat(fileno(fp), &st) != 0) return id;
  id.known = true;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.number = static_cast<uint64_t>(st.st_ino);
  return id;
}

std::string runningUser() { return userName(::geteuid()); }

std::string userName(int64_t uid) {
  if (const passwd* pw = ::getpwuid(static_cast<uid_t>(uid))) {
    return pw->pw_name;
  }
  return "uid " + std::to_string(uid);
}

int canCreateIn(const std::filesystem::path& dir) {
  const char* path = dir.empty() ? "." : dir.c_str();
  struct stat st;
  if (::stat(path, &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  // Creating a file in a directory needs write and search permission on
  // it, judged for the effective user as open() judges it.
  if (::faccessat(AT_FDCWD, path, W_OK | X_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

void keepWritingAfterSignals() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace tavro
