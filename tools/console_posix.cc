// The POSIX half of console.h: a terminal shows the bytes it is given, so
// nothing is changed.
#include <unistd.h>

#include "console.h"

namespace tavro {

bool outputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

consolestate prepareOutput(charset) { return {}; }

void restoreOutput(const consolestate&) {}

}  // namespace tavro
