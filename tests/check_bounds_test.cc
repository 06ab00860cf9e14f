// The built tavro-check on configurations that would hold it up or run it
// out of memory: a huge one read no further than tavro reads it, under a
// limit of address space; a pipe or an endless device refused at once, as
// tavro refuses them; and too little memory told as a finding, never an
// abort.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "check_kit.h"
#include "fixture.h"
#include "kit.h"
#include "runner.h"
#include "test_bytes.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kHuge = int64_t{3} << 30;  // past any 2 GB limit

// A listing's row of item |item|.
std::string row(int item, const std::string& place, const std::string& role,
                const std::string& bytes) {
  char head[32];
  std::snprintf(head, sizeof head, "  %4d  %8s  ", item, place.c_str());
  return head + padRight(role, 42) + bytes;
}

// Why the address space of tavro-check cannot be limited here, or empty
// when it can: prlimit is needed, and a program run without a runner or
// the sanitizers' shadow memory.
std::string whyNoLimit() {
#if defined(__SANITIZE_ADDRESS__)
  return "the sanitizers need far more address space than tavro-check";
#else
  const std::vector<std::string> words = {TAVRO_TOOL_RUNNER TAVRO_CHECK_BINARY};
  if (words.size() != 1) return "tavro-check runs through a runner";
  if (runCommand(".", {"prlimit", "--version"}).status != 0) {
    return "needs prlimit";
  }
  return "";
#endif
}

const runoptions kUnder2GB = {.prefix = {"prlimit", "--as=2000000000"}};

// A 3 GB file of zero bytes (a hole, taking no disk), under a 2 GB limit:
// read as tavro reads it, an endless word refused after its counted length,
// the same words as tavro's.
TEST_F(CheckTest, HugeConfigurationReadOnlyAsFarAsTavroReadsIt) {
  if (const std::string why = whyNoLimit(); !why.empty()) GTEST_SKIP() << why;
  put("huge.cfg", "");
  fs::resize_file(at("huge.cfg"), static_cast<uintmax_t>(kHuge));
  const runresult r = check({"huge.cfg"}, kUnder2GB);
  EXPECT_EQ(r.signal, 0) << r.errors;
  EXPECT_EQ(r.status, 1) << r.errors;
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.output,
            "huge.cfg: how tavro reads it\n"
            "  item  line:col  " + padRight("role", 42) + "bytes\n" +
                row(1, "1:1", "the rank count", "(not a number: 0)") + "\n" +
                row(2, "1:1", "the bar character", "0x00") + "\n" +
                "huge.cfg:1:2: error: the bar text has more than 4096 "
                "characters; at most 15: tavro refuses the configuration\n");
  if (programCommand().size() != 1) return;  // tavro runs through a runner
  const runresult t =
      runBinary(dir.path, {"huge.cfg"}, {.prefix = kUnder2GB.prefix});
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.errors,
            "tavro: huge.cfg: refused: the bar text (item 3, line 1) has more "
            "than 4096 characters; at most 15\n");
}

