// Helpers of the renderer's tests: the ranks and bars they render with, a
// template rendered in memory, blanks, and a template and report in a
// temporary directory for updateReport.
#ifndef TAVRO_TEST_RENDER_H_
#define TAVRO_TEST_RENDER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "ranking.h"
#include "render.h"
#include "test_util.h"

namespace tavro {

// A rank of |name| with |score| and a share of |percent|.
userscore entry(const std::string& name, double score, double percent);

// Three ranks: a 9-character name, a full 30-character one, and a third.
extern const std::vector<userscore> kScores;

// Bars of '#' after "<", and '.' after ">".
extern const barstyle kBar;

// |tpl| rendered in memory with |scores| and |bar|; a rendering that fails
// fails the calling test.
std::string render(const std::string& tpl,
                   const std::vector<userscore>& scores = kScores,
                   const barstyle& bar = kBar);

std::string blanks(size_t n);

// updateReport on real files.
struct reportfiles {
  tempdir dir;
  std::string tpl = dir / "t.tpl";
  std::string report = dir / "r.txt";
  // updateReport from |t| into |r| with kScores and the bars "<#>" and ".>".
  int update(const std::string& t, const std::string& r);
  // The names in the directory, sorted.
  std::vector<std::string> entries() const;
};

}  // namespace tavro

#endif  // TAVRO_TEST_RENDER_H_
