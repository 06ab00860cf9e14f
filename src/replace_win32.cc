// Report replacement on Windows: the report's path is taken as it is (a
// Windows report is never followed through links), written to a temporary
// file beside it, flushed to the disk and moved over the old report.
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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cwchar>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "replace.h"

namespace tavro {

#ifdef TAVRO_TEST_HOOKS
void (*replaceStepHook)(const char* step) = nullptr;
#endif

namespace {

namespace fs = std::filesystem;

// A file unchanged for this long is no concurrent run's work in progress.
constexpr auto kLeftoverAge = std::chrono::hours(1);

// The longest name a Windows file may have, in characters.
constexpr size_t kNameMax = 255;

bool isLowerHex(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f');
}

// isTempName for the file system's own (wide) characters, so that a name
// is never converted on its way.
bool isWideTempName(std::wstring_view candidate, std::wstring_view stem) {
  constexpr std::wstring_view marker = L".tavro-";
  constexpr std::wstring_view tail = L".tmp";
  if (candidate.size() != stem.size() + kTempSuffixLength) return false;
  if (candidate.substr(0, stem.size()) != stem) return false;
  const std::wstring_view rest = candidate.substr(stem.size());
  if (rest.substr(0, marker.size()) != marker) return false;
  if (rest.substr(marker.size() + 8) != tail) return false;
  const std::wstring_view hex = rest.substr(marker.size(), 8);
  return std::all_of(hex.begin(), hex.end(), isLowerHex);
}

std::wstring wideStem(const fs::path& target) {
  const fs::path file = target.filename();
  const std::wstring& name = file.native();
  const size_t room = kNameMax - kTempSuffixLength;
  return name.substr(0, std::min(name.size(), room));
}

// A temporary file beside the report, removed when this goes unless it was
// moved into place.
struct tempfile {
  fileptr fp;
  fs::path path;
  tempfile() = default;
  tempfile(const tempfile&) = delete;
  tempfile& operator=(const tempfile&) = delete;
  ~tempfile() {
    fp.reset();
    if (!path.empty()) _wremove(path.c_str());
  }
};

int createTemp(const fs::path& target, tempfile& tmp) {
  const std::wstring stem = wideStem(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char ascii[kTempSuffixLength + 1];
    makeTempName("", ascii, sizeof ascii);
    std::wstring name = stem;
    name.append(ascii, ascii + kTempSuffixLength);
    // The name is the record's before the file exists, so that nothing
    // that fails later can leave the file behind.
    tmp.path = target.parent_path() / name;
    // msvcrt, the C library of a MinGW build, does not know fopen's "x",
    // so the file is created exclusively with the lower-level call.
    const int fd =
        _wopen(tmp.path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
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

void removeLeftovers(const fs::path& target) {
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  const std::wstring stem = wideStem(target);
  const auto now = fs::file_time_type::clock::now();
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::directory_entry& e = *it;
    if (!isWideTempName(e.path().filename().native(), stem)) continue;
    std::error_code kind;
    if (e.is_symlink(kind) || !e.is_regular_file(kind)) continue;
    const auto changed = e.last_write_time(kind);
    if (kind || now - changed < kLeftoverAge) continue;
    fs::remove(e.path(), kind);
  }
}

void replaceInto(const reportbatch& batch, const fs::path& target,
                 const fileid& own, const reportwriter& writer,
                 reportstatus& st) {
  std::error_code ec;
  const auto status = fs::status(target, ec);
  st.existed = fs::exists(status);
  if (st.existed) {
    const fileid id = identityOf(target);
    if (sameIdentity(id, own)) {
      st.fault = reportfault::kInput;
      st.input = guarded{own, inputkind::kTemplate, -1};
      return;
    }
    for (const guarded& g : batch.inputs) {
      if (sameIdentity(id, g.id)) {
        st.fault = reportfault::kInput;
        st.input = g;
        return;
      }
    }
    if (fs::is_directory(status)) {
      st.fault = reportfault::kDirectory;
      return;
    }
    if (!fs::is_regular_file(status)) {
      // A device (NUL, say) cannot be replaced, only written.
      fileptr out = openPath(target, "wb");
      if (!out) {
        st.fault = reportfault::kWrite;
        st.err = errno;
        return;
      }
      st.inPlace = true;
      if (!writer.write(writer.context, out.get(), st)) return;
      if (std::fclose(out.release()) != 0) {
        st.fault = reportfault::kWrite;
        st.err = errno;
      }
      return;
    }
    // Opening to append asks for write permission alone and changes
    // nothing.
    const int fd = _wopen(target.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY);
    if (fd < 0) {
      st.fault = reportfault::kWrite;
      st.err = errno;
      return;
    }
    _close(fd);
  }
  removeLeftovers(target);
  tempfile tmp;
  if (const int e = createTemp(target, tmp)) {
    st.fault = reportfault::kWrite;
    st.err = e;
    return;
  }
  if (!writer.write(writer.context, tmp.fp.get(), st)) return;
  if (std::fflush(tmp.fp.get()) != 0) {
    st.fault = reportfault::kWrite;
    st.err = errno;
    return;
  }
  const auto h =
      reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(tmp.fp.get())));
  if (!FlushFileBuffers(h)) {
    st.fault = reportfault::kSync;
    st.err = EIO;
    return;
  }
  if (std::fclose(tmp.fp.release()) != 0) {
    st.fault = reportfault::kWrite;
    st.err = errno;
    return;
  }
  // Windows renames over an existing file only when asked to; the move
  // stays within one directory, so it is never a copy.
  if (!MoveFileExW(tmp.path.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    st.fault = reportfault::kReplace;
    st.err = EACCES;
    return;
  }
  tmp.path.clear();
}

}  // namespace

reportbatch::~reportbatch() = default;

void beginReports(reportbatch& batch, std::span<const guarded> inputs) {
  batch.inputs = inputs;
}

int replaceReport(reportbatch& batch, const fs::path& reportPath,
                  const fileid& own, const reportwriter& writer,
                  reportstatus* why) {
  reportstatus local;
  reportstatus& st = why != nullptr ? *why : local;
  st = reportstatus{};
  try {
    replaceInto(batch, reportPath, own, writer, st);
  } catch (const std::bad_alloc&) {
    st.fault = reportfault::kNoMemory;
    st.err = 0;
    st.existed = st.existed || fileExists(reportPath);
  }
  return st.fault == reportfault::kNone ? 1 : 0;
}

// MoveFileExW with MOVEFILE_WRITE_THROUGH has put each rename on the disk.
int endReports(reportbatch&) { return 1; }

// A Windows console program is ended by its console's close without a
// signal that could be caught here.
void removeTemporariesOnSignals() {}

}  // namespace tavro
