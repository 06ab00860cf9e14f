// mkbenchdb: writes a user database of invented users for benchmarks.
//
//   mkbenchdb USERS SEED DATABASE
//
// The counters follow the spreads of a real board: most users call a few
// times and post or upload little, a few are very active. The same USERS
// and SEED always give the same file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "userrec.h"

namespace tavro {

namespace {

// A long-tailed count around |median|, at most |cap|.
int32_t longTail(std::mt19937_64& rng, double median, double cap) {
  std::lognormal_distribution<double> d(std::log(median), 1.6);
  return static_cast<int32_t>(std::min(d(rng), cap));
}

}  // namespace

}  // namespace tavro

int main(int argc, char** argv) {
  using namespace tavro;
  if (argc != 4) {
    std::fprintf(stderr, "usage: mkbenchdb USERS SEED DATABASE\n");
    return 2;
  }
  const long long users = std::atoll(argv[1]);
  std::mt19937_64 rng(std::strtoull(argv[2], nullptr, 10));
  std::FILE* out = std::fopen(argv[3], "wb");
  if (users < 0 || out == nullptr) {
    std::fprintf(stderr, "mkbenchdb: cannot write %s\n", argv[3]);
    return 1;
  }
  std::string chunk;
  for (long long i = 0; i < users; ++i) {
    recordfields f;
    f.name = "Caller " + std::to_string(i + 1);
    f.calls = longTail(rng, 40, 2e9);
    f.posts = longTail(rng, 8, 2e9);
    f.ULs = longTail(rng, 2, 2e9);
    f.DLs = static_cast<int16_t>(longTail(rng, 20, 32767));
    f.ULk = longTail(rng, 500, 2e9);
    f.DLk = longTail(rng, 6000, 2e9);
    chunk += userRecord(f);
    if (chunk.size() >= (1 << 22) || i + 1 == users) {
      if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) {
        std::fprintf(stderr, "mkbenchdb: cannot write %s\n", argv[3]);
        return 1;
      }
      chunk.clear();
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
