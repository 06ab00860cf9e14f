// The fixture of the tests that run the built tavro binary: a temporary
// directory to put its inputs in, runs of the binary there, and looks at
// what it left; and the padding the expected reports are written with.
#ifndef TAVRO_TESTS_PROGRAM_TEST_H_
#define TAVRO_TESTS_PROGRAM_TEST_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "test_bytes.h"
#include "test_util.h"

namespace tavro {

// Public: the case tables of the tests set up their inputs through it.
class ProgramTest : public ::testing::Test {
 public:
  // The path of |rel| in the test's directory.
  std::string at(const std::string& rel) const { return dir / rel; }

  // Writes |bytes| to |rel|, making the directories it is in.
  void put(const std::string& rel, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(at(rel)).parent_path());
    writeFile(at(rel), bytes);
  }

  void makeDir(const std::string& rel) {
    std::filesystem::create_directories(at(rel));
  }

  // |users| in users.dat, |templateOf(s)| in tpl/ under the template name
  // |names[s]| of each statistic s, an empty out/, and tavro.cfg holding
  // |items|.
  void putInputs(const std::string& users,
                 const std::function<std::string(int)>& templateOf,
                 const std::vector<std::string>& names, const cfgitems& items) {
    put("users.dat", users);
    for (int s = 0; s < kStats; ++s) {
      put("tpl/" + names[static_cast<size_t>(s)], templateOf(s));
    }
    makeDir("out");
    put("tavro.cfg", cfgText(items));
  }

  runresult run(const std::vector<std::string>& args,
                const runoptions& options = {}) {
    return runBinary(dir.path, args, options);
  }

  // The names in a directory (empty when it does not exist).
  std::set<std::string> listing(const std::string& rel) const {
    return dirNames(at(rel));
  }

  std::map<std::string, std::string> snapshot() const {
    return treeSnapshot(dir.path);
  }

  tempdir dir;
};

// The statistics as messages name them, in report order.
inline const char* const kStatWords[kStats] = {
    "calls",     "posts",            "uploads",
    "downloads", "upload kilobytes", "download kilobytes"};

// Where a message says the template or the report of statistic |s| came
// from, for a configuration that cfgText wrote one item a line: the
// directory on line 5 (templates) or 6 (reports), the names from line 7
// (templates) or 13 (reports) on.
inline std::string templateFrom(int s, const std::string& cfg = "tavro.cfg") {
  return std::string(" (the template directory and name for ") +
         kStatWords[s] + ", " + cfg + " lines 5 and " + std::to_string(7 + s) +
         ")";
}
inline std::string reportFrom(int s, const std::string& cfg = "tavro.cfg") {
  return std::string(" (the report directory and name for ") + kStatWords[s] +
         ", " + cfg + " lines 6 and " + std::to_string(13 + s) + ")";
}
// The user database path stands on line 4.
inline std::string userFileFrom(const std::string& cfg = "tavro.cfg") {
  return " (the user database path, " + cfg + " line 4)";
}

inline std::string blanks(size_t n) { return std::string(n, ' '); }
inline std::string padRight(const std::string& s, size_t width) {
  return s.size() < width ? s + blanks(width - s.size()) : s;
}
inline std::string padLeft(const std::string& s, size_t width) {
  return s.size() < width ? blanks(width - s.size()) + s : s;
}

}  // namespace tavro

#endif  // TAVRO_TESTS_PROGRAM_TEST_H_
