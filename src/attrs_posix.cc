// What a new report takes over from the report it replaces, on POSIX
// systems (attrs_posix.h).
#include "attrs_posix.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <sys/xattr.h>

#include <cerrno>

#include "host_posix.h"

namespace tavro {

namespace {

// The access list, where the host keeps it (kHostHasAccessLists).
constexpr const char* kAccessAcl = "system.posix_acl_access";

bool noAttribute(int e) {
  return e == ENODATA || e == ENOTSUP || e == EOPNOTSUPP;
}

}  // namespace

int readAttrs(int fd, const struct stat& st, fileattrs& attrs) {
  attrs.mode = st.st_mode & 0777;
  attrs.owner = static_cast<int64_t>(st.st_uid);
  attrs.group = static_cast<int64_t>(st.st_gid);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const ssize_t n = ::fgetxattr(fd, kAccessAcl, nullptr, 0);
    if (n < 0) return noAttribute(errno) ? 0 : errno;
    attrs.acl.resize(static_cast<size_t>(n));
    const ssize_t got =
        ::fgetxattr(fd, kAccessAcl, attrs.acl.data(), attrs.acl.size());
    if (got >= 0) {
      attrs.acl.resize(static_cast<size_t>(got));
      attrs.hasAcl = true;
      return 0;
    }
    if (errno != ERANGE) return noAttribute(errno) ? 0 : errno;
  }
  return ERANGE;
}

int takeOver(tempfile& tmp, const fileattrs& old) {
  // Owner and group where the system allows it (root may give a file away;
  // others may only choose among their own groups).
  const auto owner = static_cast<uid_t>(old.owner);
  const auto group = static_cast<gid_t>(old.group);
  if (::fchown(tmp.fd, owner, group) != 0 &&
      ::fchown(tmp.fd, static_cast<uid_t>(-1), group) != 0) {
    // Neither could be kept: the file stays the running user's, as a plain
    // create would make it, and the bits below are cut to match.
  }
  struct stat now;
  if (::fstat(tmp.fd, &now) != 0) return errno;
  // A group that cannot be kept gets no more than the old file's others
  // had, since its members were others to the old file.
  auto mode = static_cast<mode_t>(old.mode);
  if (now.st_gid != group) {
    const mode_t others = mode & 07;
    mode = (mode & ~static_cast<mode_t>(070)) | (mode & 070 & (others << 3));
  }
  if (old.hasAcl) {
    if (::fsetxattr(tmp.fd, kAccessAcl, old.acl.data(), old.acl.size(), 0) !=
        0) {
      return errno;
    }
  } else if (::fremovexattr(tmp.fd, kAccessAcl) != 0 && !noAttribute(errno)) {
    // What the directory's default list added, the old report did not have.
    return errno;
  }
  // Last, since it also narrows the list's mask to the group bits.
  if (::fchmod(tmp.fd, mode) != 0) return errno;
  return 0;
}

}  // namespace tavro
