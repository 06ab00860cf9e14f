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

struct FileCloser {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens |path| with std::fopen; null on failure.
FilePtr openFile(const char* path, const char* mode);

// Positions |fp| at |position| bytes from the start. Returns false when the
// position is negative or the host refuses it.
bool seekTo(std::FILE* fp, int64_t position);

// Positions |fp| at its end and returns that position, or -1 on failure.
int64_t seekToEnd(std::FILE* fp);

// The file |path| names, its bytes read as std::fopen reads them.
std::filesystem::path toPath(const char* path);

// Opens |path| with the mode of std::fopen; null on failure.
FilePtr openPath(const std::filesystem::path& path, const char* mode);

// Creates |path| and opens it for binary writing, only when no file of
// that name exists yet; null otherwise, with errno EEXIST when one does.
FilePtr createNewFile(const std::filesystem::path& path);

// Moves |from| over |to| in one step, replacing a file that is there.
// REQUIRES: both in the same directory.
bool replaceFile(const std::filesystem::path& from,
                 const std::filesystem::path& to);

// True when |path| names a regular file (after following symbolic links).
bool isRegularFile(const char* path);

// A forward-only byte stream over a file or a block of memory.
struct ByteSource {
  std::FILE* fp = nullptr;            // null for a memory source
  const unsigned char* data = nullptr;
  size_t pos = 0;                     // next byte in data
  size_t len = 0;                     // bytes available in data
  bool failed = false;                // a read error was seen
  std::vector<unsigned char> buffer;  // backing store for a file source
};

ByteSource memorySource(std::string_view bytes);
// REQUIRES: fp is open for binary reading and outlives the source.
ByteSource fileSource(std::FILE* fp, size_t bufferSize = 64 * 1024);

// Makes more bytes available in data[pos, len). Returns false at the end of
// the input or on a read error (which also sets |failed|).
bool refill(ByteSource& src);

// Next byte as 0..255, or -1 at the end of the input or on a read error.
inline int nextByte(ByteSource& src) {
  if (src.pos == src.len && !refill(src)) return -1;
  return src.data[src.pos++];
}

// A byte sink over a file or a string. A write error is remembered and
// every later write is dropped.
struct ByteSink {
  std::FILE* fp = nullptr;  // null for a memory sink
  std::string* text = nullptr;
  std::vector<char> buffer;
  size_t len = 0;
  bool failed = false;
};

ByteSink memorySink(std::string& out);
// REQUIRES: fp is open for binary writing and outlives the sink.
ByteSink fileSink(std::FILE* fp, size_t bufferSize = 64 * 1024);

void putBytes(ByteSink& sink, const char* bytes, size_t n);
void putRepeated(ByteSink& sink, char c, size_t count);
inline void putByte(ByteSink& sink, char c) {
  if (sink.len < sink.buffer.size()) {
    sink.buffer[sink.len++] = c;
  } else {
    putBytes(sink, &c, 1);
  }
}
inline void putText(ByteSink& sink, std::string_view s) {
  putBytes(sink, s.data(), s.size());
}

// Hands every buffered byte to the file or string and flushes the file.
// Returns false when any write so far has failed.
bool flushSink(ByteSink& sink);

#endif  // TAVRO_FILEIO_H_
