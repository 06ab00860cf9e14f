/*
 * Gives the renderer tests fixed ranks and bars, and two ways to use them. One renders a template
 * string straight into a string; the other runs updateReport on files in a temporary directory,
 * whose names can then be listed to see what a run left behind.
 */
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bytestream.h"
#include "render.h"

namespace tavro {

namespace fs = std::filesystem;

userscore entry(const std::string& name, double score, double percent) {
  userscore s{};
  std::snprintf(s.name, sizeof s.name, "%s", name.c_str());
  s.score = score;
  s.percent = percent;
  return s;
}

// The scores cover seven digits, one digit and a negative number; two shares have a fraction.
const std::vector<userscore> kScores = {
    entry("Sysop Sam", 1234567, 100.0),
    entry("ABCDEFGHIJKLMNOPQRSTUVWXYZabcd", 7, 57.3),
    entry("Zed", -5, 5.9),
};

const barstyle kBar{'#', "<", '.', ">"};

std::string render(const std::string& tpl, const std::vector<userscore>& scores,
                   const barstyle& bar) {
  std::string out;
  bytesource src = memorySource(tpl);
  bytesink sink = memorySink(out);
  EXPECT_TRUE(renderTemplate(src, sink, scores, bar));
  // Flushed before |out| is returned, so that the text includes whatever the sink still held.
  EXPECT_TRUE(flushSink(sink));
  return out;
}


int reportfiles::update(const std::string& t, const std::string& r) {
  return updateReport(t.c_str(), r.c_str(), kScores, '#', "<", '.', ">");
}

std::vector<std::string> reportfiles::entries() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path)) {
    names.push_back(e.path().filename().string());
  }
  // A directory is listed in no fixed order, so sorting makes the result comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tavro
