// What the fuzz targets share: a property check that stops the run with a
// message, so that libFuzzer keeps the input as a finding.
#ifndef TAVRO_FUZZ_CHECK_H_
#define TAVRO_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                  \
  do {                                                                    \
    if (!(cond)) {                                                        \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__,      \
                   __LINE__, #cond);                                      \
      std::abort();                                                       \
    }                                                                     \
  } while (0)

#endif  // TAVRO_FUZZ_CHECK_H_
