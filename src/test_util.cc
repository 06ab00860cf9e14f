/*
 * Shared groundwork for the tests: scratch directories, whole-file access, listings, sample inputs
 * and caught output. A test usually creates a tempdir, fills it from cfgText and twoUsers through
 * writeFile, and runs code inside capture. It then compares the result using readFile, dirNames,
 * treeSnapshot or linesOf. The listings come back in sorted containers, so equal trees compare
 * equal whatever order the file system returns.
 */
#include "test_util.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/capability.h>
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <utility>

namespace tavro {

namespace fs = std::filesystem;

tempdir::tempdir() {
  std::random_device rd;
  for (;;) {
    path = fs::temp_directory_path() /
           ("tavro-test-" + std::to_string(rd()) + std::to_string(rd()));
    // False means the name is already taken, so another is drawn; other failures throw and end the
    // loop.
    if (fs::create_directory(path)) break;
  }
}

tempdir::~tempdir() {
  std::error_code ec;
  // Tests may leave directories without write permission behind.
  for (const auto& entry : fs::recursive_directory_iterator(path, ec)) {
    // Runs before the iterator steps into the entry, so a directory closed to its owner is opened
    // in time to be walked.
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add,
                    ec);
  }
  // Errors go to |ec| because a destructor must not throw.
  fs::remove_all(path, ec);
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  // An empty file inserts nothing and yields an empty string, which stays distinct from
  // "<missing>".
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> dirNames(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

std::map<std::string, std::string> treeSnapshot(const fs::path& dir) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    // Links are tested first, because the directory and regular-file checks follow them and would
    // report the target instead.
    if (e.is_symlink()) {
      all[rel] = "<link " + fs::read_symlink(e.path()).string() + ">";
    } else if (e.is_directory()) {
      all[rel] = "<dir>";
    } else if (e.is_regular_file()) {
      all[rel] = readFile(e.path().string());
    } else {
      all[rel] = "<special>";
    }
  }
  return all;
}

// The order is the file's format: three settings lines, then fifteen words, namely three paths,
// six templates and six reports.
std::string cfgText(const cfgitems& items) {
  std::string text = items.topN + "\n" + items.barLine + "\n" +
                     items.emptyLine + "\n" + items.userFile + "\n" +
                     items.templateDir + "\n" + items.reportDir + "\n";
  for (const auto& t : items.templates) text += t + "\n";
  for (const auto& r : items.reports) text += r + "\n";
  return text;
}

std::string twoUsers() {
  std::string db;
  for (const char* name : {"Ann", "Bob"}) {
    std::string rec(585, '\0');
    // The length byte is 3 for both names, and the name follows from offset 2 without a terminator
    // of its own.
    rec[1] = static_cast<char>(std::char_traits<char>::length(name));
    rec.replace(2, rec[1], name);
    // Every counter, little-endian: Ann leads each statistic.
    for (const int offset : {385, 391, 395, 403, 407, 411}) {
      // Only the lowest byte is set and the rest stay zero, so the value is 9 or 3 whether the
      // counter has two bytes or four.
      rec[static_cast<size_t>(offset)] = name[0] == 'A' ? 9 : 3;
    }
    db += rec;
  }
  return db;
}

captured capture(const tempdir& dir, const std::function<void()>& fn) {
  // Text buffered earlier goes to the real output, not into the caught file.
  std::fflush(nullptr);
  const int savedOut = dup(1);
  const int savedErr = dup(2);
  const int out =
      open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err =
      open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Redirecting the descriptors themselves also catches direct writes and the output of child
  // processes.
  dup2(out, 1);
  dup2(err, 2);
  close(out);
  close(err);
  fn();
  // Must come before the descriptors are restored, or text still buffered from |fn| would miss the
  // files.
  std::fflush(nullptr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  return {readFile(dir / "stdout"), readFile(dir / "stderr")};
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without "\n" still counts, while a closing "\n" adds no empty line: "a\n\nb\n"
    // gives "a", "" and "b".
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace tavro
