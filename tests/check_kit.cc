// The fixture and helpers of the tavro-check tests.
#include "check_kit.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "pattern.h"

namespace tavro {

namespace fs = std::filesystem;

std::string userName() {
  const passwd* pw = getpwuid(geteuid());
  return pw != nullptr ? pw->pw_name : "uid " + std::to_string(geteuid());
}

std::string replaceOnce(std::string text, const std::string& from,
                        const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string joinLines(const std::vector<std::string>& lines, size_t from,
                      size_t to, const std::string& sep) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += sep;
    out += lines[i];
  }
  return out;
}

std::vector<std::string> findingsOf(const std::string& output) {
  static const pattern form("^[^ ]+(:[0-9]+:[0-9]+)?: (error|warning): .*");
  std::vector<std::string> found;
  for (const std::string& line : linesOf(output)) {
    if (form.matches(line)) found.push_back(line);
  }
  return found;
}

void CheckTest::SetUp() {
  const fs::path examples = examplesDir();
  kit = readFile((examples / "example.cfg").string());
  put("example.cfg", kit);
  put("users.dat", readFile((examples / "users.dat").string()));
  for (const auto& e : fs::directory_iterator(examples / "templates")) {
    put("templates/" + e.path().filename().string(),
        readFile(e.path().string()));
  }
  makeDir("bulletins");
}

kitparts CheckTest::parts() const {
  kitparts p;
  const size_t end = kit.find("dlkb.ans\n") + 9;
  std::istringstream in(kit.substr(0, end));
  for (std::string line; std::getline(in, line);) p.lines.push_back(line);
  p.note = kit.substr(end);
  return p;
}

runresult CheckTest::check(const std::vector<std::string>& args,
                           const runoptions& options) {
  std::vector<std::string> words = {TAVRO_TOOL_RUNNER TAVRO_CHECK_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  return runCommand(dir.path, words, options);
}

void PrintTo(const checkcase& c, std::ostream* os) { *os << c.name; }

}  // namespace tavro
