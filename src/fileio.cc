#include "fileio.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <random>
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
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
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

namespace {

// Temporary names end in "." and 8 hex digits and ".tmp": 13 bytes.
constexpr size_t kTempSuffixLength = 13;

// A file unchanged for this long is no concurrent run's work in progress.
constexpr int64_t kLeftoverAgeSeconds = 3600;

template <typename C>
bool isLowerHex(C c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// tempStem and isTempName for the file system's own characters (wide ones
// on Windows), so that a name is never converted on its way.
template <typename C>
std::basic_string<C> stemOf(std::basic_string_view<C> name, size_t nameMax) {
  const size_t room =
      nameMax > kTempSuffixLength ? nameMax - kTempSuffixLength : 0;
  return std::basic_string<C>(name.substr(0, room));
}

template <typename C>
bool matchesTemp(std::basic_string_view<C> candidate,
                 std::basic_string_view<C> stem) {
  if (candidate.size() != stem.size() + kTempSuffixLength) return false;
  if (candidate.substr(0, stem.size()) != stem) return false;
  const std::basic_string_view<C> rest = candidate.substr(stem.size());
  const char tail[] = ".tmp";
  for (size_t i = 0; i < 4; ++i) {
    if (rest[9 + i] != static_cast<C>(tail[i])) return false;
  }
  return rest[0] == '.' &&
         std::all_of(rest.begin() + 1, rest.begin() + 9, isLowerHex<C>);
}

// 32 random bits for a temporary name. Collisions are retried by the
// caller, so a generator that could not be seeded only costs retries.
uint32_t randomBits() {
  static std::minstd_rand names = [] {
    std::minstd_rand gen;
    try {
      gen.seed(std::random_device{}());
    } catch (...) {
    }
    return gen;
  }();
  return static_cast<uint32_t>(names());
}

// The most bytes (on Windows: characters) a name may have in |dir|.
size_t nameMaxOf(const std::filesystem::path& dir);

using nativeview = std::basic_string_view<std::filesystem::path::value_type>;

// The stem of |target|'s temporary names, as it may be in its directory.
std::filesystem::path::string_type tempStemOf(
    const std::filesystem::path& target) {
  return stemOf(nativeview(target.filename().native()),
                nameMaxOf(target.parent_path()));
}

// A fresh name for a temporary file beside |target|.
std::filesystem::path tempPathBeside(const std::filesystem::path& target) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08lx.tmp",
                static_cast<unsigned long>(randomBits()));
  std::filesystem::path name = target.parent_path() / tempStemOf(target);
  name += suffix;
  return name;
}

}  // namespace

std::string tempStem(std::string_view name, size_t nameMax) {
  return stemOf(name, nameMax);
}

bool isTempName(std::string_view candidate, std::string_view stem) {
  return matchesTemp(candidate, stem);
}

tempfile::~tempfile() {
  fp.reset();
  // The plain call: removing must work when no memory is left.
#if defined(_WIN32)
  if (!path.empty()) _wremove(path.c_str());
#else
  if (!path.empty()) std::remove(path.c_str());
#endif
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

// The Windows build does not follow links when it replaces a report.
linkfault followLinks(const std::filesystem::path& path,
                      std::filesystem::path& target, int& err) {
  err = 0;
  target = path;
  return linkfault::kNone;
}

int inspectPlace(const std::filesystem::path& path, placekind& kind,
                 fileattrs& attrs) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  attrs = fileattrs{};
  if (!std::filesystem::exists(st)) {
    kind = placekind::kMissing;
    return 0;
  }
  if (std::filesystem::is_directory(st)) {
    kind = placekind::kDirectory;
    return 0;
  }
  if (!std::filesystem::is_regular_file(st)) {
    kind = placekind::kOther;
    return 0;
  }
  kind = placekind::kRegular;
  // Opening to append asks for write permission alone and changes nothing.
  const int fd = _wopen(path.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY);
  if (fd < 0) return errno;
  _close(fd);
  attrs.mode = static_cast<uint32_t>(st.permissions() &
                                     std::filesystem::perms::mask);
  return 0;
}

fileptr openInPlace(const std::filesystem::path& path, int& err) {
  err = 0;
  fileptr fp = openPath(path, "wb");
  if (!fp) err = errno;
  return fp;
}

namespace {

size_t nameMaxOf(const std::filesystem::path&) { return 255; }

}  // namespace

int createTemp(const std::filesystem::path& target, const fileattrs* old,
               tempfile& tmp) {
  (void)old;  // a Windows file has no owner or bits to carry over
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The name is the record's before the file exists, so that nothing
    // that fails later can leave the file behind.
    tmp.path = tempPathBeside(target);
    // msvcrt, the C library of a MinGW build, does not know fopen's "x",
    // so the file is created exclusively with the lower-level call.
    const int fd = _wopen(tmp.path.c_str(),
                          _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) {
      const int e = errno;
      tmp.path.clear();  // not ours
      if (e == EEXIST) continue;
      return e;
    }
    std::FILE* fp = _fdopen(fd, "wb");
    if (fp == nullptr) {
      _close(fd);
      return errno;
    }
    tmp.fp.reset(fp);
    return 0;
  }
  return EEXIST;
}

