# The helpers every CI stage shares; sourced by .ci/run and by each script
# in .ci/stage/, each of which runs as a bash process of its own.
#
# Sourcing it sets the shell's strict options, moves to the top of the
# source tree and sets one EXIT trap, which runs the cleanup stack. Its
# constants (CI_TOP, CI_VERSION, CI_JOBS, CI_FACE) are read-only; every
# other variable lives in a function, as a local: on a successful exit the
# trap fails the run if a lower-case global has appeared since.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
CI_TOP=$PWD
CI_VERSION=$(sed -n 's/^project(tavro VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
[ -n "$CI_VERSION" ] || { echo "ci: no version in CMakeLists.txt" >&2; exit 1; }
CI_JOBS=$(nproc)
# The PC face of the nightly page (fonts-pc), which basicTools installs.
CI_FACE=/usr/share/fonts/pc/Px_IBM_VGA8.ttf
readonly CI_TOP CI_VERSION CI_JOBS CI_FACE
CI_CLEANUPS=()
CI_PID=$BASHPID
readonly CI_PID
mapfile -t CI_GLOBALS < <(compgen -v | grep '^[a-z]' | LC_ALL=C sort)
readonly CI_GLOBALS

# Prints |*| as a CI failure and ends the process with 1.
ciFail() {
  echo "ci: $*" >&2
  exit 1
}

# Pushes the command |*| (a program or function and its arguments) onto
# the cleanup stack; at exit, whatever the status, the stack runs from the
# last pushed to the first. REQUIRES: called in the sourcing shell itself,
# not in a subshell, whose exit would drop it.
pushCleanup() {
  [ "$BASHPID" = "$CI_PID" ] || ciFail "pushCleanup $* called in a subshell"
  CI_CLEANUPS+=("$(printf '%q ' "$@")")
}

# The EXIT trap: with |1| the exit status, the leak check on success, then
# the cleanup stack; exits with |1| unless a global leaked.
ciAtExit() {
  if [ "$1" = 0 ] && [ -n "$(comm -13 <(printf '%s\n' "${CI_GLOBALS[@]}") \
    <(compgen -v | grep '^[a-z]' | LC_ALL=C sort))" ]; then
    echo "ci: variables set outside any function (make them local):" \
      $(comm -13 <(printf '%s\n' "${CI_GLOBALS[@]}") <(compgen -v | grep '^[a-z]' | LC_ALL=C sort)) >&2
    set -- 1
  fi
  local status=$1 i
  for ((i = ${#CI_CLEANUPS[@]} - 1; i >= 0; i--)); do
    eval "${CI_CLEANUPS[i]}" || echo "ci: cleanup failed: ${CI_CLEANUPS[i]}" >&2
  done
  exit "$status"
}
trap 'ciAtExit $?' EXIT

# Makes a temporary directory (mode 0700), removed at exit, and stores its
# name in the variable named |1| (a local of the caller).
newTempDir() {
  local made
  made=$(mktemp -d)
  pushCleanup rm -rf "$made"
  printf -v "$1" '%s' "$made"
}

# Prints the one line of document |1| that begins with |2| (a command the
# document shows in a code block); fails unless there is exactly one.
docLine() {
  local lines
  lines=$(awk -v prefix="$2" '/^```/ { code = !code; next } code && index($0, prefix) == 1' "$1")
  if [ -z "$lines" ] || [ "$(printf '%s\n' "$lines" | wc -l)" != 1 ]; then
    ciFail "$1 does not show exactly one command beginning with: $2"
  fi
  printf '%s\n' "$lines"
}

# Prints line |1| with every occurrence of |2| replaced by |3|; fails, and
# prints nothing, unless |2| occurs in it. A document's line is changed for
# CI only this way, so that a line whose text has moved on is an error
# rather than run as the document now has it.
substituted() {
  [[ $1 == *"$2"* ]] || ciFail "'$2' does not occur in the line: $1"
  printf '%s\n' "${1//"$2"/"$3"}"
}

# Prints document line |1| with the build's and ctest's jobs (|2|, the
# document's "-j N") set to this machine's number of processors.
withJobs() {
  substituted "$1" "$2" "-j $CI_JOBS"
}

# Prints the command line |1| on standard error (so that it shows when the
# command's output is kept or thrown away) and runs it, as a command typed
# in this shell: how every document line is run.
runLine() {
  echo "ci: \$ $1" >&2
  eval "$1"
}

# Configures build directory |1| (in the current directory's source tree)
# as every stage makes that kind of directory, failing on any warning, with
# the further cmake arguments given. Directories that a document's line
# configures get here the options the line gives, so that the line's own
# configure keeps what this one chose.
configureDir() {
  local dir=$1
  shift
  local -a kind
  case $dir in
    build) kind=() ;;
    build-sanitize) kind=(-DCMAKE_BUILD_TYPE=Debug -DTAVRO_SANITIZE=ON) ;;
    bn) kind=(-DTAVRO_WITHOUT_O_PATH=ON) ;;
    bw) kind=(--toolchain cmake/mingw-w64.cmake) ;;
    build-wine) kind=("-DTAVRO_TEST_PROGRAM=$PWD/bw/tavro.exe" "-DTAVRO_TEST_PREVIEW=$PWD/bw/tavro-preview.exe"
      -DTAVRO_TEST_RUNNER=wine) ;;
    bs) kind=(--toolchain cmake/s390x-linux-gnu.cmake) ;;
    ba) kind=(--toolchain cmake/aarch64-linux-gnu.cmake) ;;
    bh) kind=(--toolchain cmake/arm-linux-gnueabihf.cmake) ;;
    bl) kind=(--toolchain cmake/arm-linux-gnueabi.cmake) ;;
    b6) kind=(--toolchain cmake/arm-linux-gnueabi.cmake -DTAVRO_STATIC=ON -DTAVRO_BUILD_TESTS=OFF) ;;
    bc) kind=(-DTAVRO_BUILD_TESTS=OFF) ;;
    *) ciFail "configureDir: no kind of build directory $dir" ;;
  esac
  cmake -S . -B "$dir" "${kind[@]}" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@"
}

