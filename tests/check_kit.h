// The tavro-check tests (check_kit.cc, check_cases.cc): the fixture, a
// copy of the example kit as a sysop copies it with the built tavro-check
// run there; the kit's configuration split around its items; the findings
// of an output; and the table of configurations made from the kit, each
// with the findings that point at its lines, which a case table and the
// test that the check writes nothing both run.
#ifndef TAVRO_TESTS_CHECK_KIT_H_
#define TAVRO_TESTS_CHECK_KIT_H_

#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fixture.h"
#include "runner.h"

namespace tavro {

// The user the tests run as, as the findings name it.
std::string userName();

// |text| with its first |from| as |to|; a |from| it lacks fails the calling
// test.
std::string replaceOnce(std::string text, const std::string& from,
                        const std::string& to);

// lines[from] to lines[to - 1], |sep| between each two.
std::string joinLines(const std::vector<std::string>& lines, size_t from,
                      size_t to, const std::string& sep);

// The findings of an output: its lines in the form compilers use.
std::vector<std::string> findingsOf(const std::string& output);

// Whether |line| of an strace log calls one of |names| (a name before "("
// at the start of a word, anywhere in the line), and its first argument.
bool callsOneOf(std::string_view line, const std::set<std::string_view>& names,
                std::string* firstArg = nullptr);

// The kit's configuration split around its last report name: the eighteen
// item lines, and the note that follows them.
struct kitparts {
  std::vector<std::string> lines;
  std::string note;
};

class CheckTest : public ProgramTest {
 protected:
  // The kit, as a sysop copies it: its configuration, user database and
  // templates, and an empty bulletins/.
  void SetUp() override;

  kitparts parts() const;

  // The built tavro-check run in the test's directory with |args|, after
  // the words of |options.prefix|.
  runresult check(const std::vector<std::string>& args,
                  const runoptions& options = {});

  std::string kit;  // the kit's configuration
};

struct checkcase {
  const char* name;
  // The configuration check.cfg from the kit's, and anything else the case
  // needs in the kit.
  std::string (*make)(CheckTest&, const std::string& kit,
                      const kitparts& parts);
  std::vector<std::string> findings = {};  // "check.cfg" stands for the file
  bool asPlainUser = false;  // root without its power to write anywhere
};

void PrintTo(const checkcase& c, std::ostream* os);

// Every case, in the order the checks take them.
std::vector<checkcase> checkCases();

}  // namespace tavro

#endif  // TAVRO_TESTS_CHECK_KIT_H_
