// The POSIX half of args.h: the arguments' bytes are their text.
#include <new>

#include "args.h"

namespace tavro {

int argumentText(std::string& text, int, char** argv, int i) {
  try {
    text = argv[i];
  } catch (const std::bad_alloc&) {
    text.clear();
    return 0;
  }
  return 1;
}

}  // namespace tavro