# Configures (as configureDir) and builds build directory |1|.
buildDir() {
  configureDir "$@"
  cmake --build "$1" -j "$CI_JOBS"
}

# Runs the whole suite of build directory |1|.
testDir() {
  ctest --test-dir "$1" -j "$CI_JOBS" --output-on-failure
}

# The files and directories of package |1| as dpkg-deb -c names them
# (./usr/, ./usr/bin/tavro), a link without its target and the archive's
# own top directory left out, sorted.
debContents() {
  dpkg-deb -c "$1" | awk '{ sub(/ -> .*/, ""); print $NF }' | grep -vx '\./' | LC_ALL=C sort
}

# Lists the files and directories under |1| as dpkg-deb -c and unzip -Z1
# name them: relative to |1| with the prefix |2|, directories ending in a
# slash, sorted.
treeList() {
  (cd "$1" && find . -mindepth 1 \( -type d -printf '%P/\n' -o -printf '%P\n' \)) |
    sed "s|^|$2|" | LC_ALL=C sort
}

# Stages `cmake --install` of build directory |1| under |2|, with the
# installation prefix |3|.
stageInstall() {
  rm -rf "$2"
  DESTDIR=$2 cmake --install "$1" --prefix "$3" --component tavro >/dev/null
}

# Fails unless list file |1| (a package's contents) holds each line given
# after |2|, the package's name for the message.
expectListed() {
  local list=$1 package=$2 entry
  shift 2
  for entry in "$@"; do
    grep -qxF "$entry" "$list" || ciFail "$package lacks $entry"
  done
}

# Fails unless program |1| run with the launcher words after |2| (the
# place's name for the message) and no arguments prints its usage and
# exits with 1 or 2; |3| is where its output goes.
expectUsage() {
  local program=$1 where=$2 out=$3 status=0
  shift 3
  "$@" "$program" >"$out" 2>&1 || status=$?
  if { [ "$status" != 1 ] && [ "$status" != 2 ]; } || ! grep -q . "$out"; then
    cat "$out"
    ciFail "$(basename "$program") without arguments exited with $status $where"
  fi
}

