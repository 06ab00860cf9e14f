// tavro-check: shows how tavro reads each configuration given, item by
// item, and what in it tavro would refuse or skip, or accept although a
// sysop hardly meant it, one finding a line in the form compilers use.
//
//   tavro-check CFG...
//   tavro-check --version
//
// Writes nothing and changes nothing. Exits 0 when it found nothing, 1 when
// it found an error or a warning (running out of memory is an error of the
// configuration it happened in), 2 on a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>

#include "cfgcheck.h"
#include "main.h"
#include "title.h"

namespace {

void usage(std::FILE* to) {
  std::fputs("usage: tavro-check CFG...\n       tavro-check --version\n", to);
}

// Whether everything printed reached standard output. An unbuffered
// stream (a Windows console or device) fails in the printing itself, and
// the flush after it has nothing left to fail.
bool outputWritten() {
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// The title line, tavro's with this program's name.
int showVersion() {
  std::printf("tavro-check %s %s\n", tavro::kTitleWords, TAVRO_VERSION);
  return outputWritten() ? 0 : 2;
}

// A configuration the check ran out of memory for, in the listing's and
// the findings' forms, without a string built for it.
void tellNoMemory(const char* path) {
  std::printf("%s: cannot be checked\n%s: error: out of memory\n", path, path);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavro;
  // The configurations are gathered at the front of argv, so that the
  // command line is read without allocating: under a tight limit of memory
  // the first allocation may be the one that fails.
  int count = 0;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    if (options && std::strcmp(argv[i], "--") == 0) {
      options = false;
    } else if (options && std::strcmp(argv[i], "--help") == 0) {
      usage(stdout);
      return 0;
    } else if (options && std::strcmp(argv[i], "--version") == 0) {
      return showVersion();
    } else if (options && argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "tavro-check: %s: no such option\n", argv[i]);
      usage(stderr);
      return 2;
    } else {
      argv[1 + count++] = argv[i];
    }
  }
  if (count == 0) {
    usage(stderr);
    return 2;
  }
  const char* const* first = argv + 1;
  const std::span<const char* const> configs(first, static_cast<size_t>(count));
  // What tavro run on these configurations would read: no report may
  // replace it.
  runinputs run;
  if (holdReserve()) {
    run = inputsOfRun(configs);
  } else {
    run.noMemory = true;
  }
  bool found = false;
  for (size_t i = 0; i < configs.size(); ++i) {
    if (i > 0) std::fputc('\n', stdout);
    if (run.noMemory || !holdReserve()) {
      tellNoMemory(configs[i]);
      found = true;
      continue;
    }
    try {
      const cfgcheck result = checkConfig(configs[i], run);
      if (result.noMemory) {
        tellNoMemory(configs[i]);
        found = true;
        continue;
      }
      std::fputs(result.listing.c_str(), stdout);
      if (result.findings.empty()) {
        std::printf("%s: nothing found\n", configs[i]);
      }
      for (const finding& f : result.findings) {
        std::printf("%s\n", findingLine(configs[i], f).c_str());
      }
      found = found || !result.findings.empty();
    } catch (const std::bad_alloc&) {
      // No memory for a finding's line: what was printed stays.
      tellNoMemory(configs[i]);
      found = true;
    }
  }
  if (!outputWritten()) return 2;
  return found ? 1 : 0;
}
