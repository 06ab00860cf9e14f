// The portable file helpers that are the same on every host; the rest is
// in fileio_posix.cc and fileio_win32.cc.
#include "fileio.h"

namespace tavro {

fileptr openFile(const char* path, const char* mode) {
  return fileptr(std::fopen(path, mode));
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  return sameIdentity(identityOf(a), identityOf(b));
}

}  // namespace tavro
