#include "userdb.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace tavro {

constexpr size_t kPageSize = 4096;

void pagefree::operator()(char* p) const {
  ::operator delete[](p, std::align_val_t{kPageSize});
}

int openUserdb(userdb& db, const std::filesystem::path& path,
               size_t windowSize, dbstatus* why) {
  dbstatus st;
  db = userdb{};
  // Every record's read part must fit the window.
  windowSize = std::max<size_t>(windowSize, kMinWindowSize);
  openstatus opened;
  db.fp = openRegular(path, &opened, inputuse::kUserDb);
  if (!db.fp) {
    st.err = opened.err;
    st.fault = opened.fault == openfault::kNotRegular ? dbfault::kNotRegular
                                                      : dbfault::kOpen;
    st.opened = std::move(opened);
  } else {
    db.mark = std::move(opened.mark);
    // The window is the only buffer: reads go straight into it.
    std::setvbuf(db.fp.get(), nullptr, _IONBF, 0);
    db.window.reset(static_cast<char*>(::operator new[](
        windowSize, std::align_val_t{kPageSize}, std::nothrow)));
    if (db.window) {
      db.windowSize = windowSize;
    } else {
      db.fp.reset();
      st.fault = dbfault::kNoMemory;
    }
  }
  if (why != nullptr) *why = st;
  return st.fault == dbfault::kNone ? 1 : 0;
}

int64_t countUrecs(userdb& db, dbstatus* why) {
  dbstatus st;
  st.err = seekToEnd(db.fp.get(), &db.size);
  if (st.err != 0) {
    st.fault = dbfault::kSize;
    db.size = -1;
  } else if (db.mark.why != markwhy::kNone) {
    const int64_t allocated = allocatedBytes(db.fp.get());
    if (allocated >= 0 && db.size > allocated) {
      st.fault = dbfault::kSparse;
      st.size = db.size;
      st.allocated = allocated;
      st.opened.mark = db.mark;
      db.size = -1;
    }
  }
  if (why != nullptr) *why = st;
  return db.size < 0 ? -1 : db.size / kRecordSize;
}

// Keeps the first read error of |db|'s file, and clears it so that later
// reads are tried again.
static void noteReadError(userdb& db) {
  if (!std::ferror(db.fp.get())) return;
  if (db.readErr == 0) db.readErr = errno != 0 ? errno : EIO;
  std::clearerr(db.fp.get());
}

// Makes the bytes [position, position + n) of the file available in the
// window, as far as the file holds them. Returns how many of them are there
// from |position| on, or -1 when the file cannot be positioned.
// REQUIRES: position >= 0 and n <= db.windowSize.
static int64_t fillWindow(userdb& db, int64_t position, size_t n) {
  if (position >= db.windowStart &&
      static_cast<uint64_t>(position - db.windowStart) + n <= db.windowLen) {
    return static_cast<int64_t>(n);
  }
  // Large windows start on a page boundary of the file too, which keeps
  // the system's copy aligned at both ends.
  const int64_t start = db.windowSize >= n + kPageSize
                            ? position - position % kPageSize
                            : position;
  if (!seekTo(db.fp.get(), start)) {
    if (db.readErr == 0) db.readErr = errno != 0 ? errno : EINVAL;
    return -1;
  }
  db.windowStart = start;
  errno = 0;  // so that a failed read is told by its own reason
  db.windowLen = std::fread(db.window.get(), 1, db.windowSize, db.fp.get());
  noteReadError(db);
  const size_t skip = static_cast<size_t>(position - start);
  if (db.windowLen <= skip) return 0;
  return static_cast<int64_t>(std::min(n, db.windowLen - skip));
}

int getbytes(userdb& db, int64_t position, char* dest, int nbytes) {
  if (position < 0) return -1;
  const auto n = static_cast<size_t>(nbytes);
  const int64_t got = fillWindow(db, position, n);
  if (got > 0) {
    std::memcpy(dest, db.window.get() + (position - db.windowStart),
                static_cast<size_t>(got));
  }
  return static_cast<int>(got);
}

