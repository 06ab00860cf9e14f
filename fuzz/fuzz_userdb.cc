// The user database reader on arbitrary files.
//
// The input is written to a file, which is read as a user database:
// - the record count is the size divided by 585, rounded down;
// - every counted record loads in full, and each loaded record (and the
//   incomplete one after the last, if any) equals what the record layout
//   gives for its bytes, worked out here independently: a name of at most
//   30 characters with no zero byte, cut by its length byte and at a zero
//   byte, and six little-endian counters, filled in field order as far as
//   the file holds them while the fields not read keep what they held;
// - flipping every byte that no field takes its value from changes nothing;
// - windows smaller than a record, or than the part of a record that is
//   read, give the same results as the usual large one, in any order of
//   records; loading in blocks, through the runs of records the program
//   takes from the window, gives the same results as loading record by
//   record; getbytes returns exactly the bytes of the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "check.h"
#include "userdb.h"

namespace tavro {

namespace {

// One file per fuzzing process, kept open and rewritten in place for every
// input: writing over it and then cutting it to size costs no more than the
// copy, where emptying and refilling it would make the file system flush
// it to disk each time. It is read by its name, as tavro reads a user
// database (walked name by name, so never through /proc's names for
// descriptors), in $TMPDIR: fuzz/run gives each run a directory of its own
// there and removes it afterwards, since libFuzzer ends without running
// exit handlers. Readable by all, so that a shared /tmp would do too.
struct dbfile {
  std::string path;
  int fd = -1;
};

const dbfile& dbFile() {
  static const dbfile file = [] {
    const char* tmp = std::getenv("TMPDIR");
    dbfile f;
    f.path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
             "/tavro-fuzz-userdb-" + std::to_string(getpid()) + ".dat";
    f.fd = open(f.path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    FUZZ_CHECK(f.fd >= 0);
    FUZZ_CHECK(fchmod(f.fd, 0644) == 0);
    return f;
  }();
  return file;
}

const std::string& dbPath() { return dbFile().path; }

void writeDb(const std::string& bytes) {
  const int fd = dbFile().fd;
  FUZZ_CHECK(pwrite(fd, bytes.data(), bytes.size(), 0) ==
             static_cast<ssize_t>(bytes.size()));
  FUZZ_CHECK(ftruncate(fd, static_cast<off_t>(bytes.size())) == 0);
}

// A urec that starts out as anything but zeros, so that a missing
// terminator or an untouched field shows.
urec blank() {
  urec u;
  std::memset(&u, 0x5A, sizeof u);
  return u;
}

// The same name and counters; names are compared as C strings, and must
// have their terminator inside the field.
bool same(const urec& a, const urec& b) {
  FUZZ_CHECK(std::memchr(a.name, '\0', sizeof a.name) != nullptr);
  FUZZ_CHECK(std::memchr(b.name, '\0', sizeof b.name) != nullptr);
  return std::strcmp(a.name, b.name) == 0 && a.calls == b.calls &&
         a.ULs == b.ULs && a.ULk == b.ULk && a.DLs == b.DLs &&
         a.DLk == b.DLk && a.posts == b.posts;
}

int32_t le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) {
    v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  }
  return static_cast<int32_t>(v);
}

// Record |recno| of |bytes| as the record layout gives it, read into |u|;
// the result is 1 when every field lies wholly in the file.
int expectedRecord(const std::string& bytes, int64_t recno, urec& u) {
  const size_t base = static_cast<size_t>(recno - 1) * kRecordSize;
  const size_t size = bytes.size();
  auto present = [&](size_t offset, size_t width) {
    return base + offset + width <= size;
  };
  // The name from the length byte and the positions the file holds.
  size_t n = 0;
  if (present(kNameLengthOffset, 1)) {
    const size_t length =
        std::min<size_t>(static_cast<unsigned char>(bytes[base + 1]),
                         kNameLength);
    while (n < length && present(kNameLengthOffset + 1 + n, 1) &&
           bytes[base + 2 + n] != '\0') {
      u.name[n] = bytes[base + 2 + n];
      ++n;
    }
  }
  u.name[n] = '\0';
  if (!present(kCallsOffset, 4)) return 0;
  u.calls = le32(bytes, base + kCallsOffset);
  if (!present(kDLsOffset, 2)) return 0;
  u.DLs = static_cast<int16_t>(
      static_cast<uint16_t>(static_cast<unsigned char>(bytes[base + kDLsOffset]) |
                            (static_cast<unsigned char>(bytes[base + kDLsOffset + 1]) << 8)));
  if (!present(kDLkOffset, 4)) return 0;
  u.DLk = le32(bytes, base + kDLkOffset);
  if (!present(kULsOffset, 4)) return 0;
  u.ULs = le32(bytes, base + kULsOffset);
  if (!present(kULkOffset, 4)) return 0;
  u.ULk = le32(bytes, base + kULkOffset);
  if (!present(kPostsOffset, 4)) return 0;
  u.posts = le32(bytes, base + kPostsOffset);
  return 1;
}

// True when no field takes its value from byte |offset| of a record whose
// name length byte is |lengthByte| and whose name, as far as the file holds
// it, has its first zero byte at |firstZero| (30 for none).
bool unread(size_t offset, unsigned char lengthByte, size_t firstZero) {
  if (offset == 0) return true;
  if (offset == kNameLengthOffset) return false;
  if (offset < kNameLengthOffset + 1 + kNameLength) {
    // A name position counts up to the first zero byte, within the length.
    const size_t i = offset - (kNameLengthOffset + 1);
    return i >= std::min<size_t>(lengthByte, kNameLength) || i > firstZero;
  }
  const struct {
    size_t offset, width;
  } fields[] = {{kCallsOffset, 4}, {kDLsOffset, 2}, {kDLkOffset, 4},
                {kULsOffset, 4},   {kULkOffset, 4}, {kPostsOffset, 4}};
  for (const auto& f : fields) {
    if (offset >= f.offset && offset < f.offset + f.width) return false;
  }
  return true;
}

std::string flipUnread(const std::string& bytes) {
  std::string flipped = bytes;
  for (size_t base = 0; base < bytes.size(); base += kRecordSize) {
    const size_t inFile = std::min<size_t>(kRecordSize, bytes.size() - base);
    const auto lengthByte =
        inFile > 1 ? static_cast<unsigned char>(bytes[base + 1]) : 0;
    size_t firstZero = 0;
    while (firstZero < kNameLength && 2 + firstZero < inFile &&
           bytes[base + 2 + firstZero] != '\0') {
      ++firstZero;
    }
    for (size_t off = 0; off < inFile; ++off) {
      if (unread(off, lengthByte, firstZero)) {
        flipped[base + off] = static_cast<char>(~flipped[base + off]);
      }
    }
  }
  return flipped;
}

// Loads the records 1 ... count + 1, each into a blank() urec, with a
// window of |window| bytes, in order or from the last to the first.
std::vector<urec> loadEach(int64_t count, size_t window, bool backwards,
                           std::vector<int>* results) {
  userdb db;
  FUZZ_CHECK(openUserdb(db, dbPath().c_str(), window) == 1);
  std::vector<urec> all(static_cast<size_t>(count + 1), blank());
  if (results != nullptr) results->assign(all.size(), -1);
  for (int64_t k = 0; k <= count; ++k) {
    const int64_t recno = backwards ? count + 1 - k : k + 1;
    const auto i = static_cast<size_t>(recno - 1);
    const int r = load_urec(db, all[i], recno);
    if (results != nullptr) (*results)[i] = r;
  }
  return all;
}

// Loads the records 1 ... count + 1 with loadUrecs in blocks of |block|
// records, into a table of zeroed urecs (a cut record is decoded as the
// program decodes it); |whole| is the number of records that loadUrecs
// reports read in full.
std::vector<urec> loadBlocks(int64_t count, size_t window, size_t block,
                             int64_t& whole) {
  userdb db;
  FUZZ_CHECK(openUserdb(db, dbPath().c_str(), window) == 1);
  std::vector<urec> all(static_cast<size_t>(count + 1), blank());
  whole = 0;
  for (size_t first = 0; first < all.size(); first += block) {
    const size_t n = std::min(block, all.size() - first);
    const std::span<urec> users(all.data() + first, n);
    for (urec& u : users) u = urec{};
    whole += loadUrecs(db, users, static_cast<int64_t>(first) + 1);
  }
  return all;
}

// A few positioned reads, compared with the bytes of the file.
void checkGetbytes(const std::string& bytes) {
  userdb db;
  FUZZ_CHECK(openUserdb(db, dbPath().c_str(), 64) == 1);
  uint64_t seed = bytes.size() * 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < std::min<size_t>(bytes.size(), 8); ++i) {
    seed = (seed ^ static_cast<unsigned char>(bytes[i])) * 0x100000001B3ull;
  }
  // Reads of up to the whole window, which is the least there is.
  char buf[kMinWindowSize + 1];
  for (int k = 0; k < 8; ++k) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const auto position =
        static_cast<int64_t>((seed >> 20) % (bytes.size() + 700));
    const auto n = static_cast<int>((seed >> 44) % sizeof buf);
    const int got = getbytes(db, position, buf, n);
    const int64_t left =
        std::max<int64_t>(static_cast<int64_t>(bytes.size()) - position, 0);
    FUZZ_CHECK(got == std::min<int64_t>(n, left));
    FUZZ_CHECK(std::memcmp(buf, bytes.data() + std::min<size_t>(
                                                   static_cast<size_t>(position),
                                                   bytes.size()),
                           static_cast<size_t>(got)) == 0);
  }
}

}  // namespace

}  // namespace tavro

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavro;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  writeDb(bytes);
  userdb sized;
  FUZZ_CHECK(openUserdb(sized, dbPath().c_str(), 4096) == 1);
  const int64_t count = countUrecs(sized);
  FUZZ_CHECK(count == static_cast<int64_t>(size / kRecordSize));

  // What each record must give, into a blank() urec and into a zeroed one.
  const size_t records = static_cast<size_t>(count + 1);
  std::vector<urec> intoBlank(records, blank());
  std::vector<urec> intoZero(records, urec{});
  std::vector<int> complete(records);
  for (size_t i = 0; i < records; ++i) {
    const auto recno = static_cast<int64_t>(i + 1);
    complete[i] = expectedRecord(bytes, recno, intoBlank[i]);
    FUZZ_CHECK(expectedRecord(bytes, recno, intoZero[i]) == complete[i]);
    FUZZ_CHECK(complete[i] == 1 || i == records - 1);
  }

  // The program's window is far larger than any input; so is this one.
  constexpr size_t kLarge = 1 << 14;
  std::vector<int> results;
  const std::vector<urec> loaded = loadEach(count, kLarge, false, &results);
  for (size_t i = 0; i < records; ++i) {
    FUZZ_CHECK(results[i] == complete[i]);
    FUZZ_CHECK(std::strlen(loaded[i].name) <= kNameLength);
    FUZZ_CHECK(same(loaded[i], intoBlank[i]));
  }
  // Windows of one byte, one less than the read part of a record, just
  // that part, a record and a bit, and a few records.
  const struct {
    size_t window;
    bool backwards;
  } each[] = {{1, false}, {413, true}, {414, false}, {600, false},
              {600, true}, {5000, false}, {5000, true}};
  for (const auto& e : each) {
    const std::vector<urec> small = loadEach(count, e.window, e.backwards, nullptr);
    for (size_t i = 0; i < records; ++i) {
      FUZZ_CHECK(same(small[i], intoBlank[i]));
    }
  }
  const auto wholeRecords = std::count(complete.begin(), complete.end(), 1);
  for (size_t window : {kLarge, size_t{600}, size_t{5000}}) {
    for (size_t block : {records, size_t{3}}) {
      int64_t whole = 0;
      const std::vector<urec> blocks = loadBlocks(count, window, block, whole);
      FUZZ_CHECK(whole == wholeRecords);
      for (size_t i = 0; i < records; ++i) {
        FUZZ_CHECK(same(blocks[i], intoZero[i]));
      }
    }
  }
  checkGetbytes(bytes);

  writeDb(flipUnread(bytes));
  const std::vector<urec> flipped = loadEach(count, kLarge, false, nullptr);
  for (size_t i = 0; i < records; ++i) {
    FUZZ_CHECK(same(flipped[i], loaded[i]));
  }
  return 0;
}
