// Helpers of the ranking tests: a user record with the name and values a
// test gives it, a share as it is shown, and the random numbers of the
// rounds that compare the top lists with a plain sort.
#ifndef TAVRO_TEST_RANKING_H_
#define TAVRO_TEST_RANKING_H_

#include <cstdint>
#include <memory>
#include <string>

#include "userdb.h"

namespace tavro {

// A user named |name| with the six values given, the others 0.
urec user(const std::string& name, int32_t calls, int32_t posts = 0,
          int32_t ULs = 0, int16_t DLs = 0, int32_t ULk = 0, int32_t DLk = 0);

// A share as a report shows it: truncated toward zero.
int64_t shown(double percent);

// std::mt19937 seeded with |seed|: the same numbers, one a call. It is
// built in test_ranking.cc alone, since <random> costs every file that
// includes it much of the memory a small board can give the compiler.
class mersenne {
 public:
  explicit mersenne(std::uint_fast32_t seed);
  ~mersenne();
  mersenne(const mersenne&) = delete;
  mersenne& operator=(const mersenne&) = delete;
  std::uint_fast32_t operator()();

 private:
  struct engine;
  std::unique_ptr<engine> engine_;
};

}  // namespace tavro

#endif  // TAVRO_TEST_RANKING_H_
