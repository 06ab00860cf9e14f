// The built tavro-preview's page (--html): its command line, the reports
// and the face read as tavro reads its inputs and within their bounds, and
// the page put in place with --output as tavro puts a report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "page.h"
#include "runner.h"
#include "test_util.h"

namespace tavro {

namespace {

namespace fs = std::filesystem;

// The bound on a report and on a face, as the manual gives it.
constexpr size_t kMiB = size_t{1} << 20;

// The head of a TrueType face: its table directory's version 1.0.
const std::string kFaceHead("\0\1\0\0\0\0\0\0\0\0\0\0", 12);

// The face of Debian's fonts-pc that the kit's nightly page embeds.
constexpr const char* kSystemFace = "/usr/share/fonts/pc/Px_IBM_VGA8.ttf";

constexpr const char* kOldPage = "<p>last night's page</p>\n";

// Two reports, one in a directory, and a face, in the test's directory;
// the pages tavro-preview makes of them.
class PreviewPageTest : public ProgramTest {
 public:
  void SetUp() override {
    put("a.ans", "|12red\r\n\xDB\xB0\r\n");
    put("sub/b.ans", "|09blue\r\n\x1A" "SAUCE00");
    face = fs::exists(kSystemFace) ? readFile(kSystemFace)
                                   : kFaceHead + std::string(64, 'f');
    put("face.ttf", face);
  }

  runresult preview(const std::vector<std::string>& args,
                    const runoptions& options = {}) {
    std::vector<std::string> words = {TAVRO_TOOL_RUNNER TAVRO_PREVIEW_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    return runCommand(dir.path, words, options);
  }

  // The page of a.ans and sub/b.ans with |title| and the face, as page.h
  // makes it.
  std::string expectedPage(const std::string& title) const {
    const std::string a = readFile(at("a.ans"));
    const std::string b = readFile(at("sub/b.ans"));
    const pagereport reports[] = {{.name = "a.ans", .bytes = a},
                                  {.name = "b.ans", .bytes = b}};
    return previewPage(reports, {.title = title, .face = face});
  }

  std::string face;  // the bytes of face.ttf
};

// The page goes to standard output, or with --output into a file, the same
// bytes either way: those page.h makes of the reports under their file
// names, the title and the face given.
TEST_F(PreviewPageTest, WrittenToAFileAsToStandardOutput) {
  const std::vector<std::string> args = {"--html",    "--title", "Top ten",
                                         "--face",    "face.ttf", "a.ans",
                                         "sub/b.ans"};
  const runresult out = preview(args);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.errors, "");
  EXPECT_EQ(out.output, expectedPage("Top ten"));

