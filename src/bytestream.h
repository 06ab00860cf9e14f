// Buffered byte streams: a source that reads from a file or from a block of
// memory, and a sink that writes to a file or to a string. The parsers read
// and the renderer writes only through them; reading from memory is what
// the unit tests and fuzz targets use.
#ifndef TAVRO_BYTESTREAM_H_
#define TAVRO_BYTESTREAM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// A forward-only byte stream over a file or a block of memory.
struct bytesource {
  std::FILE* fp = nullptr;  // null for a memory source
  const unsigned char* data = nullptr;
  size_t pos = 0;                     // next byte in data
  size_t len = 0;                     // bytes available in data
  int err = 0;                        // the first read error's number; 0:
                                      // none
  std::vector<unsigned char> buffer;  // backing store for a file source
  int64_t left = -1;  // bytes the file source may still read; -1: any.
                      // A file with more fails with EFBIG.
  // When set, a file source appends each block it reads to *copy, until
  // *copy holds copyLimit bytes: the text a reader was given, for a look
  // at it afterwards (tavro-check's listing), in bounded memory. Appending
  // may throw std::bad_alloc out of refill.
  std::string* copy = nullptr;
  size_t copyLimit = 0;
};

bytesource memorySource(std::string_view bytes);
// REQUIRES: fp is open for binary reading and outlives the source.
bytesource fileSource(std::FILE* fp, size_t bufferSize = 64 * 1024);

// Makes more bytes available in data[pos, len). Returns false at the end of
// the input or on a read error (which also sets |err|).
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
  int err = 0;  // the first write error's number; 0: none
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

#endif  // TAVRO_BYTESTREAM_H_
