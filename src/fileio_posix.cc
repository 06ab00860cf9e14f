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

fileptr openRegular(const std::filesystem::path& path, openstatus* why) {
  openstatus local;
  openstatus& st = why != nullptr ? *why : local;
  st = openstatus{};
  // Without O_NONBLOCK, opening a pipe would wait for a writer.
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    st = openstatus{openfault::kOpen, errno};
    return nullptr;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    st = openstatus{openfault::kOpen, errno};
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    st.fault = openfault::kNotRegular;
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* fp = ::fdopen(fd, "rb");
  if (fp == nullptr) {
    st = openstatus{openfault::kOpen, errno};
    ::close(fd);
  }
  return fileptr(fp);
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

std::string runningUser() {
  const uid_t uid = ::geteuid();
  if (const passwd* pw = ::getpwuid(uid)) return pw->pw_name;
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
