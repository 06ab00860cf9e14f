/*
 * Reads a user listing, ranks it by one statistic and builds the bytes a template should render
 * to, for tests to compare with real output. Callers sort with rankedBy, cut the result to the top
 * ranks, and pass the values and names to expectedReport. No state is kept between calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "kit.h"
#include "render_model.h"

namespace tavro {

namespace fs = std::filesystem;

fs::path examplesDir() { return fs::path(TAVRO_SOURCE_DIR) / "examples"; }

std::vector<recordfields> readListingFile(const fs::path& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::vector<recordfields> users;
  // A failed check here does not stop the function, so the caller still gets whatever was read.
  EXPECT_EQ(readListing(in, users), 0) << path << ": a line is not a user";
  return users;
}

const std::array<valuefn, kStats> kValueOf = {
    [](const recordfields& f) { return f.calls; },
    [](const recordfields& f) { return f.posts; },
    [](const recordfields& f) { return f.ULs; },
    [](const recordfields& f) { return int32_t{f.DLs}; },
    [](const recordfields& f) { return f.ULk; },
    [](const recordfields& f) { return f.DLk; },
};

std::vector<recordfields> rankedBy(std::vector<recordfields> users, int s) {
  std::stable_sort(users.begin(), users.end(),
                   [s](const recordfields& a, const recordfields& b) {
                     // Strict comparison makes equal values equivalent, so the stable sort keeps
                     // their given order.
                     return kValueOf[s](a) > kValueOf[s](b);
                   });
  return users;
}

std::string expectedReport(std::string_view tpl,
                           const std::vector<int32_t>& values,
                           const std::vector<std::string>& names, int64_t total,
                           const cfgfile& cfg) {
  std::vector<userscore> scores(values.size());
  // names needs at least as many entries as values.
  for (size_t k = 0; k < values.size(); ++k) {
    userscore& s = scores[k];
    std::memset(s.name, 0, sizeof s.name);
    // Copying at most size - 1 bytes leaves the final zero in place; longer names are cut.
    names[k].copy(s.name, sizeof s.name - 1);
    // Widening to 64 bits keeps 100 * value from overflowing; 2 of 3 gives 200 / 3 = 66.
    s.score = values[k];
    // The share the report shows: whole percent, truncated.
    s.percent =
        static_cast<double>(total == 0 ? 0 : 100 * int64_t{values[k]} / total);
  }
  const barstyle bar{cfg.barChar, cfg.barPrefix, cfg.emptyChar,
                     cfg.emptyPrefix};
  return referenceRender(tpl, scores, bar).bytes;
}

}  // namespace tavro
