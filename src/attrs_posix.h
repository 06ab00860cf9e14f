// What a new report takes over from the report it replaces, on POSIX
// systems: owner, group, permission bits and the access list, as the
// host keeps it (host_posix.h).
// Part of report replacement's POSIX half: readAttrs is its own, takeOver
// is one of the primitives of replace_host.h.
#ifndef TAVRO_ATTRS_POSIX_H_
#define TAVRO_ATTRS_POSIX_H_

#include <sys/stat.h>

#include "replace_host.h"

namespace tavro {

// Reads the attributes of the open file |fd|, which |st| describes.
// Returns 0, or the system's error number.
int readAttrs(int fd, const struct stat& st, fileattrs& attrs);

}  // namespace tavro

#endif  // TAVRO_ATTRS_POSIX_H_
