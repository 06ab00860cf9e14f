// The built tavro-preview, run as a sysop runs it; and another build of it
// (a tavro-preview.exe under wine), which must write the same bytes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kit.h"
#include "runner.h"
#include "test_bytes.h"
#include "test_util.h"

namespace tavro {

namespace {

namespace fs = std::filesystem;

// The tavro-preview built here, run in |dir| with |args|.
runresult preview(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> words = {TAVRO_TOOL_RUNNER TAVRO_PREVIEW_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  return runCommand(dir, words);
}

// The built tavro-preview: each report's preview in turn, and status 1 for
// one that cannot be read, whose neighbours are still shown.
TEST(PreviewProgram, ShowsEachReportAndFailsOnAMissingOne) {
  tempdir dir;
  writeFile(dir / "a.ans", "|12red\r\n");
  writeFile(dir / "b.ans", "\xDB|16");
  const runresult ok = preview(dir.path, {"--cp437", "a.ans", "b.ans"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.output, "\x1b[0;1;31;40mred\r\n\x1b[0m\xDB\x1b[0;37;40m\x1b[0m");
  EXPECT_EQ(ok.errors, "");

  const runresult bad = preview(dir.path, {"--utf8", "missing.ans", "b.ans"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.output, "\xE2\x96\x88\x1b[0;37;40m\x1b[0m");
  EXPECT_EQ(
      bad.errors,
      "tavro-preview: missing.ans: cannot open: No such file or directory\n");

  const runresult usage = preview(dir.path, {"--colour", "a.ans"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.output, "");
  EXPECT_NE(usage.errors.find("tavro-preview --version"), std::string::npos)
      << usage.errors;
}

// --version prints tavro's title with the program's own name, wherever it
// stands on the command line, and shows no report.
TEST(PreviewProgram, VersionIsTavrosTitleWithItsName) {
  tempdir dir;
  writeFile(dir / "a.ans", "|12red\r\n");
  const std::string title = "tavro-preview" + kTitle.substr(kTitle.find(' '));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"a.ans", "--version"},
        {"--cp437", "--version", "missing.ans"}}) {
    const runresult r = preview(dir.path, args);
    EXPECT_EQ(r.status, 0) << args.size();
    EXPECT_EQ(r.output, title);
    EXPECT_EQ(r.errors, "");
  }
}

// The build of tavro-preview the tests were pointed at (TAVRO_TEST_PREVIEW,
// run by the test runner), or an empty list.
std::vector<std::string> otherPreview() {
  const std::string program = TAVRO_OTHER_PREVIEW;
  if (program.empty()) return {};
  std::vector<std::string> words = {TAVRO_RUNNER TAVRO_OTHER_PREVIEW};
  return words;
}

// |text| with each "\r\n" as "\n": standard error of a Windows program.
std::string withoutCr(const std::string& text) {
  std::string lf;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' || i + 1 >= text.size() || text[i + 1] != '\n') {
      lf += text[i];
    }
  }
  return lf;
}

// Where |got| first differs from |want|, with the bytes there, or "" when
// they are the same: a whole preview in a failure says less.
std::string firstDifference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const size_t from = at < 16 ? 0 : at - 16;
  return "at byte " + std::to_string(at) + " of " +
         std::to_string(want.size()) + ": " +
         ::testing::PrintToString(got.substr(from, 32)) + " where " +
         ::testing::PrintToString(want.substr(from, 32));
}

