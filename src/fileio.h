// Small file helpers shared by the readers and the report writer: a FILE*
// that closes itself; 64-bit positioning, paths read as the C library reads
// them, opening an input only when it is a regular file, and a file's
// identity, the same on every host; and buffered byte streams that read
// from a file or from memory and write to a file or to memory. Reading from
// memory is what the unit tests and fuzz targets use.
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

// True when |path| leads to a file. Needs no memory, so that a message
// about running out of it can still say what is there.
bool fileExists(const std::filesystem::path& path);

// The identity of the open file |fp|.
fileid identityOfFile(std::FILE* fp);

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
