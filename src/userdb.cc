#include "userdb.h"

#include <algorithm>
#include <cstring>

int open_userdb(userdb& db, const char* path, size_t windowSize) {
  if (!isRegularFile(path)) return 0;
  db.fp = openFile(path, "rb");
  if (!db.fp) return 0;
  // The window is the only buffer: reads go straight into it.
  std::setvbuf(db.fp.get(), nullptr, _IONBF, 0);
  db.window.resize(windowSize);
  db.windowStart = 0;
  db.windowLen = 0;
  return 1;
}

int64_t count_urecs(const char* path) {
  if (!isRegularFile(path)) return -1;
  FilePtr fp = openFile(path, "rb");
  if (!fp) return -1;
  const int64_t size = seekToEnd(fp.get());
  if (size < 0) return -1;
  return size / kRecordSize;
}

// Makes the bytes [position, position + n) of the file available in the
// window, as far as the file holds them. Returns how many of them are there
// from |position| on, or -1 when the file cannot be positioned.
// REQUIRES: position >= 0 and n <= db.window.size().
static int64_t fillWindow(userdb& db, int64_t position, size_t n) {
  if (position >= db.windowStart &&
      static_cast<uint64_t>(position - db.windowStart) + n <= db.windowLen) {
    return static_cast<int64_t>(n);
  }
  if (!seekTo(db.fp.get(), position)) return -1;
  db.windowStart = position;
  db.windowLen = std::fread(db.window.data(), 1, db.window.size(), db.fp.get());
  return static_cast<int64_t>(std::min(n, db.windowLen));
}

int getbytes(userdb& db, int64_t position, char* dest, int nbytes) {
  if (position < 0) return -1;
  const auto n = static_cast<size_t>(nbytes);
  if (n > db.window.size()) {
    if (!seekTo(db.fp.get(), position)) return -1;
    return static_cast<int>(std::fread(dest, 1, n, db.fp.get()));
  }
  const int64_t got = fillWindow(db, position, n);
  if (got > 0) {
    std::memcpy(dest, db.window.data() + (position - db.windowStart),
                static_cast<size_t>(got));
  }
  return static_cast<int>(got);
}

// The part of a record that holds every field read: from the name's length
// byte to the end of the posts counter.
constexpr int kReadStart = kNameLengthOffset;
constexpr int kReadLength = kPostsOffset + 4 - kReadStart;

// Fills |u| from the first |got| bytes of a record's read part at |p|.
// Fields are taken in the order they lie in the record, up to the first one
// that is not wholly there. Returns 1 when all of them were.
static int decodeRecord(const char* p, size_t got, urec& u) {
  // The name: a length byte, then 30 positions. A length above 30 takes
  // all of them; a zero byte ends the name early.
  size_t length = 0;
  if (got > 0) {
    length = std::min<size_t>({static_cast<unsigned char>(p[0]), kNameLength,
                               got - 1});
  }
  size_t n = 0;
  while (n < length && p[1 + n] != '\0') {
    u.name[n] = p[1 + n];
    ++n;
  }
  u.name[n] = '\0';

  auto has = [&](int offset, int width) {
    return static_cast<size_t>(offset - kReadStart + width) <= got;
  };
  auto at = [&](int offset) { return p + (offset - kReadStart); };
  if (!has(kCallsOffset, 4)) return 0;
  u.calls = decodeFixed32(at(kCallsOffset));
  if (!has(kDLsOffset, 2)) return 0;
  u.DLs = decodeFixed16(at(kDLsOffset));
  if (!has(kDLkOffset, 4)) return 0;
  u.DLk = decodeFixed32(at(kDLkOffset));
  if (!has(kULsOffset, 4)) return 0;
  u.ULs = decodeFixed32(at(kULsOffset));
  if (!has(kULkOffset, 4)) return 0;
  u.ULk = decodeFixed32(at(kULkOffset));
  if (!has(kPostsOffset, 4)) return 0;
  u.posts = decodeFixed32(at(kPostsOffset));
  return 1;
}

int load_urec(userdb& db, urec& u, int64_t recno) {
  const int64_t position = (recno - 1) * kRecordSize + kReadStart;
  if (position < 0) return 0;
  // One read covers every field; fields beyond a short read are not
  // touched, exactly as if each had been read on its own.
  if (static_cast<size_t>(kReadLength) <= db.window.size()) {
    const int64_t got = fillWindow(db, position, kReadLength);
    if (got < 0) return 0;
    return decodeRecord(db.window.data() + (position - db.windowStart),
                        static_cast<size_t>(got), u);
  }
  char part[kReadLength];
  const int got = getbytes(db, position, part, kReadLength);
  if (got < 0) return 0;
  return decodeRecord(part, static_cast<size_t>(got), u);
}
