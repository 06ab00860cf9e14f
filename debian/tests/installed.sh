# What the tests of the installed package share; sourced by each of them,
# which run from the top of the source tree.
set -eu

expected=$PWD/debian/tests/expected
kit=/usr/share/doc/tavro/examples
readonly expected kit

# Prints the words of |*| on standard error and ends the test with 1.
fail() {
  echo "$0: $*" >&2
  exit 1
}

# Prints the first line that program |1| writes for --version (and tavro at
# every run): its name and the installed package's version.
title() {
  printf '%s -- Zarvel BBS Top Ten Bulletin Generator -- version %s\n' \
    "$1" "$(dpkg-query -W -f='${Version}' tavro)"
}

# Copies the installed kit to directory |1| (which must not exist).
copyKit() {
  cp -r "$kit" "$1"
}

# A listing of every file under directory |1| with its size, mode and
# modification time, sorted: what a program that writes nothing leaves as
# it was.
snapshot() {
  (cd "$1" && find . -printf '%p %s %m %T@\n' | LC_ALL=C sort)
}
