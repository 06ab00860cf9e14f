/*
 * Moves bytes in blocks between a file or memory and the code that parses or writes them. Readers
 * use up data[pos, len) before calling refill, which overwrites the block. Writers fill the sink's
 * buffer, and drain empties it when room runs out, so output is complete only after flushSink. The
 * first error stays in err and stops all further transfer, so a caller can check it once at the
 * end.
 */
#include "bytestream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavro {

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
  // Points into the buffer's own storage, which a move keeps; a copied source would still read the
  // original's buffer.
  src.data = src.buffer.data();
  return src;
}

bool refill(bytesource& src) {
  if (src.fp == nullptr || src.err != 0) return false;
  src.pos = 0;
  size_t want = src.buffer.size();
  // Past its bound one more byte is asked for, to tell the end of the
  // file from a file that holds more.
  if (src.left >= 0) want = static_cast<size_t>(std::min<int64_t>(
                         static_cast<int64_t>(want), src.left + 1));
  // Cleared so that a stale number is not taken for this read's error.
  errno = 0;
  src.len = std::fread(src.buffer.data(), 1, want, src.fp);
  if (src.len == 0) {
    if (std::ferror(src.fp)) {
      src.err = errno != 0 ? errno : EIO;
    }
    return false;
  }
  if (src.left >= 0) {
    // With left at 10, up to 11 bytes are asked for: 10 bring left to 0, while an 11th refuses the
    // whole block, len 0 leaving none of it to read.
    if (static_cast<int64_t>(src.len) > src.left) {
      src.len = 0;
      src.err = EFBIG;
      return false;
    }
    src.left -= static_cast<int64_t>(src.len);
  }
  if (src.copy != nullptr && src.copy->size() < src.copyLimit) {
    src.copy->append(reinterpret_cast<const char*>(src.buffer.data()),
                     std::min(src.len, src.copyLimit - src.copy->size()));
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
  if (n == 0 || sink.err != 0) return;
  if (sink.fp == nullptr) {
    sink.text->append(data, n);
  } else if (std::fwrite(data, 1, n, sink.fp) != n) {
    sink.err = errno != 0 ? errno : EIO;
  }
}

void putBytes(bytesink& sink, const char* bytes, size_t n) {
  const size_t room = sink.buffer.size() - sink.len;
  if (n <= room) {
    std::memcpy(sink.buffer.data() + sink.len, bytes, n);
    sink.len += n;
    return;
  }
  // Held bytes go first to keep the order: with 4000 of 4096 held, 200 more drain the 4000 and are
  // then buffered.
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
    // With 6 bytes free, a count of 20 is written as 6, a drain, then 14.
    const size_t n = std::min(count, sink.buffer.size() - sink.len);
    std::memset(sink.buffer.data() + sink.len, static_cast<unsigned char>(c),
                n);
    sink.len += n;
    count -= n;
  }
}

bool flushSink(bytesink& sink) {
  drain(sink, sink.buffer.data(), sink.len);
  sink.len = 0;
  if (sink.fp != nullptr && sink.err == 0 && std::fflush(sink.fp) != 0) {
    sink.err = errno != 0 ? errno : EIO;
  }
  return sink.err == 0;
}

}  // namespace tavro
