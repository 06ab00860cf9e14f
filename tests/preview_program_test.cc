// The built tavro-preview, run as a sysop runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner.h"
#include "test_util.h"

namespace tavro {

namespace {

// The built tavro-preview: each report's preview in turn, and status 1 for
// one that cannot be read, whose neighbours are still shown.
TEST(PreviewProgram, ShowsEachReportAndFailsOnAMissingOne) {
  tempdir dir;
  writeFile(dir / "a.ans", "|12red\r\n");
  writeFile(dir / "b.ans", "\xDB|16");
  auto preview = [&](std::vector<std::string> args) {
    std::vector<std::string> words = {TAVRO_TOOL_RUNNER TAVRO_PREVIEW_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    return runCommand(dir.path, words);
  };
  const runresult ok = preview({"--cp437", "a.ans", "b.ans"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.output, "\x1b[0;1;31;40mred\r\n\x1b[0m\xDB\x1b[0;37;40m\x1b[0m");
  EXPECT_EQ(ok.errors, "");

  const runresult bad = preview({"--utf8", "missing.ans", "b.ans"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.output, "\xE2\x96\x88\x1b[0;37;40m\x1b[0m");
  EXPECT_EQ(
      bad.errors,
      "tavro-preview: missing.ans: cannot read: No such file or directory\n");

  const runresult usage = preview({"--colour", "a.ans"});
  EXPECT_EQ(usage.status, 2);
}

}  // namespace

}  // namespace tavro