void decodeName(const char* p, size_t got, urec& u) {
  size_t length = 0;
  if (got > 0) {
    length = std::min<size_t>({static_cast<unsigned char>(p[0]), kNameLength,
                               got - 1});
  }
  const void* zero = std::memchr(p + 1, '\0', length);
  const size_t n =
      zero ? static_cast<size_t>(static_cast<const char*>(zero) - (p + 1))
           : length;
  std::memcpy(u.name, p + 1, n);
  std::memset(u.name + n, 0, sizeof u.name - n);
}

static const char* fieldAt(const char* p, int offset) {
  return p + (offset - kReadStart);
}

// Fills |u| from a record's whole read part at |p|.
static void decodeWhole(const char* p, urec& u) {
  decodeName(p, kReadLength, u);
  decodeCounters(p, u);
}

// Fills |u| from the first |got| bytes of a record's read part at |p|.
// Fields are taken in the order they lie in the record, up to the first one
// that is not wholly there. Returns 1 when all of them were.
static int decodeRecord(const char* p, size_t got, urec& u) {
  if (got >= static_cast<size_t>(kReadLength)) {
    decodeWhole(p, u);
    return 1;
  }
  decodeName(p, got, u);
  auto has = [&](int offset, int width) {
    return static_cast<size_t>(offset - kReadStart + width) <= got;
  };
  if (!has(kCallsOffset, 4)) return 0;
  u.calls = decodeFixed32(fieldAt(p, kCallsOffset));
  if (!has(kDLsOffset, 2)) return 0;
  u.DLs = decodeFixed16(fieldAt(p, kDLsOffset));
  if (!has(kDLkOffset, 4)) return 0;
  u.DLk = decodeFixed32(fieldAt(p, kDLkOffset));
  if (!has(kULsOffset, 4)) return 0;
  u.ULs = decodeFixed32(fieldAt(p, kULsOffset));
  if (!has(kULkOffset, 4)) return 0;
  u.ULk = decodeFixed32(fieldAt(p, kULkOffset));
  return 0;  // the posts counter is the last field, so it is the one cut
}

int load_urec(userdb& db, urec& u, int64_t recno) {
  const int64_t position = (recno - 1) * kRecordSize + kReadStart;
  if (position < 0) return 0;
  // One read covers every field; fields beyond a short read are not
  // touched, exactly as if each had been read on its own.
  char part[kReadLength];
  const int got = getbytes(db, position, part, kReadLength);
  if (got < 0) return 0;
  return decodeRecord(part, static_cast<size_t>(got), u);
}

urecrun takeUrecs(userdb& db, int64_t firstRecno, int64_t n) {
  urecrun run;
  const int64_t position = (firstRecno - 1) * kRecordSize + kReadStart;
  if (position < 0) return run;
  const int64_t got = fillWindow(db, position, kReadLength);
  if (got <= 0) return run;  // past the end, or not positioned
  const char* p = db.window.get() + (position - db.windowStart);
  if (got < kReadLength) {
    decodeRecord(p, static_cast<size_t>(got), run.cut);  // cut short
    return run;
  }
  const int64_t windowEnd =
      db.windowStart + static_cast<int64_t>(db.windowLen);
  const int64_t fit = 1 + (windowEnd - position - kReadLength) / kRecordSize;
  run.parts = p;
  run.whole = static_cast<size_t>(std::min(fit, n));
  return run;
}

int64_t loadUrecs(userdb& db, std::span<urec> users, int64_t firstRecno) {
  int64_t whole = 0;
  size_t i = 0;
  while (i < users.size()) {
    const urecrun run =
        takeUrecs(db, firstRecno + static_cast<int64_t>(i),
                  static_cast<int64_t>(users.size() - i));
    if (run.whole == 0) {
      users[i++] = run.cut;
      continue;
    }
    const char* p = run.parts;
    for (size_t j = 0; j < run.whole; ++j, p += kRecordSize) {
      decodeWhole(p, users[i + j]);
    }
    i += run.whole;
    whole += static_cast<int64_t>(run.whole);
  }
  return whole;
}

}  // namespace tavro
