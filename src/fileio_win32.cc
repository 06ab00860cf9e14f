// The portable file helpers' Windows half: 64-bit positioning, paths in
// the system's code page, and identities from file handles.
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

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "fileio.h"

namespace tavro {

bool seekTo(std::FILE* fp, int64_t position) {
  if (position < 0) return false;
  return _fseeki64(fp, position, SEEK_SET) == 0;
}

int seekToEnd(std::FILE* fp, int64_t* end) {
  if (_fseeki64(fp, 0, SEEK_END) != 0) return errno != 0 ? errno : EIO;
  const int64_t at = _ftelli64(fp);
  if (at < 0) return errno != 0 ? errno : EIO;
  *end = at;
  return 0;
}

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

fileptr openRegular(const std::filesystem::path& path, openstatus* why,
                    inputuse) {
  openstatus local;
  openstatus& st = why != nullptr ? *why : local;
  st = openstatus{};
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) {
    st.fault = openfault::kOpen;
    st.err = ENOENT;
    return nullptr;
  }
  if (!std::filesystem::is_regular_file(status)) {
    st.fault = openfault::kNotRegular;
    return nullptr;
  }
  fileptr fp = openPath(path, "rb");
  if (!fp) {
    st.fault = openfault::kOpen;
    st.err = errno;
  }
  return fp;
}

// Windows reports no allocated size: a user database is read as it is.
int64_t allocatedBytes(std::FILE*) { return -1; }

fileid identityOf(const std::filesystem::path& path) {
  fileid id;
  HANDLE h = CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

std::string runningUser() {
  char name[256];
  DWORD size = sizeof name;
  if (GetUserNameA(name, &size) && size > 0) return std::string(name);
  return "unknown";
}

std::string userName(int64_t uid) { return "uid " + std::to_string(uid); }

int canCreateIn(const std::filesystem::path& dir) {
  std::error_code ec;
  const auto st = std::filesystem::status(dir.empty() ? "." : dir, ec);
  if (!std::filesystem::exists(st)) return ENOENT;
  if (!std::filesystem::is_directory(st)) return ENOTDIR;
  return 0;
}

// Windows has neither signal: a failed write is an error already.
void keepWritingAfterSignals() {}

}  // namespace tavro
