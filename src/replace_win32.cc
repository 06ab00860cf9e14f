// Report replacement's host half on Windows: a report's path is taken as it
// is (a Windows report is never followed through links), its temporary
// file made beside it, flushed to the disk and moved over the old report.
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
#include <chrono>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "replace_host.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// A file unchanged for this long is no concurrent run's work in progress.
constexpr auto kLeftoverAge = std::chrono::hours(1);

// The longest name a Windows file may have, in characters.
constexpr size_t kNameMax = 255;

fs::path pathOf(const place& where) {
  return where.dirPath.empty() ? fs::path(where.name)
                               : where.dirPath / where.name;
}

}  // namespace

place::~place() = default;

tempfile::~tempfile() {
  fp.reset();
  if (fd >= 0) _close(fd);
  if (!path.empty()) _wremove(path.c_str());
}

bool resolvePlace(const fs::path& reportPath, place& where, reportstatus& st) {
  where.dirPath = reportPath.parent_path();
  where.name = reportPath.filename().native();
  std::error_code ec;
  const auto status = fs::status(reportPath, ec);
  if (!fs::exists(status)) {
    where.kind = placekind::kMissing;
    return true;
  }
  where.id = identityOf(reportPath);
  if (where.name.empty() || fs::is_directory(status)) {
    where.kind = placekind::kDirectory;
  } else if (fs::is_regular_file(status)) {
    where.kind = placekind::kRegular;
  } else {
    // A device (NUL, say) cannot be replaced, only written.
    where.kind = placekind::kInPlace;
  }
  (void)st;
  return true;
}

// A Windows device (NUL, say) is written plainly: no limit holds it.
bool writeInPlace(const place& where, std::string_view bytes,
                  inplacewait& wait, reportstatus& st) {
  wait.tookNs = 0;
  fileptr out = openPath(pathOf(where), "wb");
  if (!out) {
    st.fault = reportfault::kWrite;
    st.err = errno;
    return false;
  }
  st.inPlace = true;
  const size_t n = std::fwrite(bytes.data(), 1, bytes.size(), out.get());
  st.written = static_cast<int64_t>(n);
  if (n != bytes.size() || std::fflush(out.get()) != 0) {
    st.fault = reportfault::kWrite;
    st.err = errno != 0 ? errno : EIO;
    return false;
  }
  if (std::fclose(out.release()) != 0) {
    st.fault = reportfault::kWrite;
    st.err = errno;
    return false;
  }
  return true;
}

bool inspectOld(const place& where, fileattrs&, reportstatus& st) {
  // Opening to append asks for write permission alone and changes nothing.
  const int fd =
      _wopen(pathOf(where).c_str(), _O_WRONLY | _O_APPEND | _O_BINARY);
  if (fd < 0 && errno == ENOENT) {
    st.existed = false;
    return false;
  }
  if (fd < 0) {
    st.fault = reportfault::kWrite;
    st.err = errno;
    return false;
  }
  _close(fd);
  return true;  // a Windows file has no owner or bits to carry over
}

size_t nameMaxOf(const place&) { return kNameMax; }

void removeLeftovers(const place& where, const nativestring& stem) {
  const fs::path dir = where.dirPath.empty() ? fs::path(".") : where.dirPath;
  const auto now = fs::file_time_type::clock::now();
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::directory_entry& e = *it;
    const fs::path name = e.path().filename();
    if (!isNativeTempName(name.native(), stem)) continue;
    std::error_code kind;
    if (e.is_symlink(kind) || !e.is_regular_file(kind)) continue;
    const auto changed = e.last_write_time(kind);
    if (kind || now - changed < kLeftoverAge) continue;
    fs::remove(e.path(), kind);
  }
}

int canCreateAt(const place& where) {
  return canCreateIn(where.dirPath);
}

int createExclusive(const place& where, const nativestring& name, bool,
                    tempfile& tmp) {
  const fs::path path =
      where.dirPath.empty() ? fs::path(name) : where.dirPath / name;
  // msvcrt, the C library of a MinGW build, does not know fopen's "x", so
  // the file is created exclusively with the lower-level call.
  const int fd =
      _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
             _S_IREAD | _S_IWRITE);
  if (fd < 0) return errno;
  tmp.fd = fd;
  tmp.path = path;
  return 0;
}

int takeOver(tempfile&, const fileattrs&) { return 0; }

int openStream(tempfile& tmp) {
  std::FILE* f = _fdopen(tmp.fd, "wb");
  if (f == nullptr) return errno;
  tmp.fd = -1;
  tmp.fp.reset(f);
  return 0;
}

int syncData(std::FILE* fp) {
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)));
  return FlushFileBuffers(h) ? 0 : EIO;
}

int renameOver(const place& where, tempfile& tmp) {
  // Windows renames over an existing file only when asked to; the move
  // stays within one directory, so it is never a copy.
  if (!MoveFileExW(tmp.path.c_str(), pathOf(where).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return EACCES;
  }
  tmp.path.clear();
  return 0;
}

std::string shownDirectoryOf(const fs::path&) { return {}; }

// MOVEFILE_WRITE_THROUGH has put each rename on the disk already.
void noteDirectory(reportbatch&, const place&, std::string&) {}

int syncDirectory(syncdir&) { return 0; }

void closeDirectory(syncdir&) {}

// A Windows console program is ended by its console's close without a
// signal that could be caught here.
void removeTemporariesOnSignals() {}

}  // namespace tavro
