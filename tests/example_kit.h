// Helpers of the tests of the example kit in examples/: where the kit is,
// the users of its listing, those users ranked by a statistic, and the
// bulletin a template should give for them.
#ifndef TAVRO_TESTS_EXAMPLE_KIT_H_
#define TAVRO_TESTS_EXAMPLE_KIT_H_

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

#endif  // TAVRO_TESTS_EXAMPLE_KIT_H_
