// The example kit in examples/ as its tests see it (example_kit.cc): its
// facts, the users of its listing, those users ranked by a statistic, and
// the bulletin a template should give for them.
#ifndef TAVRO_TESTS_KIT_H_
#define TAVRO_TESTS_KIT_H_

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "test_bytes.h"
#include "userrec.h"

namespace tavro {

// The kit's facts that the tests build on, each held against the kit's
// files by one test (example_kit_test.cc): its 36 users, in a user database
// of whole records; the rank count of example.cfg, its eighteen item lines
// (a note follows them), and its templates and reports, named by statistic
// in report order.
inline constexpr int kKitUsers = 36;
inline constexpr int64_t kKitDbBytes = int64_t{kKitUsers} * 585;
inline constexpr int kKitRanks = 10;
inline constexpr size_t kKitItemLines = 18;
inline constexpr const char* kKitConfig = "example.cfg";
inline constexpr const char* kKitStems[kStats] = {
    "calls", "posts", "uploads", "downloads", "ulkb", "dlkb"};
// The template and the report of statistic |s| in the kit.
inline std::string kitTemplate(int s) {
  return std::string(kKitStems[s]) + ".tpl";
}
inline std::string kitReport(int s) {
  return std::string(kKitStems[s]) + ".ans";
}

// The example kit in the source tree.
std::filesystem::path examplesDir();

// The users of a listing, read as mkuserdb reads it; a listing that cannot
// be read, or a line that is not a user, fails the calling test.
std::vector<recordfields> readListingFile(const std::filesystem::path& path);

// The six statistics, in the order of the configuration's file names.
using valuefn = int32_t (*)(const recordfields&);
extern const std::array<valuefn, kStats> kValueOf;

// The users in descending order of statistic |s|, equal ones in the order
// given.
std::vector<recordfields> rankedBy(std::vector<recordfields> users, int s);

// The report that template |tpl| should give when rank k holds |names[k-1]|
// with |values[k-1]|, the statistic totals |total|, and bars are drawn with
// the settings of |cfg|: the template language's reference model
// (fuzz/render_model.h) at work.
std::string expectedReport(std::string_view tpl,
                           const std::vector<int32_t>& values,
                           const std::vector<std::string>& names, int64_t total,
                           const cfgfile& cfg);

}  // namespace tavro

#endif  // TAVRO_TESTS_KIT_H_
