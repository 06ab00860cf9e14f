// The built tavro-check on a copy of the example kit: the mistakes sysops
// make, each giving the findings that point at its line; the kit and the
// layouts the format allows giving none (tests/check_cases.cc).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check_kit.h"
#include "runner.h"

namespace tavro {

namespace {

class CheckFindings : public CheckTest,
                      public ::testing::WithParamInterface<checkcase> {};

TEST_P(CheckFindings, PointAtTheLine) {
  const checkcase& c = GetParam();
  put("check.cfg", c.make(*this, kit, parts()));
  const runresult r = check({"check.cfg"}, {.noOverride = c.asPlainUser});
  if (r.status == kCannotDrop) {
    GTEST_SKIP() << "running as root, and cannot give up writing past "
                    "permission bits";
  }
  std::vector<std::string> want;
  for (std::string line : c.findings) {
    for (size_t at; (at = line.find("USER")) != std::string::npos;) {
      line.replace(at, 4, userName());
    }
    want.push_back(line);
  }
  EXPECT_EQ(findingsOf(r.output), want) << r.output;
  EXPECT_EQ(r.status, want.empty() ? 0 : 1);
  EXPECT_EQ(r.errors, "");
  if (want.empty()) {
    EXPECT_NE(r.output.find("check.cfg: nothing found\n"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckFindings,
                         ::testing::ValuesIn(checkCases()),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

}  // namespace tavro
