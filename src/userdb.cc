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

int getbytes(userdb& db, int64_t position, char* dest, int nbytes) {
  if (position < 0) return -1;
  const auto n = static_cast<size_t>(nbytes);
  if (position >= db.windowStart &&
      static_cast<uint64_t>(position - db.windowStart) + n <= db.windowLen) {
    std::memcpy(dest, db.window.data() + (position - db.windowStart), n);
    return nbytes;
  }
  if (!seekTo(db.fp.get(), position)) return -1;
  if (n > db.window.size()) {
    return static_cast<int>(std::fread(dest, 1, n, db.fp.get()));
  }
  db.windowStart = position;
  db.windowLen = std::fread(db.window.data(), 1, db.window.size(), db.fp.get());
  const size_t got = std::min(n, db.windowLen);
  std::memcpy(dest, db.window.data(), got);
  return static_cast<int>(got);
}

int load_urec(userdb& db, urec& u, int64_t recno) {
  const int64_t base = (recno - 1) * kRecordSize;

  // The length byte and the 30 name positions. A short read here shows up
  // in the counters below.
  char name[1 + kNameLength];
  const int got = getbytes(db, base + kNameLengthOffset, name, sizeof name);
  if (got < 0) return 0;
  size_t length = 0;
  if (got > 0) {
    // A length above 30 takes all 30 positions.
    length = std::min<size_t>({static_cast<unsigned char>(name[0]),
                               kNameLength, static_cast<size_t>(got - 1)});
  }
  size_t n = 0;
  while (n < length && name[1 + n] != '\0') {
    u.name[n] = name[1 + n];
    ++n;
  }
  u.name[n] = '\0';

  // The counters, each by its own read, in the order they lie in the record.
  char field[4];
  auto read = [&](int offset, int width) {
    return getbytes(db, base + offset, field, width) == width;
  };
  if (!read(kCallsOffset, 4)) return 0;
  u.calls = decodeFixed32(field);
  if (!read(kDLsOffset, 2)) return 0;
  u.DLs = decodeFixed16(field);
  if (!read(kDLkOffset, 4)) return 0;
  u.DLk = decodeFixed32(field);
  if (!read(kULsOffset, 4)) return 0;
  u.ULs = decodeFixed32(field);
  if (!read(kULkOffset, 4)) return 0;
  u.ULk = decodeFixed32(field);
  if (!read(kPostsOffset, 4)) return 0;
  u.posts = decodeFixed32(field);
  return 1;
}
