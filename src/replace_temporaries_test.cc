// The temporary files of report replacement: removed when a signal ends
// the run, named so that the next report finds what a killed run left, and
// removed then; their names, which a sysop's own copies never match.
#include "replace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "test_util.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// Ended by a signal while its temporary file exists, a run removes it and
// dies of that signal; the old report stays. A signal that was ignored when
// the run began stays ignored.
TEST(Signals, EndingSignalsRemoveTheTemporaryFile) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    for (const char* at : {"created", "renaming"}) {
      tempdir d;
      writeFile(d / "t.tpl", "|N01");
      writeFile(d / "r.ans", "old");
      std::fflush(nullptr);
      const pid_t pid = fork();
      if (pid == 0) {
        removeTemporariesOnSignals();
        replaceWith(d / "t.tpl", d / "r.ans", [&](const std::string& step) {
          if (step == at) raise(sig);
        });
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
          << sig << " at " << at << ": status " << status;
      EXPECT_EQ(readFile(d / "r.ans"), "old") << sig << " at " << at;
      EXPECT_EQ(dirNames(d.path), (std::set<std::string>{"r.ans", "t.tpl"}))
          << sig << " at " << at;
    }
  }
  tempdir d;
  writeFile(d / "t.tpl", "|N01");
  EXPECT_EQ(inChild({},
                    [&] {
                      signal(SIGHUP, SIG_IGN);
                      removeTemporariesOnSignals();
                      return replaceWith(d / "t.tpl", d / "r.ans",
                                         [](const std::string& step) {
                                           if (step == "created") raise(SIGHUP);
                                         });
                    }),
            kOk);
  EXPECT_EQ(readFile(d / "r.ans"), kFresh);
}

// A run killed while it writes a report leaves its temporary file behind;
// once that is an hour old, the next report put in the same place removes
// it. Also for a report whose name leaves no room for the suffix, whose
// temporary name is cut to fit.
TEST(Leftovers, AKilledRunsTemporaryGoesWithTheNextReport) {
  for (const size_t length : {9u, 250u}) {
    tempdir d;
    writeFile(d / "t.tpl", "|N01");
    const std::string name(length, 'r');
    writeFile(d / name, "old");
    EXPECT_EQ(inChild({},
                      [&] {
                        return replaceWith(d / "t.tpl", d / name,
                                           [](const std::string& step) {
                                             if (step == "created") _exit(77);
                                           });
                      }),
              77)
        << length;
    std::set<std::string> left = dirNames(d.path);
    left.erase("t.tpl");
    left.erase(name);
    ASSERT_EQ(left.size(), 1u) << length;
    fs::last_write_time(d.path / *left.begin(),
                        fs::file_time_type::clock::now() - std::chrono::hours(2));
    EXPECT_EQ(replaceWith(d / "t.tpl", d / name), kOk) << length;
    EXPECT_EQ(readFile(d / name), kFresh) << length;
    EXPECT_EQ(dirNames(d.path), (std::set<std::string>{"t.tpl", name}))
        << length;
  }
}

// Every temporary file is named as a leftover of its report, whatever
// random part its name was given.
TEST(Leftovers, EveryTemporaryIsNamedAsALeftover) {
  tempdir d;
  writeFile(d / "t.tpl", "|N01");
  const std::string stem = tempStem("r.ans", 255);
  for (int i = 0; i < 1000; ++i) {
    std::set<std::string> names;
    ASSERT_EQ(replaceWith(d / "t.tpl", d / "r.ans",
                          [&](const std::string& step) {
                            if (step == "created") names = dirNames(d.path);
                          }),
              kOk);
    names.erase("t.tpl");
    names.erase("r.ans");
    ASSERT_EQ(names.size(), 1u);
    ASSERT_TRUE(isTempName(*names.begin(), stem)) << *names.begin();
  }
}

TEST(TempNames, StemAndPattern) {
  EXPECT_EQ(tempStem("calls.ans", 255), "calls.ans");
  EXPECT_EQ(tempStem(std::string(236, 'x'), 255), std::string(236, 'x'));
  EXPECT_EQ(tempStem(std::string(255, 'x'), 255), std::string(236, 'x'));
  EXPECT_EQ(tempStem("calls.ans", 20), "c");
  EXPECT_EQ(tempStem("calls.ans", 16), "");
  // A sysop's dated copy, and today's temporary names of earlier releases,
  // are never taken for tavro's own.
  const struct {
    const char* name;
    bool matches;
  } cases[] = {
      {.name = "calls.ans.tavro-0123abcd.tmp", .matches = true},
      {.name = "calls.ans.tavro-ffffffff.tmp", .matches = true},
      {.name = "calls.ans.tavro-0123ABCD.tmp", .matches = false},
      {.name = "calls.ans.tavro-0123abc.tmp", .matches = false},
      {.name = "calls.ans.tavro-0123abcde.tmp", .matches = false},
      {.name = "calls.ans.tavro-0123abcg.tmp", .matches = false},
      {.name = "calls.ans.tavro-0123abcd.tm", .matches = false},
      {.name = "calls.ans.tavro.0123abcd.tmp", .matches = false},
      {.name = "calls.ans.Tavro-0123abcd.tmp", .matches = false},
      {.name = "posts.ans.tavro-0123abcd.tmp", .matches = false},
      {.name = "xcalls.ans.tavro-0123abcd.tmp", .matches = false},
      {.name = "calls.ans.20240101.tmp", .matches = false},
      {.name = "calls.ans.1a2b3c4d.tmp", .matches = false},
      {.name = "calls.ans", .matches = false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isTempName(c.name, "calls.ans"), c.matches) << c.name;
  }
}

}  // namespace

}  // namespace tavro
