#include "userdb.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_bytes.h"
#include "test_util.h"
#include "userrec.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

TEST(UserDb, CountsWholeRecordsOnly) {
  tempdir dir;
  const struct {
    size_t size;
    int64_t records;
  } cases[] = {{.size = 0, .records = 0},    {.size = 584, .records = 0},
               {.size = 585, .records = 1},  {.size = 1169, .records = 1},
               {.size = 1170, .records = 2}, {.size = 5850, .records = 10}};
  for (const auto& c : cases) {
    const std::string path = dir / "users.dat";
    writeFile(path, std::string(c.size, 'x'));
    userdb db;
    ASSERT_EQ(openUserdb(db, path.c_str()), 1);
    EXPECT_EQ(countUrecs(db), c.records) << c.size << " bytes";
    EXPECT_EQ(db.size, static_cast<int64_t>(c.size));
  }
}

TEST(UserDb, OpenSaysWhyADatabaseIsUnusable) {
  tempdir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    dbfault fault;
    int err;
  } cases[] = {
      {.path = dir / "missing.dat", .fault = dbfault::kOpen, .err = ENOENT},
      {.path = dir.path.string(), .fault = dbfault::kNotRegular, .err = 0},
      // A device is never opened.
      {.path = "/dev/null", .fault = dbfault::kOpen, .err = 0},
      // A pipe without a writer is refused at once, not waited on.
      {.path = dir / "fifo", .fault = dbfault::kNotRegular, .err = 0},
  };
  for (const auto& c : cases) {
    userdb db;
    dbstatus st;
    EXPECT_EQ(openUserdb(db, c.path.c_str(), 4096, &st), 0) << c.path;
    EXPECT_EQ(st.fault, c.fault) << c.path;
    EXPECT_EQ(st.err, c.err) << c.path;
  }
}

// The database is sized and read through the one file opened: another
// database renamed into its place afterwards changes nothing.
TEST(UserDb, SizeAndRecordsComeFromTheFileOpened) {
  tempdir dir;
  const std::string path = dir / "users.dat";
  recordfields f;
  f.name = "Original";
  f.calls = 77;
  writeFile(path, userRecord(f) + userRecord(f));
  userdb db;
  ASSERT_EQ(openUserdb(db, path.c_str()), 1);
  writeFile(dir / "new.dat", std::string(10 * kRecordSize, '\0'));
  fs::rename(dir / "new.dat", path);
  EXPECT_EQ(countUrecs(db), 2);
  urec users[2] = {};
  EXPECT_EQ(loadUrecs(db, users, 1), 2);
  EXPECT_STREQ(users[1].name, "Original");
  EXPECT_EQ(users[1].calls, 77);
  EXPECT_EQ(db.readErr, 0);
}

// A read that fails is kept as the database's read error; the records
// still come out, zeroed where they could not be read.
TEST(UserDb, KeepsTheFirstReadError) {
  tempdir dir;
  const std::string path = dir / "users.dat";
  writeFile(path, std::string(3 * kRecordSize, 'x'));
  userdb db;
  ASSERT_EQ(openUserdb(db, path.c_str(), 4096), 1);
  ASSERT_EQ(countUrecs(db), 3);
  // Reading from a file open only for writing fails with EBADF.
  db.fp = openFile((dir / "other.dat").c_str(), "wb");
  ASSERT_TRUE(db.fp);
  urec users[3];
  EXPECT_EQ(loadUrecs(db, users, 1), 0);
  EXPECT_EQ(db.readErr, EBADF);
  EXPECT_STREQ(users[2].name, "");
  EXPECT_EQ(users[2].calls, 0);

  // Of read errors that differ, the first is the one kept: here a file
  // whose first read fails with EIO and every later one with ENXIO.
  cookie_io_functions_t io{};
  io.read = [](void* reads, char*, size_t) -> ssize_t {
    errno = (*static_cast<int*>(reads))++ == 0 ? EIO : ENXIO;
    return -1;
  };
  io.seek = [](void*, off64_t*, int) { return 0; };
  int reads = 0;
  userdb failing;
  ASSERT_EQ(openUserdb(failing, path.c_str(), 4096), 1);
  failing.fp.reset(fopencookie(&reads, "rb", io));
  ASSERT_TRUE(failing.fp);
  // Unbuffered, as openUserdb leaves its file: a buffered one reads on
  // seeking too.
  std::setvbuf(failing.fp.get(), nullptr, _IONBF, 0);
  EXPECT_EQ(loadUrecs(failing, users, 1), 0);
  EXPECT_GE(reads, 2);
  EXPECT_EQ(failing.readErr, EIO);
}