int syncFile(std::FILE* fp) {
  if (std::fflush(fp) != 0) return errno;
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)));
  if (!FlushFileBuffers(h)) return EIO;
  return 0;
}

int moveIntoPlace(tempfile& tmp, const std::filesystem::path& target) {
  if (std::fclose(tmp.fp.release()) != 0) return errno;
  // Windows renames over an existing file only when asked to; the move stays
  // within one directory, so it is never a copy.
  if (!MoveFileExW(tmp.path.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return EACCES;
  }
  tmp.path.clear();
  return 0;
}

void removeLeftovers(const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  const fs::path::string_type stem = tempStemOf(target);
  const auto now = fs::file_time_type::clock::now();
  // (Out of memory, this iterator ends the program: the C++ library
  // allocates inside its noexcept forms. The POSIX build reads the
  // directory with the system's calls instead.)
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::directory_entry& e = *it;
    if (!matchesTemp(nativeview(e.path().filename().native()),
                     nativeview(stem))) {
      continue;
    }
    std::error_code kind;
    if (e.is_symlink(kind) || !e.is_regular_file(kind)) continue;
    const auto changed = e.last_write_time(kind);
    if (kind || now - changed < std::chrono::seconds(kLeftoverAgeSeconds)) {
      continue;
    }
    fs::remove(e.path(), kind);
  }
}

std::string runningUser() {
  char name[256];
  DWORD size = sizeof name;
  if (GetUserNameA(name, &size) && size > 0) return std::string(name);
  return "unknown";
}

int canCreateIn(const std::filesystem::path& dir) {
  std::error_code ec;
  const auto st = std::filesystem::status(dir.empty() ? "." : dir, ec);
  if (!std::filesystem::exists(st)) return ENOENT;
  if (!std::filesystem::is_directory(st)) return ENOTDIR;
  return 0;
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

linkfault followLinks(const std::filesystem::path& path,
                      std::filesystem::path& target, int& err) {
  err = 0;
  std::filesystem::path p = path;
  // As many links as the system itself follows before it gives up.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat link;
    if (::lstat(p.c_str(), &link) != 0) {
      if (errno != ENOENT) {
        err = errno;
        return linkfault::kError;
      }
      target = p;  // nothing there yet: a new report
      return linkfault::kNone;
    }
    if (!S_ISLNK(link.st_mode)) {
      target = p;
      return linkfault::kNone;
    }
    struct stat end;
    const bool leads = ::stat(p.c_str(), &end) == 0;
    if (!leads && errno == ELOOP) return linkfault::kLoop;
    if (!leads && errno != ENOENT) {
      err = errno;
      return linkfault::kError;
    }
    // A link that leads nowhere yet is followed only when it is the running
    // user's own: there is no owner of its target to trust.
    const bool trusted =
        link.st_uid == ::geteuid() || (leads && link.st_uid == end.st_uid);
    if (!trusted) return linkfault::kUntrusted;
    std::error_code ec;
    std::filesystem::path next = std::filesystem::read_symlink(p, ec);
    if (ec) {
      err = ec.value();
      return linkfault::kError;
    }
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return linkfault::kLoop;
}

int inspectPlace(const std::filesystem::path& path, placekind& kind,
                 fileattrs& attrs) {
  attrs = fileattrs{};
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    kind = placekind::kMissing;
    return errno == ENOENT ? 0 : errno;
  }
  if (S_ISDIR(st.st_mode)) {
    kind = placekind::kDirectory;
    return 0;
  }
  if (!S_ISREG(st.st_mode)) {
    kind = placekind::kOther;
    return 0;
  }
  kind = placekind::kRegular;
  // Opening to append asks for write permission alone and changes nothing;
  // the attributes are taken from the file so opened.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW |
                                          O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  if (::fstat(fd, &st) == 0) {
    attrs.mode = static_cast<uint32_t>(st.st_mode & 0777);
    attrs.owner = static_cast<int64_t>(st.st_uid);
    attrs.group = static_cast<int64_t>(st.st_gid);
  }
  ::close(fd);
  return 0;
}

fileptr openInPlace(const std::filesystem::path& path, int& err) {
  err = 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW |
                                          O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    err = errno;
    ::close(fd);
    return nullptr;
  }
  if (S_ISREG(st.st_mode)) {
    // It became a regular file since it was looked at; written in place, it
    // would be torn by a failure.
    err = EAGAIN;
    ::close(fd);
    return nullptr;
  }
  // A slow reader is waited for once the pipe is open.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    err = errno;
    ::close(fd);
    return nullptr;
  }
  std::FILE* fp = ::fdopen(fd, "wb");
  if (fp == nullptr) {
    err = errno;
    ::close(fd);
  }
  return fileptr(fp);
}

