#include "fileio.h"

#include <algorithm>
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
#include <sys/types.h>
#endif

FilePtr openFile(const char* path, const char* mode) {
  return FilePtr(std::fopen(path, mode));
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

FilePtr openPath(const std::filesystem::path& path, const char* mode) {
  const std::wstring wideMode(mode, mode + std::strlen(mode));
  return FilePtr(_wfopen(path.c_str(), wideMode.c_str()));
}
#else
std::filesystem::path toPath(const char* path) {
  return std::filesystem::path(path);
}

FilePtr openPath(const std::filesystem::path& path, const char* mode) {
  return openFile(path.c_str(), mode);
}
#endif

FilePtr createNewFile(const std::filesystem::path& path) {
#if defined(_WIN32)
  // msvcrt, the C library of a MinGW build, does not know fopen's "x", so
  // the file is created exclusively with the lower-level call.
  const int fd =
      _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
             _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* fp = _fdopen(fd, "wb");
  if (fp == nullptr) _close(fd);
  return FilePtr(fp);
#else
  return openFile(path.c_str(), "wbx");
#endif
}

bool replaceFile(const std::filesystem::path& from,
                 const std::filesystem::path& to) {
#if defined(_WIN32)
  // Windows renames over an existing file only when asked to; the move stays
  // within one directory, so it is never a copy.
  return MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  return !ec;
#endif
}

bool isRegularFile(const char* path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(toPath(path), ec);
}

ByteSource memorySource(std::string_view bytes) {
  ByteSource src;
  src.data = reinterpret_cast<const unsigned char*>(bytes.data());
  src.len = bytes.size();
  return src;
}

ByteSource fileSource(std::FILE* fp, size_t bufferSize) {
  ByteSource src;
  src.fp = fp;
  src.buffer.resize(bufferSize);
  src.data = src.buffer.data();
  return src;
}

bool refill(ByteSource& src) {
  if (src.fp == nullptr || src.failed) return false;
  src.pos = 0;
  src.len = std::fread(src.buffer.data(), 1, src.buffer.size(), src.fp);
  if (src.len == 0) {
    if (std::ferror(src.fp)) src.failed = true;
    return false;
  }
  return true;
}

ByteSink memorySink(std::string& out) {
  ByteSink sink;
  sink.text = &out;
  sink.buffer.resize(4096);
  return sink;
}

ByteSink fileSink(std::FILE* fp, size_t bufferSize) {
  ByteSink sink;
  sink.fp = fp;
  sink.buffer.resize(bufferSize);
  return sink;
}

// Hands data[0, n) straight to the file or string, bypassing the buffer.
static void drain(ByteSink& sink, const char* data, size_t n) {
  if (n == 0 || sink.failed) return;
  if (sink.fp == nullptr) {
    sink.text->append(data, n);
  } else if (std::fwrite(data, 1, n, sink.fp) != n) {
    sink.failed = true;
  }
}

void putBytes(ByteSink& sink, const char* bytes, size_t n) {
  const size_t room = sink.buffer.size() - sink.len;
  if (n <= room) {
    std::memcpy(sink.buffer.data() + sink.len, bytes, n);
    sink.len += n;
    return;
  }
  drain(sink, sink.buffer.data(), sink.len);
  sink.len = 0;
  if (n >= sink.buffer.size()) {
    drain(sink, bytes, n);
  } else {
    std::memcpy(sink.buffer.data(), bytes, n);
    sink.len = n;
  }
}

void putRepeated(ByteSink& sink, char c, size_t count) {
  while (count > 0) {
    if (sink.len == sink.buffer.size()) {
      drain(sink, sink.buffer.data(), sink.len);
      sink.len = 0;
    }
    const size_t n = std::min(count, sink.buffer.size() - sink.len);
    std::memset(sink.buffer.data() + sink.len, static_cast<unsigned char>(c), n);
    sink.len += n;
    count -= n;
  }
}

bool flushSink(ByteSink& sink) {
  drain(sink, sink.buffer.data(), sink.len);
  sink.len = 0;
  if (sink.fp != nullptr && !sink.failed && std::fflush(sink.fp) != 0) {
    sink.failed = true;
  }
  return !sink.failed;
}
