// Small file helpers shared by the readers and the report writer: a FILE*
// that closes itself; 64-bit positioning, paths read as the C library reads
// them, exclusive creation and replacement in one step, the same on every
// host; and buffered byte streams that read from a file or from memory and
// write to a file or to memory. Reading from memory is what the unit tests
// and fuzz targets use.
#ifndef TAVRO_FILEIO_H_
#define TAVRO_FILEIO_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

struct fileclose {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using fileptr = std::unique_ptr<std::FILE, fileclose>;

// Opens |path| with std::fopen; null on failure.
fileptr openFile(const char* path, const char* mode);

// Positions |fp| at |position| bytes from the start. Returns false when the
// position is negative or the host refuses it.
bool seekTo(std::FILE* fp, int64_t position);

// Positions |fp| at its end and returns that position, or -1 on failure.
int64_t seekToEnd(std::FILE* fp);

// The file |path| names, its bytes read as std::fopen reads them.
std::filesystem::path toPath(const char* path);

// Opens |path| with the mode of std::fopen; null on failure.
fileptr openPath(const std::filesystem::path& path, const char* mode);

// Why an input file could not be opened.
enum class openfault { kNone, kOpen, kNotRegular };

// Opens |path| for binary reading when it is a regular file (after
// following symbolic links). A pipe or device is refused without being
// waited on. On failure returns null with |fault| set, and |err| the
// system's error number of kOpen.
fileptr openRegular(const std::filesystem::path& path, openfault& fault,
                    int& err);

// Which file a path names: device and file number. |known| is false when
// the path names no file that can be looked at.
struct fileid {
  bool known = false;
  uint64_t device = 0;
  uint64_t number = 0;
};

// The identity of the file that |path| leads to, following links.
fileid identityOf(const std::filesystem::path& path);

// True when both name one existing file.
inline bool sameIdentity(const fileid& a, const fileid& b) {
  return a.known && b.known && a.device == b.device && a.number == b.number;
}

// True when both paths name one existing file, however they are spelled.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// What a report path leads to.
enum class linkfault { kNone, kLoop, kUntrusted, kError };

// The file that writing |path| replaces: |path| itself, or the end of its
// chain of symbolic links. A link is followed only when it belongs to the
// user running tavro or to the owner of the file it leads to, so that a
// link planted in a shared directory cannot turn a write elsewhere. On
// failure |err| holds the system's error number of kError.
linkfault followLinks(const std::filesystem::path& path,
                      std::filesystem::path& target, int& err);

// What is found at a report's place.
enum class placekind { kMissing, kRegular, kDirectory, kOther };

// The attributes that a new file takes over from the one it replaces.
struct fileattrs {
  uint32_t mode = 0;  // permission bits, 0777 at most
  int64_t owner = -1;
  int64_t group = -1;
};

// Looks at |path| (a final link is not followed) and, for a regular file,
// checks that it may be written and takes its attributes. Returns 0, or the
// system's error number (a missing file is kMissing, not an error).
int inspectPlace(const std::filesystem::path& path, placekind& kind,
                 fileattrs& attrs);

// Opens the device or pipe |path| for writing in place, without waiting for
// a reader: a pipe without one fails with ENXIO. Once open, writes wait for
// a slow reader as usual. A path that has become a regular file since it
// was looked at fails with EAGAIN: it must be replaced instead.
fileptr openInPlace(const std::filesystem::path& path, int& err);

// A temporary file beside the file it is to replace. It is removed when the
// record goes, unless moveIntoPlace has put it in place.
struct tempfile {
  fileptr fp;
  std::filesystem::path path;
  tempfile() = default;
  tempfile(const tempfile&) = delete;
  tempfile& operator=(const tempfile&) = delete;
  ~tempfile();
};

// The part of a file name |name| that its temporary files begin with: all
// of it, or as much as leaves room for the 13 bytes of ".<8 hex>.tmp" when
// a name may have at most |nameMax| bytes.
std::string tempStem(std::string_view name, size_t nameMax);

// True when |candidate| is "<stem>.<8 lower-case hex digits>.tmp".
bool isTempName(std::string_view candidate, std::string_view stem);

// Creates a new temporary file beside |target| and opens it for binary
// writing; never opens a file that exists. For a file that replaces |old|
// the temporary file is created readable by its owner alone, then given
// old's owner and group where the system allows it and old's permission
// bits, all before its first byte; without |old| it gets what a plain
// create gives. Returns 0, or the system's error number.
int createTemp(const std::filesystem::path& target, const fileattrs* old,
               tempfile& tmp);

// Flushes |fp| and has the system put its data on the disk. Returns 0, or
// the system's error number.
int syncFile(std::FILE* fp);

// Closes |tmp| and renames it over |target|. Returns 0, or the system's
// error number (|tmp| is then removed when it goes).
int moveIntoPlace(tempfile& tmp, const std::filesystem::path& target);

// Removes what killed runs left of |target|'s temporary files: regular
// files beside it named as createTemp names them, unchanged for an hour or
// more. A concurrent run's fresh file is never touched. Errors are ignored.
void removeLeftovers(const std::filesystem::path& target);

// The name of the user this program runs as (its effective user), or
// "uid N" when it has none.
std::string runningUser();

// Whether the running user may create files in the directory |dir| (the
// current directory when empty), judged as the system would judge a create
// there, without creating anything. Returns 0, or the system's error
// number: ENOENT when it does not exist, ENOTDIR when it is no directory.
int canCreateIn(const std::filesystem::path& dir);

// A forward-only byte stream over a file or a block of memory.
struct bytesource {
  std::FILE* fp = nullptr;            // null for a memory source
  const unsigned char* data = nullptr;
  size_t pos = 0;                     // next byte in data
  size_t len = 0;                     // bytes available in data
  bool failed = false;                // a read error was seen
  int err = 0;                        // the system's error number of it
  std::vector<unsigned char> buffer;  // backing store for a file source
};

bytesource memorySource(std::string_view bytes);
// REQUIRES: fp is open for binary reading and outlives the source.
bytesource fileSource(std::FILE* fp, size_t bufferSize = 64 * 1024);

// Makes more bytes available in data[pos, len). Returns false at the end of
// the input or on a read error (which also sets |failed|).
bool refill(bytesource& src);

// The bytes buffered and not yet taken, refilling first when there are
// none; empty at the end of the input or on a read error.
inline std::string_view buffered(bytesource& src) {
  if (src.pos == src.len && !refill(src)) return {};
  return std::string_view(reinterpret_cast<const char*>(src.data) + src.pos,
                          src.len - src.pos);
}

// Takes |n| of the bytes buffered.
// REQUIRES: n <= buffered(src).size().
inline void consume(bytesource& src, size_t n) { src.pos += n; }

// Next byte as 0..255, or -1 at the end of the input or on a read error.
inline int nextByte(bytesource& src) {
  if (src.pos == src.len && !refill(src)) return -1;
  return src.data[src.pos++];
}

// A byte sink over a file or a string. A write error is remembered and
// every later write is dropped.
struct bytesink {
  std::FILE* fp = nullptr;  // null for a memory sink
  std::string* text = nullptr;
  std::vector<char> buffer;
  size_t len = 0;
  bool failed = false;  // a write error was seen
  int err = 0;          // the system's error number of it
};

bytesink memorySink(std::string& out);
// REQUIRES: fp is open for binary writing and outlives the sink.
bytesink fileSink(std::FILE* fp, size_t bufferSize = 64 * 1024);

void putBytes(bytesink& sink, const char* bytes, size_t n);
void putRepeated(bytesink& sink, char c, size_t count);
inline void putByte(bytesink& sink, char c) {
  if (sink.len < sink.buffer.size()) {
    sink.buffer[sink.len++] = c;
  } else {
    putBytes(sink, &c, 1);
  }
}
inline void putText(bytesink& sink, std::string_view s) {
  putBytes(sink, s.data(), s.size());
}

// Hands every buffered byte to the file or string and flushes the file.
// Returns false when any write so far has failed.
bool flushSink(bytesink& sink);

}  // namespace tavro

#endif  // TAVRO_FILEIO_H_