namespace {

size_t nameMaxOf(const std::filesystem::path& dir) {
  const long n = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  return n > 0 ? static_cast<size_t>(n) : 255;
}

// Gives the new file |fd| the owner, group and permission bits of |old|.
// Owner and group are kept where the system allows it (root may give a file
// away; others may only choose among their own groups), the bits always.
int takeOver(int fd, const fileattrs& old) {
  const auto owner = static_cast<uid_t>(old.owner);
  const auto group = static_cast<gid_t>(old.group);
  if (::fchown(fd, owner, group) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), group) != 0) {
    // Neither could be kept: the file stays the running user's, as a plain
    // create would make it.
  }
  if (::fchmod(fd, static_cast<mode_t>(old.mode & 0777)) != 0) return errno;
  return 0;
}

}  // namespace

int createTemp(const std::filesystem::path& target, const fileattrs* old,
               tempfile& tmp) {
  // Readable by its owner alone until it has the old file's bits.
  const mode_t mode = old != nullptr ? 0600 : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The name is the record's before the file exists, so that nothing
    // that fails later can leave the file behind.
    tmp.path = tempPathBeside(target);
    const int fd = ::open(tmp.path.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode);
    if (fd < 0) {
      const int e = errno;
      tmp.path.clear();  // not ours
      if (e == EEXIST) continue;
      return e;
    }
    const int e = old != nullptr ? takeOver(fd, *old) : 0;
    std::FILE* fp = e == 0 ? ::fdopen(fd, "wb") : nullptr;
    if (fp == nullptr) {
      const int why = e != 0 ? e : errno;
      ::close(fd);
      return why;
    }
    tmp.fp.reset(fp);
    return 0;
  }
  return EEXIST;
}

int syncFile(std::FILE* fp) {
  if (std::fflush(fp) != 0) return errno;
#if defined(__APPLE__)
  if (::fsync(fileno(fp)) != 0) return errno;
#else
  if (::fdatasync(fileno(fp)) != 0) return errno;
#endif
  return 0;
}

int moveIntoPlace(tempfile& tmp, const std::filesystem::path& target) {
  if (std::fclose(tmp.fp.release()) != 0) return errno;
  if (::rename(tmp.path.c_str(), target.c_str()) != 0) return errno;
  tmp.path.clear();
  return 0;
}

void removeLeftovers(const std::filesystem::path& target) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  const std::string stem = tempStemOf(target);
  // The directory is read with the system's calls, which need no memory
  // of ours: std::filesystem's iterator ends the program when it has none.
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const auto now = static_cast<int64_t>(std::time(nullptr));
  while (const dirent* e = ::readdir(d)) {
    if (!isTempName(e->d_name, stem)) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    if (now - static_cast<int64_t>(st.st_mtime) < kLeftoverAgeSeconds) {
      continue;
    }
    ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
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

#endif

bytesource memorySource(std::string_view bytes) {
  bytesource src;
  src.data = reinterpret_cast<const unsigned char*>(bytes.data());
  src.len = bytes.size();
  return src;
}

bytesource fileSource(std::FILE* fp, size_t bufferSize) {
  bytesource src;
  src.fp = fp;
  src.buffer.resize(bufferSize);
  src.data = src.buffer.data();
  return src;
}

bool refill(bytesource& src) {
  if (src.fp == nullptr || src.failed) return false;
  src.pos = 0;
  src.len = std::fread(src.buffer.data(), 1, src.buffer.size(), src.fp);
  if (src.len == 0) {
    if (std::ferror(src.fp)) {
      src.failed = true;
      src.err = errno;
    }
    return false;
  }
  return true;
}

bytesink memorySink(std::string& out) {
  bytesink sink;
  sink.text = &out;
  sink.buffer.resize(4096);
  return sink;
}

bytesink fileSink(std::FILE* fp, size_t bufferSize) {
  bytesink sink;
  sink.fp = fp;
  sink.buffer.resize(bufferSize);
  return sink;
}

// Hands data[0, n) straight to the file or string, bypassing the buffer.
static void drain(bytesink& sink, const char* data, size_t n) {
  if (n == 0 || sink.failed) return;
  if (sink.fp == nullptr) {
    sink.text->append(data, n);
  } else if (std::fwrite(data, 1, n, sink.fp) != n) {
    sink.failed = true;
    sink.err = errno;
  }
}

void putBytes(bytesink& sink, const char* bytes, size_t n) {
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

void putRepeated(bytesink& sink, char c, size_t count) {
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

bool flushSink(bytesink& sink) {
  drain(sink, sink.buffer.data(), sink.len);
  sink.len = 0;
  if (sink.fp != nullptr && !sink.failed && std::fflush(sink.fp) != 0) {
    sink.failed = true;
    sink.err = errno;
  }
  return !sink.failed;
}

}  // namespace tavro
