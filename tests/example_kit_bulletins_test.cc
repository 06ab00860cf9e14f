// A run of the built tavro on the example kit in examples/: its six
// bulletins are the template language's rendering of the listing's top ten,
// and their previews fit a caller's terminal.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "kit.h"
#include "preview.h"
#include "runner.h"
#include "test_bytes.h"
#include "test_util.h"
#include "userrec.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

const fs::path kExamples = examplesDir();

size_t countOf(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string_view::npos;
       p = text.find(what, p + what.size())) {
    ++n;
  }
  return n;
}

TEST(ExampleKit, RendersSixBulletins) {
  tempdir dir;
  const fs::path ex = dir.path / "examples";
  fs::copy(kExamples, ex, fs::copy_options::recursive);
  // Reports left by an earlier run in the source tree must not count.
  for (const auto& entry : fs::directory_iterator(ex / "bulletins")) {
    if (entry.path().filename() != ".gitignore") fs::remove_all(entry.path());
  }

  const runresult r = runBinary(ex, {kKitConfig});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kTitle + processingLine(kKitConfig));

  cfgfile cfg{};
  ASSERT_EQ(load_cfg(&cfg, (ex / kKitConfig).string().c_str()), 1);
  EXPECT_EQ(cfg.topN, kKitRanks);
  EXPECT_STREQ(cfg.userFile, "users.dat");
  // Each template is titled for its statistic, and the README shows
  // bulletins/calls.ans.
  for (int s = 0; s < kStats; ++s) {
    EXPECT_EQ(cfg.templateFile[s], kitTemplate(s));
    EXPECT_EQ(cfg.reportFile[s], kitReport(s));
  }

  const std::vector<recordfields> users = readListingFile(ex / "users.txt");
  const std::array<std::string_view, 3> markers = {"|09", "|15", "\x1b"};
  std::array<size_t, 3> inTemplates = {0, 0, 0};
  for (int s = 0; s < 6; ++s) {
    const std::string tplPath = (ex / templatePath(cfg, s)).string();
    const std::string repPath = (ex / reportPath(cfg, s)).string();
    const std::string tpl = readFile(tplPath);
    const std::string rep = readFile(repPath);
    ASSERT_NE(tpl, "<missing>") << tplPath;
    ASSERT_NE(rep, "<missing>") << repPath;
    EXPECT_FALSE(rep.empty()) << repPath;
    // A bulletin's lines end in CR LF, in the template and in the report.
    EXPECT_EQ(countOf(tpl, "\n"), countOf(tpl, "\r\n")) << tplPath;
    EXPECT_EQ(countOf(rep, "\r\n"), countOf(tpl, "\r\n")) << repPath;
    for (size_t m = 0; m < markers.size(); ++m) {
      inTemplates[m] += countOf(tpl, markers[m]);
      EXPECT_GE(countOf(rep, markers[m]), countOf(tpl, markers[m]))
          << repPath << " lost some of " << testing::PrintToString(
                 std::string(markers[m]));
    }

    std::vector<int32_t> values;
    std::vector<std::string> names;
    int64_t total = 0;
    for (const auto& f : users) total += kValueOf[s](f);
    for (const auto& f : rankedBy(users, s)) {
      if (values.size() == size_t(cfg.topN)) break;
      values.push_back(kValueOf[s](f));
      names.push_back(f.name);
    }
    EXPECT_EQ(rep, expectedReport(tpl, values, names, total, cfg)) << repPath;
    // The installed package's test holds the installed tavro to the same
    // bytes: its copy must not fall behind the kit.
    const fs::path packaged = kExamples.parent_path() / "debian" / "tests" /
                              "expected" / fs::path(repPath).filename();
    EXPECT_EQ(readFile(packaged.string()), rep)
        << packaged << " is not the bulletin the kit gives: write it again";
  }
  for (size_t m = 0; m < markers.size(); ++m) {
    EXPECT_GT(inTemplates[m], 0u)
        << "no template uses " << testing::PrintToString(
               std::string(markers[m]));
  }
}

// The example kit's bulletins, previewed, fit the 80 columns of a caller's
// terminal.
TEST(ExampleKit, PreviewsFitEightyColumns) {
  tempdir dir;
  const fs::path ex = dir.path / "examples";
  fs::copy(fs::path(TAVRO_SOURCE_DIR) / "examples", ex,
           fs::copy_options::recursive);
  for (const auto& entry : fs::directory_iterator(ex / "bulletins")) {
    fs::remove_all(entry.path());
  }
  ASSERT_EQ(runBinary(ex, {kKitConfig}).status, 0);
  for (int s = 0; s < kStats; ++s) {
    const std::string path = (ex / "bulletins" / kitReport(s)).string();
    const std::string report = readFile(path);
    ASSERT_NE(report, "<missing>") << path;
    const std::string preview = previewText(report, charset::cp437);
    EXPECT_LE(widestLine(preview), 80u) << path;
    EXPECT_GT(widestLine(preview), 60u) << path;  // the bars are there
  }
}

}  // namespace

}  // namespace tavro
