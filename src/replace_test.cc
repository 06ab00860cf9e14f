// Tests of report replacement against hostile links: links planted on the
// way to a report, directories swapped for links between two steps, and the
// links a sysop sets up, which keep working. The races are made
// deterministic by the test build's step hook: the swap happens exactly
// between the two steps named. The other places a report may find, who may
// read it, its temporary files and its batch are in replace_*_test.cc.
#include "replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "host_posix.h"
#include "test_util.h"

namespace tavro {

namespace fs = std::filesystem;

namespace {

// A parent of the report directory belongs to the BBS user, who replaces
// the report directory by a link to a root-only directory: nothing is
// written there, and nothing there is removed.
TEST(HostileLinks, ADirectoryOnTheWayReplacedByALinkIsRefused) {
  if (!isRoot()) GTEST_SKIP() << "playing other users needs root";
  for (const player& p : kPlayers) {
    board b;
    const fs::path parent = b.dir / "bbs";
    fs::create_directory(parent);
    own(parent, p.attacker);
    fs::create_directory_symlink(b.etc, parent / "bulletins");
    own(parent / "bulletins", p.attacker);
    writeFile(b.etc / "posts.ans.tavro-0000beef.tmp", "old");
    fs::last_write_time(
        b.etc / "posts.ans.tavro-0000beef.tmp",
        fs::file_time_type::clock::now() - std::chrono::hours(5));
    for (const char* name : {"calls.ans", "posts.ans", "new.ans"}) {
      reportstatus st;
      EXPECT_EQ(inChild(p.who,
                        [&] {
                          return replaceWith(
                              b.tpl, (parent / "bulletins" / name).string(), {},
                              &st);
                        }),
                kUntrusted)
          << p.what << " " << name;
    }
    EXPECT_EQ(b.etcFile("calls.ans"), "root's own\n") << p.what;
    EXPECT_EQ(b.etcFile("posts.ans.tavro-0000beef.tmp"), "old") << p.what;
    EXPECT_EQ(dirNames(b.etc).size(), 3u) << p.what;
  }
}

// A report whose name the BBS user may have chosen goes only into a
// directory of that user's: root's own directory, which that user renamed
// into the report's way in a directory of its own, gets nothing, and the
// file of the report's name there stays root's; the BBS user's own
// bulletin directory gets its report.
TEST(HostileLinks, AReportGoesOnlyWhereItsNamerCouldPutIt) {
  if (!isRoot()) GTEST_SKIP() << "playing other users needs root";
  for (const bool bbsOwnsIt : {false, true}) {
    board b;
    const fs::path home = b.dir / "home";
    fs::create_directory(home);
    own(home, kBbs);
    fs::create_directory(home / "bulletins");
    writeFile(home / "bulletins/calls.ans", "root's own\n");
    if (bbsOwnsIt) {
      own(home / "bulletins", kBbs);
      own(home / "bulletins/calls.ans", kBbs);
    }
    reportstatus st;
    const int fault = replaceWith(
        b.tpl, (home / "bulletins/calls.ans").string(), {}, &st);
    if (bbsOwnsIt) {
      EXPECT_EQ(fault, kOk);
      EXPECT_EQ(readFile(home / "bulletins/calls.ans"), kFresh);
    } else {
      EXPECT_EQ(fault, static_cast<int>(reportfault::kShut));
      EXPECT_TRUE(st.link.empty());
      EXPECT_EQ(st.mark.why, markwhy::kOwner);
      EXPECT_EQ(readFile(home / "bulletins/calls.ans"), "root's own\n");
      EXPECT_EQ(dirNames(home / "bulletins").size(), 1u);
    }
  }
}

// The message names the link that was refused, where it stands on the way.
TEST(HostileLinks, TheRefusedLinkIsNamed) {
  if (!isRoot()) GTEST_SKIP() << "owning links of others needs root";
  board b;
  fs::create_directory(b.dir / "bulletins");
  fs::create_directory_symlink(b.etc, b.dir / "bulletins/d");
  own(b.dir / "bulletins/d", kBbs);
  fs::create_symlink("d/calls.ans", b.dir / "bulletins/calls.ans");
  reportstatus st;
  EXPECT_EQ(
      replaceWith(b.tpl, (b.dir / "bulletins/calls.ans").string(), {}, &st),
      kUntrusted);
  EXPECT_EQ(st.link, (b.dir / "bulletins/calls.ans").string() + " -> d");
  EXPECT_NE(st.linkWhy, linkfault::kSecondName);
  EXPECT_EQ(b.etcFile("calls.ans"), "root's own\n");
}

// A stranger who may write the report directory plants a link to a file
// in a directory of its own; right after tavro has looked (at each step in
// turn), it swaps that directory with a link to the root-only one. No link
// in a directory that others may write is followed, so the report goes
// nowhere, whatever the stranger swaps.
TEST(HostileLinks, ADirectorySwappedForALinkBetweenTwoStepsIsNotFollowed) {
  if (!isRoot()) GTEST_SKIP() << "playing other users needs root";
  for (const player& p : kPlayers) {
    for (const char* at : {"walked", "inspected", "created", "renaming"}) {
      // The link may lead to a file, or to a block device (the disk).
      for (const bool disk : {false, true}) {
        board b;
        if (disk) {
          fs::remove(b.etc / "passwd");
          ASSERT_EQ(mknod((b.etc / "passwd").c_str(), S_IFBLK | 0600,
                          makedev(231, 78)),
                    0);
        }
        // A shared directory that the stranger may write too.
        const fs::path bul = b.dir / "bulletins";
        fs::create_directory(bul);
        own(bul, p.attacker);
        chmod(bul.c_str(), 0777);
        fs::create_directory(bul / "d");
        writeFile(bul / "d/passwd", "x\n");
        own(bul / "d", p.attacker);
        chmod((bul / "d").c_str(), 0777);
        own(bul / "d/passwd", p.attacker);
        chmod((bul / "d/passwd").c_str(), 0666);
        fs::create_directory_symlink(b.etc, bul / "dx");
        own(bul / "dx", p.attacker);
        fs::create_symlink("d/passwd", bul / "calls.ans");
        own(bul / "calls.ans", p.attacker);
        const int fault = inChild(p.who, [&] {
          reportstatus st;
          const int f = replaceWith(b.tpl, (bul / "calls.ans").string(),
                                    [&](const std::string& step) {
                                      if (step == at)
                                        exchange(bul / "d", bul / "dx");
                                    },
                                    &st);
          return f == kUntrusted && st.linkWhy == linkfault::kChosen ? 0 : 1;
        });
        EXPECT_EQ(fault, 0) << p.what << " at " << at;
        if (disk) {
          EXPECT_EQ(fs::status(b.etc / "passwd").type(), fs::file_type::block);
        } else {
          EXPECT_EQ(b.etcFile("passwd"), "root:x:0:0\n")
              << p.what << " at " << at;
        }
        EXPECT_EQ(dirNames(b.etc).size(), 2u) << p.what << " at " << at;
        EXPECT_EQ(readFile(bul / "d/passwd"), "x\n") << p.what << " at " << at;
      }
    }
  }
}

// A link in a directory that the BBS user owns, through a directory the
// BBS user may replace. Root's own link there is not followed when root
// runs tavro: the BBS user may have put it there. The BBS user's link is
// followed as far as the BBS user could go: swapped for a link to a
// root-only directory before the run, the way is refused; swapped during
// it, the checked directory is written.
TEST(HostileLinks, ALinkThroughAnotherUsersDirectory) {
  if (!isRoot()) GTEST_SKIP() << "playing other users needs root";
  for (const bool bbsLink : {false, true}) {
    for (const char* when : {"before", "walked", "renaming"}) {
      board b;
      const fs::path bul = b.dir / "bulletins";
      fs::create_directory(bul);
      own(bul, kBbs);
      fs::create_directory(bul / "data");
      writeFile(bul / "data/calls.ans", "old\n");
      own(bul / "data", kBbs);
      own(bul / "data/calls.ans", kBbs);
      fs::create_directory_symlink(b.etc, bul / "elsewhere");
      own(bul / "elsewhere", kBbs);
      fs::create_symlink("data/calls.ans", bul / "calls.ans");  // root's
      if (bbsLink) own(bul / "calls.ans", kBbs);
      if (std::string(when) == "before")
        exchange(bul / "data", bul / "elsewhere");
      reportstatus st;
      const int fault = replaceWith(b.tpl, (bul / "calls.ans").string(),
                                    [&](const std::string& step) {
                                      if (step == when)
                                        exchange(bul / "data",
                                                 bul / "elsewhere");
                                    },
                                    &st);
      EXPECT_EQ(b.etcFile("calls.ans"), "root's own\n") << when;
      if (!bbsLink) {
        EXPECT_EQ(fault, kUntrusted) << when;
        EXPECT_EQ(st.linkWhy, linkfault::kChosen) << when;
        EXPECT_EQ(st.mark.why, markwhy::kOwner) << when;
        EXPECT_EQ(st.mark.owner, kBbs) << when;
      } else if (std::string(when) == "before") {
        EXPECT_EQ(fault, kUntrusted);
        EXPECT_EQ(st.linkWhy, linkfault::kOwner);
      } else {
        EXPECT_EQ(fault, kOk) << when;
        EXPECT_EQ(readFile(bul / "elsewhere/calls.ans"), kFresh) << when;
      }
    }
  }
}

// Links that a sysop sets up keep working: a report directory that is a
// link, a report that is a link to a file elsewhere, chains of up to 40
// links, each owned by root, by tavro's user or by the owner of what it
// leads to; a search-only directory on the way; ".." taken as the
// directory's own parent.
TEST(TrustedLinks, ASysopsLinksAreFollowed) {
  tempdir d;
  writeFile(d / "t.tpl", "|N01");
  fs::create_directories(d.path / "real/sub");
  fs::create_directory_symlink("real", d.path / "bulletins");
  EXPECT_EQ(replaceWith(d / "t.tpl", d / "bulletins/calls.ans"), kOk);
  EXPECT_EQ(readFile(d / "real/calls.ans"), kFresh);
  // "..": from real/sub through the link, the parent is real.
  fs::create_directory_symlink("real/sub", d.path / "deep");
  EXPECT_EQ(replaceWith(d / "t.tpl", d / "deep/../up.ans"), kOk);
  EXPECT_EQ(readFile(d / "real/up.ans"), kFresh);
  // A chain of links, each to the next; the last to the report.
  for (int length : {1, 9, 40, 41}) {
    const std::string last =
        "chain" + std::to_string(length) + "-" + std::to_string(length);
    fs::create_symlink("real/chained" + std::to_string(length) + ".ans",
                       d.path / last);
    for (int i = length - 1; i >= 1; --i) {
      fs::create_symlink(
          "chain" + std::to_string(length) + "-" + std::to_string(i + 1),
          d.path /
              ("chain" + std::to_string(length) + "-" + std::to_string(i)));
    }
    const std::string first = d / ("chain" + std::to_string(length) + "-1");
    EXPECT_EQ(replaceWith(d / "t.tpl", first),
              length <= 40 ? kOk : static_cast<int>(reportfault::kLinkLoop))
        << length;
    EXPECT_EQ(readFile(d / ("real/chained" + std::to_string(length) + ".ans")),
              length <= 40 ? kFresh : "<missing>")
        << length;
  }
}

// A host without O_PATH walks only through directories it may read: there
// the search-only directory stops the BBS user's walk, and nothing is
// written.
TEST(TrustedLinks, SearchOnlyDirectoriesAndRootsLinksServeTheBbsUser) {
  if (!isRoot()) GTEST_SKIP() << "playing other users needs root";
  board b;
  const fs::path locked = b.dir / "locked";
  fs::create_directory(locked);
  fs::create_directory(locked / "bulletins");
  own(locked / "bulletins", kBbs);
  chmod(locked.c_str(), 0711);  // root's, search only
  fs::create_symlink("locked/bulletins", b.dir / "short");  // root's link
  const int got = inChild({kBbs, kBbs, {}}, [&] {
    reportstatus st;
    const int fault =
        replaceWith(b.tpl, (b.dir / "short/r.ans").string(), {}, &st);
    return fault == kOk || st.err == EACCES ? fault : 200;
  });
  if (kHostHasOPath) {
    EXPECT_EQ(got, kOk);
    EXPECT_EQ(readFile(locked / "bulletins/r.ans"), kFresh);
  } else {
    EXPECT_EQ(got, static_cast<int>(reportfault::kWrite));
    EXPECT_EQ(dirNames(locked / "bulletins").size(), 0u);
  }
}

// A symbolic link with a second name (a hard link made of root's link, say)
// is never trusted: its owner says nothing of who put it there.
TEST(HostileLinks, AHardLinkedSymbolicLinkIsRefused) {
  if (!isRoot()) GTEST_SKIP() << "owning links of others needs root";
  board b;
  fs::create_symlink(b.etc / "calls.ans", b.dir / "rootslink");
  fs::create_directory(b.dir / "bulletins");
  ASSERT_EQ(link((b.dir / "rootslink").c_str(),
                 (b.dir / "bulletins/calls.ans").c_str()),
            0);
  reportstatus st;
  EXPECT_EQ(
      replaceWith(b.tpl, (b.dir / "bulletins/calls.ans").string(), {}, &st),
      kUntrusted);
  EXPECT_EQ(st.linkWhy, linkfault::kSecondName);
  EXPECT_EQ(b.etcFile("calls.ans"), "root's own\n");
}

}  // namespace

}  // namespace tavro
