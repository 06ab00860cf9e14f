// The tavro executable: the command line. Every argument is a
// configuration; the run driver (main.h) processes them.
#include <span>

#include "fileio.h"
#include "main.h"
#include "replace.h"

int main(int argc, char** argv) {
  tavro::keepWritingAfterSignals();
  tavro::removeTemporariesOnSignals();
  tavro::showversion();
  if (argc < 2) {
    tavro::showusage();
    return 1;
  }
  tavro::runConfigurations(
      std::span<const char* const>(argv + 1, static_cast<size_t>(argc - 1)));
  return 0;
}