// Standard output that refuses every write (the device /dev/full) fails
// the preview in each form, its reason told; the build here and another
// build alike, since a Windows program writes to a device unbuffered, so
// that the write fails and the flush after it has nothing left to fail.
TEST(PreviewProgram, RefusedOutputFailsTheRun) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  tempdir dir;
  writeFile(dir / "a.ans", "|12red\r\n");
  const std::string told = "tavro-preview: standard output: cannot write: " +
                           std::string(std::strerror(ENOSPC)) + "\n";
  std::vector<std::vector<std::string>> builds = {
      {TAVRO_TOOL_RUNNER TAVRO_PREVIEW_BINARY}};
  if (!otherPreview().empty()) builds.push_back(otherPreview());
  for (const std::vector<std::string>& build : builds) {
    SCOPED_TRACE(build.back());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"a.ans"}, {"--cp437", "a.ans"},
          {"--html", "a.ans"}, {"--version"}}) {
      SCOPED_TRACE(args[0]);
      std::vector<std::string> words = build;
      words.insert(words.end(), args.begin(), args.end());
      const runresult r =
          runCommand(dir.path, words, {.stdoutFile = "/dev/full"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(withoutCr(r.errors), args[0] == "--version" ? "" : told);
    }
  }
}

// Reports whose bytes a host could change on their way out: line breaks of
// every kind, code page 437 bytes, a Ctrl-Z with a SAUCE record after it,
// a NUL byte, and the kit's six templates (CR LF text, bars, colour
// codes). No name is one that Windows keeps for a device (NUL, CON).
struct hostinput {
  const char* name;
  const char* bytes;
  size_t size;
};
constexpr char kCrLf[] = "|12red\r\n|03\xDB\xB0\xB1\xB2 done\r\n";
constexpr char kLf[] = "one\ntwo\n|09\n";
constexpr char kCr[] = "\r\r\n\n\r|15\r";
constexpr char kSauce[] = "|09ok\r\n\x1A" "SAUCE00 \x1A\r\n";
constexpr char kZero[] = "a\0b\r\n\xFF";
const hostinput kHostInputs[] = {
    {.name = "crlf.ans", .bytes = kCrLf, .size = sizeof kCrLf - 1},
    {.name = "lf.ans", .bytes = kLf, .size = sizeof kLf - 1},
    {.name = "cr.ans", .bytes = kCr, .size = sizeof kCr - 1},
    {.name = "sauce.ans", .bytes = kSauce, .size = sizeof kSauce - 1},
    {.name = "zero.ans", .bytes = kZero, .size = sizeof kZero - 1},
    {.name = "empty.ans", .bytes = "", .size = 0},
};

// Another build of tavro-preview writes, in each mode and into a pipe as
// into a file, exactly the bytes of the one built here: no host may turn a
// report's LF into CR LF, nor its CR LF into CR CR LF. A report that
// cannot be read fails both alike, their neighbours shown.
TEST(PreviewProgram, AnotherBuildWritesTheSameBytes) {
  const std::vector<std::string> other = otherPreview();
  if (other.empty()) {
    GTEST_SKIP() << "no other build of tavro-preview (TAVRO_TEST_PREVIEW)";
  }
  tempdir dir;
  std::vector<std::string> reports;
  for (const hostinput& in : kHostInputs) {
    writeFile(dir / in.name, std::string(in.bytes, in.size));
    reports.push_back(in.name);
  }
  for (int s = 0; s < kStats; ++s) {
    fs::copy_file(examplesDir() / "templates" / kitTemplate(s),
                  dir / kitTemplate(s));
    reports.push_back(kitTemplate(s));
  }
  reports.insert(reports.begin() + 2, "missing.ans");
  for (const char* mode : {"--cp437", "--utf8", ""}) {
    SCOPED_TRACE(std::string("mode ") + (*mode ? mode : "by default"));
    std::vector<std::string> args;
    if (*mode) args.push_back(mode);
    args.insert(args.end(), reports.begin(), reports.end());
    const runresult here = preview(dir.path, args);
    std::vector<std::string> words = other;
    words.insert(words.end(), args.begin(), args.end());
    const runresult there = runCommand(dir.path, words);
    EXPECT_EQ(here.status, 1);
    EXPECT_EQ(there.status, here.status);
    ASSERT_GT(here.output.size(), 2000u);
    EXPECT_EQ(firstDifference(there.output, here.output), "");
    EXPECT_EQ(withoutCr(there.errors), here.errors);
    // Into a file, as a sysop keeps a preview by the shell's redirection.
    // Its messages are compared too: a write refused (a full disk) fails
    // with the status a missing report gives, and only they tell the two
    // apart.
    const runresult file =
        runCommand(dir.path, words, {.stdoutFile = "preview.out"});
    EXPECT_EQ(file.status, here.status);
    EXPECT_EQ(withoutCr(file.errors), here.errors);
    EXPECT_EQ(firstDifference(readFile(dir / "preview.out"), here.output), "");
  }
}

