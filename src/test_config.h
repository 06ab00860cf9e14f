// Helpers of the configuration reader's tests: the words that follow the
// settings lines of a typical configuration, and a configuration parsed
// from bytes in memory.
#ifndef TAVRO_TEST_CONFIG_H_
#define TAVRO_TEST_CONFIG_H_

#include <string>

#include "config.h"

namespace tavro {

// The fifteen words after the settings lines of a typical configuration.
extern const std::string kWords;

struct parsed {
  int ok;
  cfgfile cfg;
  cfgstatus why;
};

// parseCfg on |text|.
parsed parse(const std::string& text);

}  // namespace tavro

#endif  // TAVRO_TEST_CONFIG_H_
