/*
 * Supplies the ranking tests with records, truncated shares and a repeatable random sequence.
 */
#include "test_util.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

namespace tavro {

urec user(const std::string& name, int32_t calls, int32_t posts, int32_t ULs,
          int16_t DLs, int32_t ULk, int32_t DLk) {
  urec u{};
  // A name too long for the field is cut, and the field still ends in a zero byte.
  std::snprintf(u.name, sizeof u.name, "%s", name.c_str());
  u.calls = calls;
  u.posts = posts;
  u.ULs = ULs;
  u.DLs = DLs;
  u.ULk = ULk;
  u.DLk = DLk;
  return u;
}

int64_t shown(double percent) { return static_cast<int64_t>(percent); }

struct mersenne::engine {
  std::mt19937 mt;
};

mersenne::mersenne(std::uint_fast32_t seed)
    : engine_(std::make_unique<engine>(engine{std::mt19937(seed)})) {}

// Defined here, where engine is a complete type, because unique_ptr needs that to delete it.
mersenne::~mersenne() = default;

std::uint_fast32_t mersenne::operator()() { return engine_->mt(); }

}  // namespace tavro
