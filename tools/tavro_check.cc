// tavro-check: shows how tavro reads each configuration given, item by
// item, and what in it tavro would refuse or skip, or accept although a
// sysop hardly meant it, one finding a line in the form compilers use.
//
//   tavro-check CFG...
//
// Writes nothing and changes nothing. Exits 0 when it found nothing, 1 when
// it found an error or a warning, 2 on a wrong command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cfgcheck.h"

namespace {

void usage(std::FILE* to) {
  std::fputs("usage: tavro-check CFG...\n", to);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavro;
  std::vector<const char*> configs;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    if (options && std::strcmp(argv[i], "--") == 0) {
      options = false;
    } else if (options && std::strcmp(argv[i], "--help") == 0) {
      usage(stdout);
      return 0;
    } else if (options && argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "tavro-check: %s: no such option\n", argv[i]);
      usage(stderr);
      return 2;
    } else {
      configs.push_back(argv[i]);
    }
  }
  if (configs.empty()) {
    usage(stderr);
    return 2;
  }
  // What tavro run on these configurations would read: no report may
  // replace it.
  const runinputs run = inputsOfRun(configs);
  bool found = false;
  for (size_t i = 0; i < configs.size(); ++i) {
    if (i > 0) std::fputc('\n', stdout);
    const cfgcheck result = checkConfig(configs[i], run);
    std::fputs(result.listing.c_str(), stdout);
    if (result.findings.empty()) {
      std::printf("%s: nothing found\n", configs[i]);
    }
    for (const finding& f : result.findings) {
      std::printf("%s\n", findingLine(configs[i], f).c_str());
    }
    found = found || !result.findings.empty();
  }
  if (std::fflush(stdout) != 0) return 2;
  return found ? 1 : 0;
}
