// Helpers of the unit tests, which the program tests share: a temporary
// directory that removes itself, whole-file reads and writes, a tree's
// snapshot, a configuration text built from its items, and allocation
// failures on demand (src/test_alloc.cc, in the unit tests only).
#ifndef TAVRO_TEST_UTIL_H_
#define TAVRO_TEST_UTIL_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavro {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
struct tempdir {
  tempdir();
  ~tempdir();
  tempdir(const tempdir&) = delete;
  tempdir& operator=(const tempdir&) = delete;
  std::filesystem::path path;
  std::string operator/(const std::string& name) const {
    return (path / name).string();
  }
};

void writeFile(const std::string& path, const std::string& bytes);
// The whole file, or "<missing>" when it cannot be read.
std::string readFile(const std::string& path);

// The names in the directory |dir|; none when it does not exist.
std::set<std::string> dirNames(const std::filesystem::path& dir);

// Everything under |dir| by relative path: regular files with their bytes,
// directories as "<dir>", links with their targets, other files (pipes,
// devices) as "<special>", which are never opened.
std::map<std::string, std::string> treeSnapshot(const std::filesystem::path& dir);

// The items of a configuration file, with the values most tests want.
struct cfgitems {
  std::string topN = "10";
  std::string barLine = "* |09";    // the bar character and its prefix
  std::string emptyLine = "- |08";  // the empty character and its prefix
  std::string userFile = "users.dat";
  std::string templateDir = "tpl/";
  std::string reportDir = "out/";
  std::vector<std::string> templates = {"calls.tpl", "posts.tpl", "ul.tpl",
                                        "dl.tpl",    "ulk.tpl",   "dlk.tpl"};
  std::vector<std::string> reports = {"calls.txt", "posts.txt", "ul.txt",
                                      "dl.txt",    "ulk.txt",   "dlk.txt"};
};

// The items one per line, each line ended by "\n".
std::string cfgText(const cfgitems& items);

// The lines of |text|, each without its "\n".
std::vector<std::string> linesOf(const std::string& text);

// Allocation failures on demand, for tests of running out of memory: after
// |n| more allocations through operator new, every one fails with
// std::bad_alloc until stopFailingAllocations is called.
void failAllocationsAfter(long n);
void stopFailingAllocations();

}  // namespace tavro

#endif  // TAVRO_TEST_UTIL_H_