// Loads record |recno| of a database made of |bytes|.
urec loadOne(const std::string& bytes, int64_t recno = 1, int* ok = nullptr) {
  tempdir dir;
  const std::string path = dir / "users.dat";
  writeFile(path, bytes);
  userdb db;
  EXPECT_EQ(openUserdb(db, path.c_str()), 1);
  urec u{};
  const int r = load_urec(db, u, recno);
  if (ok != nullptr) *ok = r;
  return u;
}

TEST(UserDb, NameIsCutByItsLengthAndByAZeroByte) {
  const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
  const struct {
    int lengthByte;
    std::string field;
    std::string name;
  } cases[] = {
      {.lengthByte = 0, .field = "Alice", .name = ""},
      {.lengthByte = 5, .field = "Alice", .name = "Alice"},
      {.lengthByte = 3, .field = "Alice", .name = "Ali"},
      {.lengthByte = 30, .field = thirty, .name = thirty},
      {.lengthByte = 255,
       .field = thirty,
       .name = thirty},  // a length above 30 takes all 30 positions
      {.lengthByte = 31, .field = thirty, .name = thirty},
      {.lengthByte = 5, .field = std::string("Al\0ce", 5), .name = "Al"},
      {.lengthByte = 40, .field = std::string("Bob\0\0", 5), .name = "Bob"},
  };
  for (const auto& c : cases) {
    recordfields f;
    f.name = c.field;
    f.lengthByte = c.lengthByte;
    f.filler = 'Z';  // bytes after the name field must not leak into it
    const urec u = loadOne(userRecord(f));
    EXPECT_EQ(std::string(u.name), c.name) << "length " << c.lengthByte;
  }
}

