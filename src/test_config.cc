/*
 * Parses configuration text held in memory and returns the result, the settings and the status
 * together.
 */
#include "test_util.h"

#include <string>

#include "bytestream.h"
#include "config.h"

namespace tavro {

const std::string kWords =
    "users.dat\ntpl/\nout/\n"
    "c.t p.t u.t d.t uk.t dk.t\n"
    "c.r p.r u.r d.r uk.r dk.r\n";

parsed parse(const std::string& text) {
  parsed p{};
  bytesource src = memorySource(text);
  p.ok = parseCfg(&p.cfg, src, &p.why);
  return p;
}

}  // namespace tavro
