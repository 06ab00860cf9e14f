#include "fileio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace tavro {

fileptr openFile(const char* path, const char* mode) {
  return fileptr(std::fopen(path, mode));
}

bool seekTo(std::FILE* fp, int64_t position) {
  if (position < 0) return false;
#if defined(_WIN32)
  return _fseeki64(fp, position, SEEK_SET) == 0;
#else
  // off_t is 64 bits on every POSIX host tavro builds for (see CMakeLists).
  if (position > std::numeric_limits<off_t>::max()) return false;
  return fseeko(fp, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

int64_t seekToEnd(std::FILE* fp) {
#if defined(_WIN32)
  if (_fseeki64(fp, 0, SEEK_END) != 0) return -1;
  return _ftelli64(fp);
#else
  if (fseeko(fp, 0, SEEK_END) != 0) return -1;
  return ftello(fp);
#endif
}

#if defined(_WIN32)
// The C library of Windows takes a path's bytes in the system's code page;
// std::filesystem must read them the same way, or a name with a byte above
// 127 would name two different files.
std::filesystem::path toPath(const char* path) {
  const int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), n);
  wide.resize(static_cast<size_t>(n - 1));
  return std::filesystem::path(wide);
}

fileptr openPath(const std::filesystem::path& path, const char* mode) {
  const std::wstring wideMode(mode, mode + std::strlen(mode));
  return fileptr(_wfopen(path.c_str(), wideMode.c_str()));
}
#else
std::filesystem::path toPath(const char* path) {
  return std::filesystem::path(path);
}

fileptr openPath(const std::filesystem::path& path, const char* mode) {
  return openFile(path.c_str(), mode);
}
#endif

bool sameFile(const std::filesystem::path& a,
              const std::filesystem::path& b) {
  return sameIdentity(identityOf(a), identityOf(b));
}

#if defined(_WIN32)

fileptr openRegular(const std::filesystem::path& path, openfault& fault,
                    int& err) {
  fault = openfault::kNone;
  err = 0;
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(st)) {
    fault = openfault::kOpen;
    err = ENOENT;
    return nullptr;
  }
  if (!std::filesystem::is_regular_file(st)) {
    fault = openfault::kNotRegular;
    return nullptr;
  }
  fileptr fp = openPath(path, "rb");
  if (!fp) {
    fault = openfault::kOpen;
    err = errno;
  }
  return fp;
}

fileid identityOf(const std::filesystem::path& path) {
  fileid id;
  HANDLE h = CreateFileW(path.c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return id;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h, &info)) {
    id.known = true;
    id.device = info.dwVolumeSerialNumber;
    id.number = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  }
  CloseHandle(h);
  return id;
}

bool fileExists(const std::filesystem::path& path) {
  struct _stat64 st;
  return _wstat64(path.c_str(), &st) == 0;
}

fileid identityOfFile(std::FILE* fp) {
  fileid id;
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)));
  BY_HANDLE_FILE_INFORMATION info;
  if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info)) {
    id.known = true;
    id.device = info.dwVolumeSerialNumber;
    id.number = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  }
  return id;
}

#else  // POSIX

fileptr openRegular(const std::filesystem::path& path, openfault& fault,
                    int& err) {
  fault = openfault::kNone;
  err = 0;
  // Without O_NONBLOCK, opening a pipe would wait for a writer.
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    fault = openfault::kOpen;
    err = errno;
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    fault = openfault::kOpen;
    err = errno;
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    fault = openfault::kNotRegular;
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* fp = ::fdopen(fd, "rb");
  if (fp == nullptr) {
    fault = openfault::kOpen;
    err = errno;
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

#endif

}  // namespace tavro