TEST(UserDb, CountersAreLittleEndianAndSigned) {
  recordfields f;
  f.name = "Carol";
  f.calls = 0x01020304;
  f.posts = -2;
  f.ULs = INT32_MAX;
  f.DLs = -1;  // stored as FF FF
  f.ULk = INT32_MIN;
  f.DLk = 70000;
  const std::string rec = userRecord(f);
  EXPECT_EQ(rec.substr(kCallsOffset, 4), std::string("\x04\x03\x02\x01"));
  EXPECT_EQ(rec.substr(kDLsOffset, 2), std::string("\xFF\xFF"));
  int ok = 0;
  const urec u = loadOne(rec, 1, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(u.calls, 0x01020304);
  EXPECT_EQ(u.posts, -2);
  EXPECT_EQ(u.ULs, INT32_MAX);
  EXPECT_EQ(u.DLs, -1);
  EXPECT_EQ(u.ULk, INT32_MIN);
  EXPECT_EQ(u.DLk, 70000);
}

TEST(UserDb, UnreadBytesDoNotMatter) {
  recordfields f;
  f.name = "Dave";
  f.calls = 12;
  f.DLs = 300;
  f.posts = 9;
  f.filler = '\0';
  const urec zeros = loadOne(userRecord(f));
  f.filler = '\xFF';
  const urec ones = loadOne(userRecord(f));
  EXPECT_STREQ(zeros.name, ones.name);
  EXPECT_EQ(zeros.calls, ones.calls);
  EXPECT_EQ(zeros.DLs, ones.DLs);
  EXPECT_EQ(zeros.posts, ones.posts);
  EXPECT_EQ(ones.ULk, 0);
}

TEST(UserDb, ReadsEveryRecordAtItsPlace) {
  std::string db;
  for (int i = 1; i <= 5; ++i) {
    recordfields f;
    f.name = "user" + std::to_string(i);
    f.calls = i * 100;
    f.posts = -i;
    db += userRecord(f);
  }
  tempdir dir;
  const std::string path = dir / "users.dat";
  writeFile(path, db);
  // A window smaller than a record makes nearly every field a refill.
  for (size_t window : {size_t{7}, size_t{600}, size_t{1} << 20}) {
    userdb d;
    ASSERT_EQ(openUserdb(d, path.c_str(), window), 1);
    for (int i = 1; i <= 5; ++i) {
      urec u{};
      ASSERT_EQ(load_urec(d, u, i), 1);
      EXPECT_EQ(std::string(u.name), "user" + std::to_string(i));
      EXPECT_EQ(u.calls, i * 100);
      EXPECT_EQ(u.posts, -i);
    }
  }
}

// Loading runs of records gives what loading each on its own gives, for
// windows that hold many records, a few, or less than one.
TEST(UserDb, LoadingRunsMatchesLoadingEachRecord) {
  std::string db;
  for (int i = 1; i <= 700; ++i) {
    recordfields f;
    f.name = std::string(static_cast<size_t>(i % 31), static_cast<char>('a' + i % 26));
    f.lengthByte = (i % 7 == 0) ? 200 : -1;
    f.calls = i * 7919;
    f.posts = -i;
    f.ULs = i % 13;
    f.DLs = static_cast<int16_t>(-i);
    f.ULk = i << 20;
    f.DLk = i ^ 0x5555;
    f.filler = static_cast<char>(i);
    db += userRecord(f);
  }
  db += std::string(kDLsOffset, 'x');  // a 701st record cut before DLs
  tempdir dir;
  const std::string path = dir / "users.dat";
  writeFile(path, db);
  auto same = [](const urec& a, const urec& b) {
    return std::memcmp(a.name, b.name, sizeof a.name) == 0 &&
           a.calls == b.calls && a.posts == b.posts && a.ULs == b.ULs &&
           a.DLs == b.DLs && a.ULk == b.ULk && a.DLk == b.DLk;
  };
  for (size_t window : {size_t{100}, size_t{5000}, size_t{9000}, size_t{1} << 18}) {
    userdb one;
    userdb runs;
    ASSERT_EQ(openUserdb(one, path.c_str(), window), 1);
    ASSERT_EQ(openUserdb(runs, path.c_str(), window), 1);
    std::vector<urec> loaded(701);
    int64_t whole = 0;
    for (size_t at = 0; at < loaded.size();) {
      const size_t len = std::min<size_t>(1 + at % 97, loaded.size() - at);
      whole += loadUrecs(runs, std::span<urec>(loaded).subspan(at, len),
                          static_cast<int64_t>(at) + 1);
      at += len;
    }
    EXPECT_EQ(whole, 700) << "window " << window;
    for (int64_t r = 1; r <= 701; ++r) {
      urec u{};
      EXPECT_EQ(load_urec(one, u, r), r <= 700 ? 1 : 0);
      ASSERT_TRUE(same(u, loaded[static_cast<size_t>(r - 1)]))
          << "record " << r << ", window " << window;
    }
    EXPECT_EQ(loaded[700].calls, 0x78787878);
    EXPECT_EQ(loaded[700].DLs, 0);  // not read: stays zero
  }
}

// The decoder against records written out byte by byte: every field at its
// offset, names of length 31 and 255, negative 16-bit download counts, read
// one at a time and in runs, through windows of one record's fields, of
// about a record and of many.
TEST(UserDb, ReadsRecordsWrittenByHand) {
  const auto& records = pinnedRecords();
  std::string bytes;
  for (const auto& rec : records) {
    ASSERT_EQ(rec.bytes.size(), 585u) << rec.what;
    bytes += rec.bytes;
  }
  tempdir dir;
  const std::string path = dir / "users.dat";
  writeFile(path, bytes);
  auto expectFields = [](const urec& u, const pinnedrecord& rec,
                         const char* how) {
    EXPECT_EQ(std::string(u.name), rec.name) << rec.what << ", " << how;
    EXPECT_EQ(u.calls, rec.fields.calls) << rec.what << ", " << how;
    EXPECT_EQ(u.DLs, rec.fields.DLs) << rec.what << ", " << how;
    EXPECT_EQ(u.DLk, rec.fields.DLk) << rec.what << ", " << how;
    EXPECT_EQ(u.ULs, rec.fields.ULs) << rec.what << ", " << how;
    EXPECT_EQ(u.ULk, rec.fields.ULk) << rec.what << ", " << how;
    EXPECT_EQ(u.posts, rec.fields.posts) << rec.what << ", " << how;
  };
  for (size_t window : {size_t{1}, size_t{600}, size_t{1} << 18}) {
    userdb one;
    ASSERT_EQ(openUserdb(one, path.c_str(), window), 1);
    ASSERT_EQ(countUrecs(one), 3);
    for (size_t i = 0; i < records.size(); ++i) {
      urec u{};
      EXPECT_EQ(load_urec(one, u, static_cast<int64_t>(i) + 1), 1);
      expectFields(u, records[i], "load_urec");
    }
    userdb runs;
    ASSERT_EQ(openUserdb(runs, path.c_str(), window), 1);
    ASSERT_EQ(countUrecs(runs), 3);
    std::vector<urec> users(records.size());
    EXPECT_EQ(loadUrecs(runs, users, 1), 3);
    for (size_t i = 0; i < records.size(); ++i) {
      expectFields(users[i], records[i], "loadUrecs");
    }
  }
}

// A record cut short fills the fields wholly in it and no other: cut
// exactly at the end of each field, one byte before that end, and inside
// the download kilobytes. The cut record follows a whole one.
TEST(UserDb, RecordCutAtTheEndOfAFieldFillsTheFieldsWhollyThere) {
  const pinnedrecord& rec = pinnedRecords()[0];
  struct cut {
    int length;  // bytes of the record in the file
    int whole;   // fields wholly in them: name, calls, DLs, DLk, ULs, ULk
  };
  std::vector<cut> cuts;
  for (int f = 0; f < 7; ++f) {
    cuts.push_back({kFieldEnds[f] - 1, f});
    cuts.push_back({kFieldEnds[f], f + 1});
  }
  cuts.push_back({397, 3});
  tempdir dir;
  const std::string path = dir / "users.dat";
  for (const cut& c : cuts) {
    writeFile(path, rec.bytes + rec.bytes.substr(0, static_cast<size_t>(c.length)));
    const std::string what = "cut after byte " + std::to_string(c.length);
    // load_urec leaves what the record does not wholly hold as it was.
    userdb one;
    ASSERT_EQ(openUserdb(one, path.c_str()), 1);
    urec u{};
    std::strcpy(u.name, "earlier");
    u.calls = u.ULs = u.ULk = u.DLk = u.posts = 4444;
    u.DLs = 44;
    // The fields wholly in the record are filled, in the order they lie in
    // it; the others keep |kept| (|kept16| for the downloads).
    auto expectFilled = [&](const urec& x, int32_t kept, int16_t kept16) {
      if (c.whole >= 1) {
        EXPECT_EQ(std::string(x.name), rec.name) << what;
      }
      EXPECT_EQ(x.calls, c.whole >= 2 ? rec.fields.calls : kept) << what;
      EXPECT_EQ(x.DLs, c.whole >= 3 ? rec.fields.DLs : kept16) << what;
      EXPECT_EQ(x.DLk, c.whole >= 4 ? rec.fields.DLk : kept) << what;
      EXPECT_EQ(x.ULs, c.whole >= 5 ? rec.fields.ULs : kept) << what;
      EXPECT_EQ(x.ULk, c.whole >= 6 ? rec.fields.ULk : kept) << what;
      EXPECT_EQ(x.posts, c.whole >= 7 ? rec.fields.posts : kept) << what;
    };
    EXPECT_EQ(load_urec(one, u, 2), c.whole == 7 ? 1 : 0) << what;
    expectFilled(u, 4444, 44);
    // loadUrecs leaves it zero.
    userdb runs;
    ASSERT_EQ(openUserdb(runs, path.c_str()), 1);
    urec users[2];
    EXPECT_EQ(loadUrecs(runs, users, 1), c.whole == 7 ? 2 : 1) << what;
    EXPECT_EQ(std::string(users[0].name), rec.name) << what;
    EXPECT_EQ(users[0].posts, rec.fields.posts) << what;
    expectFilled(users[1], 0, 0);
  }
}

TEST(UserDb, GetbytesAtTheEdges) {
  tempdir dir;
  const std::string path = dir / "bytes.dat";
  std::string bytes;
  for (int i = 0; i < 2000; ++i) bytes += static_cast<char>(i * 7);
  writeFile(path, bytes);
  userdb db;
  // The least window: a smaller one asked for is widened to it.
  ASSERT_EQ(openUserdb(db, path.c_str(), 16), 1);
  ASSERT_EQ(db.windowSize, kMinWindowSize);
  char buf[kMinWindowSize];
  EXPECT_EQ(getbytes(db, -1, buf, 4), -1);
  const struct {
    int64_t position;
    int n;
    int got;
  } cases[] = {
      {.position = 10, .n = 4, .got = 4},
      {.position = 400,
       .n = 20,
       .got = 20},  // straddling the end of the first window
      {.position = 30, .n = 40, .got = 40},  // back before the window
      {.position = 1000,
       .n = static_cast<int>(kMinWindowSize),
       .got = static_cast<int>(kMinWindowSize)},
      {.position = 1997,
       .n = 8,
       .got = 3},  // at the end of the file fewer bytes come back,
      {.position = 2000, .n = 8, .got = 0},  // then none
      {.position = 5000, .n = 8, .got = 0},
      {.position = 0, .n = 0, .got = 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getbytes(db, c.position, buf, c.n), c.got) << c.position;
    EXPECT_EQ(std::string(buf, static_cast<size_t>(c.got)),
              bytes.substr(static_cast<size_t>(std::min<int64_t>(c.position, 2000)),
                           static_cast<size_t>(c.got)))
        << c.position;
  }
}

// Records past 2 GiB and past 4 GiB are read at (n - 1) * 585: positions
// are 64-bit. The file is sparse, so it takes no room on disk.
TEST(UserDb, ReadsRecordsBeyondFourGiB) {
  tempdir dir;
  const std::string path = dir / "big.dat";
  const int64_t last = (int64_t{5} << 30) / kRecordSize + 2;  // past 5 GiB
  {
    std::ofstream out(path, std::ios::binary);
    ASSERT_TRUE(out);
  }
  std::filesystem::resize_file(path, static_cast<uintmax_t>(last * kRecordSize));
  recordfields f;
  f.name = "Faraway";
  f.calls = 424242;
  {
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp((last - 1) * kRecordSize);
    const std::string rec = userRecord(f);
    io.write(rec.data(), static_cast<std::streamsize>(rec.size()));
    ASSERT_TRUE(io);
  }
  userdb db;
  ASSERT_EQ(openUserdb(db, path.c_str()), 1);
  EXPECT_EQ(countUrecs(db), last);
  urec u{};
  ASSERT_EQ(load_urec(db, u, last), 1);
  EXPECT_STREQ(u.name, "Faraway");
  EXPECT_EQ(u.calls, 424242);
  ASSERT_EQ(load_urec(db, u, last - 1), 1);
  EXPECT_STREQ(u.name, "");
  EXPECT_EQ(u.calls, 0);
}

TEST(UserDb, DecodesOnAnyHost) {
  const char b[4] = {'\x78', '\x56', '\x34', '\x92'};
  EXPECT_EQ(decodeFixed32(b), static_cast<int32_t>(0x92345678u));
  EXPECT_EQ(decodeFixed16(b), 0x5678);
  EXPECT_EQ(decodeFixed16(b + 2), static_cast<int16_t>(0x9234));
}

}  // namespace

}  // namespace tavro