// The kit's nightly page, as nightly.cmd makes it on Windows from
// bulletins\calls.ans and the rest: another build writes the very bytes of
// the one built here, given bulletins/calls.ans, onto standard output and
// through --output. The face of Debian's fonts-pc goes in when it is there.
// The title and one report's name are not ASCII: a Windows build gets its
// arguments in the ANSI code page (wine's 1252 in a UTF-8 locale), and the
// page must still show them as UTF-8, a star from beyond that code page too.
TEST(PreviewProgram, AnotherBuildWritesTheSamePage) {
  const std::vector<std::string> other = otherPreview();
  if (other.empty()) {
    GTEST_SKIP() << "no other build of tavro-preview (TAVRO_TEST_PREVIEW)";
  }
  tempdir dir;
  const fs::path ex = dir.path / "examples";
  fs::copy(examplesDir(), ex, fs::copy_options::recursive);
  for (const auto& entry : fs::directory_iterator(ex / "bulletins")) {
    fs::remove_all(entry.path());
  }
  ASSERT_EQ(runBinary(ex, {kKitConfig}).status, 0);
  const std::string greetings = "Gr\xC3\xBC\xC3\x9F" "e.ans";  // Grüße.ans
  fs::copy_file(ex / "bulletins" / kitReport(0), ex / "bulletins" / greetings);
  std::vector<std::string> here = {
      "--html", "--title", "Top ten \xE2\x98\x85 Caf\xC3\xA9"};  // ★ Café
  const fs::path face = "/usr/share/fonts/pc/Px_IBM_VGA8.ttf";
  if (fs::exists(face)) {
    fs::copy_file(face, ex / "face.ttf");
    here.insert(here.end(), {"--face", "face.ttf"});
  }
  std::vector<std::string> there = here;
  here.push_back("--");
  there.push_back("--");
  for (int s = 0; s < kStats; ++s) {
    here.push_back("bulletins/" + kitReport(s));
    there.push_back("bulletins\\" + kitReport(s));
  }
  here.push_back(std::string("bulletins/").append(greetings));
  there.push_back(std::string("bulletins\\").append(greetings));
  const runresult mine = preview(ex, here);
  ASSERT_EQ(mine.status, 0) << mine.errors;
  ASSERT_NE(mine.output.find("<title>Top ten \xE2\x98\x85 Caf\xC3\xA9</title>"),
            std::string::npos);
  ASSERT_NE(mine.output.find(greetings), std::string::npos);
  // Wine takes the arguments' bytes as its locale's characters: UTF-8.
  std::vector<std::string> words = {"env", "LC_ALL=C.UTF-8"};
  words.insert(words.end(), other.begin(), other.end());
  words.insert(words.end(), there.begin(), there.end());
  const runresult theirs = runCommand(ex, words);
  EXPECT_EQ(theirs.status, 0);
  EXPECT_EQ(withoutCr(theirs.errors), "");
  EXPECT_EQ(firstDifference(theirs.output, mine.output), "");
  words.insert(words.begin() + static_cast<std::ptrdiff_t>(other.size() + 2),
               {"--output", "bulletins\\bulletins.html"});
  const runresult page = runCommand(ex, words);
  EXPECT_EQ(page.status, 0);
  EXPECT_EQ(withoutCr(page.errors), "");
  EXPECT_EQ(firstDifference(readFile(ex / "bulletins" / "bulletins.html"),
                            mine.output),
            "");
}

}  // namespace

}  // namespace tavro
