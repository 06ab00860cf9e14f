// The user database reader: the urec record, positioned reads served from a
// window of the file held in memory, and the decoding of one user record.
//
// The BBS keeps its users in a file of 585-byte records without a header.
// Only the name and six counters are read; integers are little-endian and
// signed, and are decoded byte by byte so that any host reads them alike.
#ifndef TAVRO_USERDB_H_
#define TAVRO_USERDB_H_

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

#include "fileio.h"

namespace tavro {

constexpr int kRecordSize = 585;
constexpr int kNameLength = 30;

// Byte offsets of the fields within a record.
constexpr int kNameLengthOffset = 1;  // followed by 30 name positions
constexpr int kCallsOffset = 385;
constexpr int kDLsOffset = 391;
constexpr int kDLkOffset = 395;
constexpr int kULsOffset = 403;
constexpr int kULkOffset = 407;
constexpr int kPostsOffset = 411;

struct urec {
  char name[kNameLength + 1];  // terminated, at most 30 characters
  int32_t calls;
  int32_t ULs;
  int32_t ULk;
  int16_t DLs;  // the only 16-bit counter
  int32_t DLk;
  int32_t posts;
};

// Frees a window allocated on a page boundary.
struct pagefree {
  void operator()(char* p) const;
};

// The user database opened for reading, with the bytes
// [windowStart, windowStart + windowLen) of the file in |window|. The window
// starts on a page boundary: the system copies file data into such a
// buffer several times faster than into one that starts inside a page
// (bench/run's million users: 0.12 s, against 0.44 s with the window 16
// bytes into a page).
struct userdb {
  fileptr fp;
  std::unique_ptr<char[], pagefree> window;
  size_t windowSize = 0;
  int64_t windowStart = 0;
  size_t windowLen = 0;
  int64_t size = -1;  // bytes in the file, once countUrecs has sized it
  int readErr = 0;    // the system's error number of the first failed read
  namemark mark;  // when another user may have chosen its name, it is
                  // read only as far as it has bytes on the disk
};

// Why the user database cannot be used.
enum class dbfault { kNone, kOpen, kNotRegular, kSize, kSparse, kNoMemory };

struct dbstatus {
  dbfault fault = dbfault::kNone;
  int err = 0;  // the system's error number of kOpen and kSize
  openstatus opened;       // kOpen, kSparse: why it was not opened, or the
                           // mark of its name
  int64_t size = -1;       // kSparse: its size
  int64_t allocated = -1;  // kSparse: the bytes it has on the disk
};

// The least window there is: one record's fields from the name's length
// byte to the end of the posts counter.
constexpr size_t kMinWindowSize = kPostsOffset + 4 - kNameLengthOffset;

// Opens the user database at |path| for reading, with a window of
// |windowSize| bytes (kMinWindowSize at least). Returns 0 when it is not a
// regular file or cannot be opened, or there is no memory for its window,
// with the reason in |why| when given. A pipe is refused, never waited on.
int openUserdb(userdb& db, const std::filesystem::path& path,
               size_t windowSize = 1 << 18,
                dbstatus* why = nullptr);

// The number of whole records in the open user database: its size divided
// by 585, rounded down. The size is that of the file opened, whatever has
// since been renamed into its place. Returns -1 when it cannot be
// positioned or sized, or when its name is marked and it is larger than
// what it has on the disk (a sparse file, which could make a run read for
// hours), with the reason in |why| when given.
int64_t countUrecs(userdb& db, dbstatus* why = nullptr);

// Copies up to |nbytes| bytes at |position| into |dest|. A failed read is
// kept in db.readErr.
// REQUIRES: nbytes <= db.windowSize (at least kMinWindowSize). Returns the number
// of bytes copied, fewer than asked at the end of the file, or -1 when the
// file cannot be positioned there.
// REQUIRES: nbytes >= 0.
int getbytes(userdb& db, int64_t position, char* dest, int nbytes);

// Fills |u| from record |recno| (counted from 1). Returns 1 when every field
// was read in full; on 0, the fields not read keep what |u| held.
int load_urec(userdb& db, urec& u, int64_t recno);

// Records as a scan of the user database takes them: |whole| records in a
// row whose read parts lie in the window, kRecordSize bytes apart from
// |parts| on, to be decoded from there; or, when the first record asked for
// is not wholly in the file, none, and that record in |cut|, decoded as
// load_urec decodes it on a zeroed urec.
struct urecrun {
  const char* parts = nullptr;
  size_t whole = 0;
  urec cut{};
};

// Takes up to |n| records from record |firstRecno| on (n >= 1): as many as
// the window holds, refilled first when it does not hold the first of
// them. The parts are valid until the next read of |db|.
urecrun takeUrecs(userdb& db, int64_t firstRecno, int64_t n);

// Fills users[i] from record firstRecno + i for every i, as load_urec does
// on a zeroed urec: a record that cannot be read in full keeps zeros in the
// fields not read. Returns the number of records read in full. The records
// the window holds are decoded straight from it, as takeUrecs hands them
// out.
int64_t loadUrecs(userdb& db, std::span<urec> users, int64_t firstRecno);

// Little-endian signed integers, right on any host.
inline int32_t decodeFixed32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  const uint32_t v = uint32_t{b[0]} | (uint32_t{b[1]} << 8) |
                     (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
  return static_cast<int32_t>(v);
}

inline int16_t decodeFixed16(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<int16_t>(uint16_t(b[0] | (b[1] << 8)));
}

// The part of a record that holds every field read: from the name's length
// byte to the end of the posts counter.
constexpr int kReadStart = kNameLengthOffset;
constexpr int kReadLength = kPostsOffset + 4 - kReadStart;

// The six counters of |u| from a record's whole read part at |part|; the
// name is left as it was.
inline void decodeCounters(const char* part, urec& u) {
  u.calls = decodeFixed32(part + (kCallsOffset - kReadStart));
  u.DLs = decodeFixed16(part + (kDLsOffset - kReadStart));
  u.DLk = decodeFixed32(part + (kDLkOffset - kReadStart));
  u.ULs = decodeFixed32(part + (kULsOffset - kReadStart));
  u.ULk = decodeFixed32(part + (kULkOffset - kReadStart));
  u.posts = decodeFixed32(part + (kPostsOffset - kReadStart));
}

// The name of |u| from the first |got| bytes of a record's read part at
// |part|: a length byte, then 30 positions. A length above 30 takes all of
// them; a zero byte ends the name early. The rest of the field is zeroed.
void decodeName(const char* part, size_t got, urec& u);

}  // namespace tavro

#endif  // TAVRO_USERDB_H_
