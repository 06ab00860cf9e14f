// The parts of report replacement that are the same on every host: the
// names of temporary files.
#include "replace.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace tavro {

namespace {

bool isLowerHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The marker that sets tavro's temporary files apart from any name a sysop
// would give a copy of a report (calls.ans.20240101.tmp, say).
constexpr std::string_view kMarker = ".tavro-";
constexpr std::string_view kTail = ".tmp";

}  // namespace

std::string tempStem(std::string_view name, size_t nameMax) {
  const size_t room =
      nameMax > kTempSuffixLength ? nameMax - kTempSuffixLength : 0;
  return std::string(name.substr(0, room));
}

bool isTempName(std::string_view candidate, std::string_view stem) {
  if (candidate.size() != stem.size() + kTempSuffixLength) return false;
  if (candidate.substr(0, stem.size()) != stem) return false;
  const std::string_view rest = candidate.substr(stem.size());
  if (rest.substr(0, kMarker.size()) != kMarker) return false;
  if (rest.substr(kMarker.size() + 8) != kTail) return false;
  const std::string_view hex = rest.substr(kMarker.size(), 8);
  return std::all_of(hex.begin(), hex.end(), isLowerHex);
}

// 32 random bits for a temporary name. Collisions are retried by the
// caller, so a generator that could not be seeded only costs retries.
uint32_t tempNameBits() {
  static std::minstd_rand names = [] {
    std::minstd_rand gen;
    try {
      gen.seed(std::random_device{}());
    } catch (...) {
    }
    return gen;
  }();
  return static_cast<uint32_t>(names());
}

// Writes "<stem>.tavro-<8 hex>.tmp" into |out|, which has room for
// |size| bytes; false when it does not fit.
bool makeTempName(std::string_view stem, char* out, size_t size) {
  if (stem.size() + kTempSuffixLength + 1 > size) return false;
  std::copy(stem.begin(), stem.end(), out);
  std::snprintf(out + stem.size(), size - stem.size(), ".tavro-%08lx.tmp",
                static_cast<unsigned long>(tempNameBits()));
  return true;
}

}  // namespace tavro