// The kit's configuration followed by a 3 GB hole: tavro reads its items
// and stops; the listing shows the 4096 bytes after the last item and says
// that more follows.
TEST_F(CheckTest, HugeTextAfterTheLastItemIsListedFromItsFirstBytes) {
  if (const std::string why = whyNoLimit(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(kit.back(), '\n');
  put("tail.cfg", kit);
  fs::resize_file(at("tail.cfg"), static_cast<uintmax_t>(kHuge));
  const runresult r = check({"tail.cfg"}, kUnder2GB);
  EXPECT_EQ(r.signal, 0) << r.errors;
  EXPECT_EQ(r.status, 0) << r.errors;
  const std::vector<std::string> lines = linesOf(r.output);
  ASSERT_GE(lines.size(), 4u) << r.output;
  // The last item ends just before its line break; 4096 bytes from there,
  // the note's bytes and then zero bytes on the line after the note.
  const size_t after =
      kit.find(kitReport(kDLk) + "\n") + kitReport(kDLk).size();
  const size_t zeros = 4096 - (kit.size() - after);
  const auto line = std::count(kit.begin(), kit.end(), '\n') + 1;
  std::string shown;
  for (size_t i = 0; i < zeros; ++i) shown += "0x00";
  EXPECT_EQ(lines[lines.size() - 3],
            "  " + padLeft(std::to_string(line), 6) + " | " + shown);
  EXPECT_EQ(lines[lines.size() - 2],
            "    ... (more text, past the 4096 bytes read after the last "
            "item)");
  EXPECT_EQ(lines.back(), "tail.cfg: nothing found");
}

// Three million blanks before the kit's items, which tavro passes over:
// the check keeps only the first MiB of them, and still lists each item
// where it stands, as tavro took it.
TEST_F(CheckTest, WhiteSpaceBeforeTheItemsIsNotHeld) {
  put("blanks.cfg", std::string(3000000, ' ') + kit);
  const runresult r = check({"blanks.cfg"});
  EXPECT_EQ(r.status, 0) << r.output;
  const std::vector<std::string> lines = linesOf(r.output);
  ASSERT_EQ(lines.size(), 24u) << r.output;
  EXPECT_EQ(lines[2], row(1, "1:3000001", "the rank count", "10"));
  EXPECT_EQ(lines[21], row(20, "18:1", "the report name for download kilobytes",
                           "dlkb.ans  -> bulletins/dlkb.ans"));
  EXPECT_EQ(lines[22],
            "  after the last item: not read (the items take more than "
            "1048576 bytes)");
  EXPECT_EQ(lines[23], "blanks.cfg: nothing found");
}

// What is no regular file is refused by tavro-check and tavro alike, at
// once and before a byte is read: a pipe that nobody writes (opening it to
// read would wait for a writer, and the runner would kill the program), an
// endless device through a link, a directory.
TEST_F(CheckTest, NoRegularFileIsRefusedAtOnceAsTavroRefusesIt) {
  struct place {
    const char* name;
    void (*make)(const std::string& path);
    const char* words;  // what happened
  };
  const char* const device = "not opened: it is a device, not a regular file";
  const place places[] = {
      {.name = "pipe.cfg",
       .make =
           [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       .words = "not a regular file"},
      {.name = "zero.cfg",
       .make = [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
       .words = device},
      {.name = "random.cfg",
       .make =
           [](const std::string& p) { fs::create_symlink("/dev/urandom", p); },
       .words = device},
      {.name = "dir.cfg",
       .make = [](const std::string& p) { fs::create_directory(p); },
       .words = "not a regular file"},
  };
  for (const place& p : places) {
    SCOPED_TRACE(p.name);
    // A Windows program sees no pipe or device at these paths.
    if (programIsWindows() && std::string(p.name) != "dir.cfg") continue;
    p.make(at(p.name));
    const std::string name = p.name;
    const runresult r = check({name, "example.cfg"});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = linesOf(r.output);
    ASSERT_GE(lines.size(), 2u) << r.output;
    EXPECT_EQ(lines[0], name + ": cannot be read");
    EXPECT_EQ(lines[1], name + ": error: " + p.words);
    EXPECT_EQ(findingsOf(r.output).size(), 1u) << r.output;
    EXPECT_EQ(lines.back(), "example.cfg: nothing found");
    const runresult t = run({name});
    EXPECT_EQ(t.signal, 0);
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.output, kTitle);
    EXPECT_EQ(t.errors, "tavro: " + name + ": " + p.words + "\n");
  }
}

// With too little address space for the program's start, its reserve or
// its work, a check of two configurations never aborts: each is checked
// in full or told as out of memory, or the system's loader refuses to
// start the program.
TEST_F(CheckTest, TooLittleAddressSpaceNeverAborts) {
  if (const std::string why = whyNoLimit(); !why.empty()) GTEST_SKIP() << why;
  // Each configuration's findings, checked in full or out of memory.
  const std::vector<std::string> full[2] = {
      {}, {"nosuch.cfg: error: cannot open: " + std::string(std::strerror(ENOENT))}};
  const std::vector<std::string> none[2] = {{"example.cfg: error: out of memory"},
                                            {"nosuch.cfg: error: out of memory"}};
  const char* const names[2] = {"example.cfg:", "nosuch.cfg:"};
  int ran = 0;
  int told = 0;
  for (int kib = 4096; kib <= 12288; kib += 32) {
    const runresult r =
        check({"example.cfg", "nosuch.cfg"},
              {.prefix = {"prlimit", "--as=" + std::to_string(kib * 1024)}});
    ASSERT_EQ(r.signal, 0) << kib << " KiB: " << r.errors;
    if (r.status == 127) continue;  // the loader could not map a library
    ++ran;
    ASSERT_EQ(r.status, 1) << kib << " KiB: " << r.errors;
    ASSERT_EQ(r.errors, "") << kib << " KiB";
    for (int i = 0; i < 2; ++i) {
      std::vector<std::string> found;
      for (const std::string& f : findingsOf(r.output)) {
        if (f.rfind(names[i], 0) == 0) found.push_back(f);
      }
      if (found == none[i]) {
        ++told;
      } else {
        ASSERT_EQ(found, full[i]) << kib << " KiB: " << r.output;
      }
    }
  }
  EXPECT_GT(ran, 0);
  // Some limit lets the program start and not finish.
  EXPECT_GT(told, 0);
}

}  // namespace

}  // namespace tavro