# A copy of the example kit made in directory |2| (which must not be there
# yet), its users.dat replaced by file |3| when one is given, and its
# bulletins made afresh by tavro |1| (an absolute path).
kitBulletins() {
  cp -r examples "$2"
  rm -f "$2"/bulletins/*.ans
  [ $# -lt 3 ] || cp "$3" "$2/users.dat"
  (cd "$2" && "$1" example.cfg >/dev/null)
}

# Fails unless the six bulletins in directory |1| are those in |2|; |3|
# says where |1|'s were made.
expectSameBulletins() {
  local name
  for name in calls posts uploads downloads ulkb dlkb; do
    cmp "$1/$name.ans" "$2/$name.ans" || ciFail "$3 made another $name.ans"
  done
}

# Installs the Debian packages named, with one apt-get update before.
aptInstall() {
  [ $# -gt 0 ] || return 0
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$@"
}

# What every stage needs, by the README's line for a fresh machine, as
# written; that line must install every one of them.
basicTools() {
  local -a missing=()
  local line package
  command -v cmake >/dev/null || missing+=(cmake)
  command -v g++ >/dev/null || missing+=(g++)
  command -v make >/dev/null || missing+=(make)
  dpkg -s libgtest-dev >/dev/null 2>&1 || missing+=(libgtest-dev)
  # The fault tests watch the system calls of a run with strace.
  command -v strace >/dev/null || missing+=(strace)
  # The example kit's tests: its pictures and its systemd units.
  command -v ansilove >/dev/null || missing+=(ansilove)
  command -v systemd-analyze >/dev/null || missing+=(systemd)
  # The nightly page's face, which its tests and the wine stage's
  # comparison of the Windows page embed.
  [ -e "$CI_FACE" ] || missing+=(fonts-pc)
  # The README's package line: cpack's dependencies of the package.
  command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
  command -v file >/dev/null || missing+=(file)
  line=$(docLine README.md 'apt-get update && apt-get install -y --no-install-recommends g++ ')
  for package in cmake g++ make libgtest-dev strace ansilove systemd fonts-pc dpkg-dev file; do
    [[ " $line " == *" $package "* ]] || ciFail "the README's set-up line does not install $package"
  done
  if [ ${#missing[@]} -gt 0 ]; then
    (export DEBIAN_FRONTEND=noninteractive; runLine "$line")
  fi
}

# The other platforms: cross toolchains, wine, qemu and the packaging
# tools. dpkg-shlibdeps finds the dependencies of an arm package in the
# target's own libc6 and libstdc++6, installed as foreign architectures
# beside the machine's, at the machine's versions (the copies of a library
# must match).
crossTools() {
  local started=$SECONDS libc_version libstdcxx_version arch
  local -a cross=()
  command -v x86_64-w64-mingw32-g++ >/dev/null || cross+=(g++-mingw-w64-x86-64)
  command -v wine >/dev/null || cross+=(wine wine64)
  command -v s390x-linux-gnu-g++ >/dev/null || cross+=(g++-s390x-linux-gnu)
  command -v aarch64-linux-gnu-g++ >/dev/null || cross+=(g++-aarch64-linux-gnu)
  command -v arm-linux-gnueabihf-g++ >/dev/null || cross+=(g++-arm-linux-gnueabihf)
  command -v arm-linux-gnueabi-g++ >/dev/null || cross+=(g++-arm-linux-gnueabi)
  command -v qemu-s390x >/dev/null || cross+=(qemu-user)
  [ -f /usr/src/googletest/CMakeLists.txt ] || cross+=(googletest)
  command -v dpkg-shlibdeps >/dev/null || cross+=(dpkg-dev)
  command -v lintian >/dev/null || cross+=(lintian)
  command -v hardening-check >/dev/null || cross+=(devscripts)
  command -v groff >/dev/null || cross+=(groff-base)
  command -v unzip >/dev/null || cross+=(unzip)
  libc_version=$(dpkg-query -W -f='${Version}' libc6)
  libstdcxx_version=$(dpkg-query -W -f='${Version}' libstdc++6)
  for arch in arm64 armhf armel; do
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      dpkg --add-architecture "$arch"
    fi
    dpkg -s "libc6:$arch" >/dev/null 2>&1 || cross+=("libc6:$arch=$libc_version")
    dpkg -s "libstdc++6:$arch" >/dev/null 2>&1 || cross+=("libstdc++6:$arch=$libstdcxx_version")
  done
  aptInstall ${cross[@]+"${cross[@]}"}
  echo "ci: cross tools ready after $((SECONDS - started)) s"
}
