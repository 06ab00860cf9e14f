// The fixture and helpers of the tavro-check tests.
#include "check_kit.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kit.h"
#include "runner.h"

namespace tavro {

namespace fs = std::filesystem;

// Sets up a scratch copy of the example kit for each test, runs the built checker inside it and
// reduces the output to the lines that count as findings. SetUp must run first, since it loads the
// config text that parts() later cuts into lines for cases to edit and rejoin. The text helpers
// need no fixture and work on plain strings.
std::string userName() {
  const passwd* pw = getpwuid(geteuid());
  return pw != nullptr ? pw->pw_name : "uid " + std::to_string(geteuid());
}

// Changes the first match only. A missing |from| fails the test without stopping it, and the text
// comes back unchanged.
std::string replaceOnce(std::string text, const std::string& from,
                        const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Joins the half-open range [from, to), with |sep| between lines but not after the last; an empty
// range gives "". |to| must not exceed lines.size().
std::string joinLines(const std::vector<std::string>& lines, size_t from,
                      size_t to, const std::string& sep) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += sep;
    out += lines[i];
  }
  return out;
}

namespace {

// Whether |line| is a finding: "WHERE: error: ..." or "WHERE: warning:
// ...", WHERE without a blank (a path, maybe with ":LINE:COLUMN").
bool isFinding(std::string_view line) {
  const size_t blank = line.find(' ');
  // At least one character must precede the colon: "a.cfg:3:5: error: x" has its blank at 10 and a
  // colon at 9, so it goes on to the severity test.
  if (blank == std::string_view::npos || blank < 2 || line[blank - 1] != ':') {
    return false;
  }
  const std::string_view rest = line.substr(blank + 1);
  return rest.starts_with("error: ") || rest.starts_with("warning: ");
}

bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::vector<std::string> findingsOf(const std::string& output) {
  std::vector<std::string> found;
  for (const std::string& line : linesOf(output)) {
    if (isFinding(line)) found.push_back(line);
  }
  return found;
}

// Tries each '(' from the left and walks back over word characters to get the name before it, so
// whole names are compared, not suffixes. The first match wins.
bool callsOneOf(std::string_view line, const std::set<std::string_view>& names,
                std::string* firstArg) {
  for (size_t open = line.find('('); open != std::string_view::npos;
       open = line.find('(', open + 1)) {
    size_t start = open;
    while (start > 0 && isWordChar(line[start - 1])) --start;
    if (names.count(line.substr(start, open - start)) == 0) continue;
    if (firstArg != nullptr) {
      // For "send(a, b)" this yields "a". A nested call is cut at its own first comma or
      // parenthesis, and with neither on the line the rest of it is taken.
      const size_t end = line.find_first_of(",)", open + 1);
      *firstArg = std::string(line.substr(open + 1, end - open - 1));
    }
    return true;
  }
  return false;
}

void CheckTest::SetUp() {
  const fs::path examples = examplesDir();
  kit = readFile((examples / kKitConfig).string());
  put(kKitConfig, kit);
  put("users.dat", readFile((examples / "users.dat").string()));
  for (const auto& e : fs::directory_iterator(examples / "templates")) {
    put("templates/" + e.path().filename().string(),
        readFile(e.path().string()));
  }
  makeDir("bulletins");
}

kitparts CheckTest::parts() const {
  kitparts p;
  // The newline belongs to the searched text, so |lines| ends with this whole report line and
  // |note| starts on the next one.
  const std::string last = kitReport(kDLk) + "\n";
  const size_t end = kit.find(last) + last.size();
  std::istringstream in(kit.substr(0, end));
  for (std::string line; std::getline(in, line);) p.lines.push_back(line);
  p.note = kit.substr(end);
  return p;
}

runresult CheckTest::check(const std::vector<std::string>& args,
                           const runoptions& options) {
  std::vector<std::string> words = options.prefix;
  // No comma stands between the macros: the runner has to bring its own trailing one or be empty,
  // or two literals would merge into one word.
  for (const char* word : {TAVRO_TOOL_RUNNER TAVRO_CHECK_BINARY}) {
    words.push_back(word);
  }
  words.insert(words.end(), args.begin(), args.end());
  return runCommand(dir.path, words, options);
}

void PrintTo(const checkcase& c, std::ostream* os) { *os << c.name; }

}  // namespace tavro
