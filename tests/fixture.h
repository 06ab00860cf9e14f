// The fixture of the program tests: a temporary directory to put the inputs
// in, runs of the program there, and a look at what was left; and the
// padding that expected output is written with.
#ifndef TAVRO_TESTS_FIXTURE_H_
#define TAVRO_TESTS_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config.h"
#include "runner.h"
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
    std::filesystem::create_directories(
        std::filesystem::path(at(rel)).parent_path());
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

inline std::string padRight(const std::string& s, size_t width) {
  return s.size() < width ? s + blanks(width - s.size()) : s;
}
inline std::string padLeft(const std::string& s, size_t width) {
  return s.size() < width ? blanks(width - s.size()) + s : s;
}

}  // namespace tavro

#endif  // TAVRO_TESTS_FIXTURE_H_