  std::vector<std::string> toFile = {"--output", "page.html"};
  toFile.insert(toFile.begin(), args.begin(), args.end());
  const runresult file = preview(toFile);
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(file.output, "");
  EXPECT_EQ(file.errors, "");
  EXPECT_EQ(readFile(at("page.html")), out.output);
  // Nothing is left beside it.
  EXPECT_EQ(listing("."), (std::set<std::string>{"a.ans", "face.ttf",
                                                 "page.html", "sub"}));
}

// "--" ends the options: a report named -x is a report.
TEST_F(PreviewPageTest, DoubleDashEndsTheOptions) {
  put("-x", "|10green\r\n");
  const runresult r = preview({"--html", "--output", "page.html", "--", "-x"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
  const std::string x = readFile(at("-x"));
  const pagereport reports[] = {{.name = "-x", .bytes = x}};
  EXPECT_EQ(readFile(at("page.html")),
            previewPage(reports, {.title = "", .face = ""}));
  const runresult option = preview({"--html", "-x"});
  EXPECT_EQ(option.status, 2);
  EXPECT_EQ(linesOf(option.errors)[0], "tavro-preview: -x: no such option");
}

// A page that replaces last night's keeps its permission bits, and as root
// its owner and group too.
TEST_F(PreviewPageTest, NewPageKeepsTheOldOnesOwnerAndBits) {
  put("page.html", kOldPage);
  ASSERT_EQ(chmod(at("page.html").c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(at("page.html").c_str(), 1234, 2345), 0);
  }
  const runresult r = preview({"--html", "--output", "page.html", "a.ans"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
  struct stat st;
  ASSERT_EQ(stat(at("page.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 2345u);
  }
  EXPECT_NE(readFile(at("page.html")), kOldPage);
}

// Run as root, the page is not put through a directory link that a BBS
// user planted on its way: the directory it leads to stays as it was.
TEST_F(PreviewPageTest, PlantedLinkOnTheWayIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own links of others";
  makeDir("root-only");
  put("root-only/page.html", kOldPage);
  fs::create_symlink(at("root-only"), at("www"));
  ASSERT_EQ(lchown(at("www").c_str(), 1234, 1234), 0);
  const runresult r = preview({"--html", "--output", "www/page.html", "a.ans"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.errors,
            "tavro-preview: www/page.html: not written: the symbolic link www "
            "is owned by neither root, tavro's user nor the owner of what it "
            "leads to\n");
  EXPECT_EQ(readFile(at("root-only/page.html")), kOldPage);
  EXPECT_EQ(dirNames(at("root-only")), std::set<std::string>{"page.html"});
}

// A page is written whole or not at all: when a report or the face is not
// read, or is the page itself however its path is spelled, the old page
// stays as it was.
struct keptcase {
  const char* name;
  void (*setUp)(PreviewPageTest& t);  // null: nothing beyond the old page
  std::vector<std::string> args;      // after --html --output page.html
  const char* errors;
  bool notRead = false;  // the page's line "not every file ..." follows
};

void putLargeReport(PreviewPageTest& t) {
  t.put("large.ans", std::string(kMiB + 1, 'x'));
}
void putLargeFace(PreviewPageTest& t) {
  t.put("large.ttf", kFaceHead + std::string(kMiB + 1 - kFaceHead.size(), 'f'));
}
void putFaceAsPage(PreviewPageTest& t) { t.put("page.html", t.face); }

const keptcase kKeptCases[] = {
    {.name = "a report missing",
     .setUp = nullptr,
     .args = {"a.ans", "missing.ans"},
     .errors = "tavro-preview: missing.ans: cannot open: No such file or "
               "directory\n",
     .notRead = true},
    {.name = "a report one byte past the bound",
     .setUp = putLargeReport,
     .args = {"large.ans", "a.ans"},
     .errors = "tavro-preview: large.ans: not read: it has more than 1048576 "
               "bytes, the most tavro-preview reads of a report\n",
     .notRead = true},
    {.name = "a report that is a directory",
     .setUp = nullptr,
     .args = {"a.ans", "sub"},
     .errors = "tavro-preview: sub: not a regular file\n",
     .notRead = true},
    {.name = "a face one byte past the bound",
     .setUp = putLargeFace,
     .args = {"--face", "large.ttf", "a.ans"},
     .errors = "tavro-preview: large.ttf: not read: it has more than 1048576 "
               "bytes, the most tavro-preview reads of a face\n",
     .notRead = true},
    {.name = "a face that is none",
     .setUp = nullptr,
     .args = {"--face", "a.ans", "sub/b.ans"},
     .errors = "tavro-preview: a.ans: not used: it is no TrueType face\n",
     .notRead = true},
    {.name = "the page is a report",
     .setUp = nullptr,
     .args = {"a.ans", "page.html"},
     .errors = "tavro-preview: page.html: not written: it is a report the "
               "page shows, page.html\n"},
    {.name = "the page is a report spelled otherwise",
     .setUp = nullptr,
     .args = {"./sub/../page.html"},
     .errors = "tavro-preview: page.html: not written: it is a report the "
               "page shows, ./sub/../page.html\n"},
    {.name = "the page is the face",
     .setUp = putFaceAsPage,
     .args = {"--face", "page.html", "a.ans"},
     .errors = "tavro-preview: page.html: not written: it is the page's face, "
               "page.html\n"},
};

TEST_F(PreviewPageTest, OldPageKeptWhenNotMadeWhole) {
  for (const keptcase& c : kKeptCases) {
    SCOPED_TRACE(c.name);
    put("page.html", kOldPage);
    if (c.setUp != nullptr) c.setUp(*this);
    std::vector<std::string> args = {"--html", "--output", "page.html"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::map<std::string, std::string> before = snapshot();
    const runresult r = preview(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, std::string(c.errors) +
                            (c.notRead ? "tavro-preview: page.html: not "
                                         "written: not every file it is made "
                                         "from was read; the previous page is "
                                         "kept\n"
                                       : ""));
    EXPECT_EQ(snapshot(), before);
  }
  // Without --output, nothing is written at all.
  const runresult out = preview({"--html", "a.ans", "missing.ans"});
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.output, "");
}

// A report or face of exactly the bound is read.
TEST_F(PreviewPageTest, InputsOfTheBoundAreRead) {
  put("bound.ans", std::string(kMiB, 'x'));
  put("bound.ttf", kFaceHead + std::string(kMiB - kFaceHead.size(), 'f'));
  const runresult r =
      preview({"--html", "--face", "bound.ttf", "--output", "p.html", "bound.ans"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
  const std::string report = readFile(at("bound.ans"));
  const pagereport reports[] = {{.name = "bound.ans", .bytes = report}};
  const std::string boundFace = readFile(at("bound.ttf"));
  EXPECT_EQ(readFile(at("p.html")),
            previewPage(reports, {.title = "", .face = boundFace}));
}

// A wrong command line: one line saying what is wrong, the usage, status 2,
// and nothing written.
TEST_F(PreviewPageTest, WrongCommandLines) {
  const struct {
    std::vector<std::string> args;
    const char* first;  // the first line of standard error
  } cases[] = {
      {.args = {"--title", "T", "a.ans"},
       .first = "tavro-preview: --title: only with --html"},
      {.args = {"a.ans", "--output", "page.html"},
       .first = "tavro-preview: --output: only with --html"},
      {.args = {"--html", "--face", "face.ttf", "--face", "face.ttf", "a.ans"},
       .first = "tavro-preview: --face: given twice"},
      {.args = {"--html", "a.ans", "--output"},
       .first = "tavro-preview: --output: its value is missing"},
      {.args = {"--html", "--utf8", "a.ans"},
       .first = "tavro-preview: --utf8: not with --html: a page is UTF-8"},
      {.args = {"--html", "--output", "page.html"},
       .first = "usage: tavro-preview [--utf8 | --cp437] REPORT..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const std::map<std::string, std::string> before = snapshot();
    const runresult r = preview(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "");
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(linesOf(r.errors)[0], c.first);
    EXPECT_NE(r.errors.find("\n       tavro-preview --html [--title TEXT] "
                            "[--face FILE] [--output PAGE] [--] REPORT...\n"),
              std::string::npos);
    EXPECT_EQ(snapshot(), before);
  }
}

}  // namespace

}  // namespace tavro
