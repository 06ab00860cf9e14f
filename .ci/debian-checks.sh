# The checks of a built Debian source package that need more than its
# files: sourced by .ci/stage/debian (after lib.sh) once lintian and blhc
# have passed, which then calls debianChecks DIR. DIR holds what
# dpkg-buildpackage made: the .dsc with its tarball, the .changes and the
# .debs. Three checks, each printing its figures:
#
#   autopkgtest  the package's own tests (debian/tests) against the .debs
#                of DIR, installed on this machine (the null server);
#   reprotest    the source package built twice, the second time with the
#                time, build path, umask, locale, environment and more
#                varied: the binary packages must be the same;
#   upgrade      the package of the last commit's parent installed, this
#                one installed over it, its programs run, then purged:
#                every path of the file system's packaged and configuration
#                trees as it was before, nothing left behind.
#
# autopkgtest and the upgrade install tavro on this machine itself: they
# refuse to run when a tavro package is there already (not theirs to
# replace), take a lock so that two runs never meet, and purge what they
# installed, also when they fail.

# The tools of these checks, installed when missing.
debianCheckTools() {
  local -a missing=()
  command -v autopkgtest >/dev/null || missing+=(autopkgtest)
  command -v reprotest >/dev/null || missing+=(reprotest)
  # reprotest's time and file ordering variations.
  command -v faketime >/dev/null || missing+=(faketime)
  command -v disorderfs >/dev/null || missing+=(disorderfs)
  # The sources of the locale that reprotest's second build runs in.
  [ -f /usr/share/i18n/locales/et_EE ] || missing+=(locales)
  aptInstall ${missing[@]+"${missing[@]}"}
}

# Writes an apt configuration to |1|/apt.conf whose one source is the
# repository autopkgtest publishes while it runs, its lists kept in
# |1|/lists: every apt-get of these checks installs only the packages it is
# given, never one from the archive, and loads in a moment where the
# machine's own lists take seconds. The packages' dependencies must be
# installed already (they are the C and C++ libraries that the compiler
# needs too). Prints the file's name.
privateApt() {
  local dir=$1
  mkdir -p "$dir/lists/partial"
  cat >"$dir/apt.conf" <<EOF
Dir::Etc::SourceList "/etc/apt/sources.list.d/autopkgtest.list";
Dir::Etc::SourceParts "/dev/null";
Dir::State::Lists "$dir/lists/";
Dir::Cache::pkgcache "";
Dir::Cache::srcpkgcache "";
DPkg::Lock::Timeout "300";
EOF
  printf '%s\n' "$dir/apt.conf"
}

# Prints the dpkg status of package |1| as dpkg-query abbreviates it
# (ii, rc...), or nothing when it is not installed (dpkg knows it not, or
# as not installed: un, pn).
packageStatus() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | tr -d ' ') || true
  [[ $status == ?n* ]] || printf '%s\n' "$status"
}

# Purges tavro with the apt configuration |1| when it is installed: the
# cleanup of a check that installed it.
purgeTavro() {
  if [ -n "$(packageStatus tavro)" ]; then
    APT_CONFIG=$1 DEBIAN_FRONTEND=noninteractive apt-get purge -y tavro >/dev/null
  fi
}

# What the packages of this machine have made of its file system, to be the
# same before a package is installed and after it is purged: every path
# under /usr, /etc, /opt and /var/lib with its type, mode and owner, a
# file's size and time too (a directory's changes with every name added and
# removed), dpkg's database of packages, alternatives, diversions and
# overrides, and apt's marks of packages installed automatically; the
# package lists and caches, logs and dpkg's own journal apart, which every
# apt-get changes.
systemSnapshot() {
  find /usr /etc /opt /var/lib -xdev \
    \( -path /var/lib/apt -o -path /var/lib/dpkg \) -prune -o \
    \( -type d -printf '%p d %m %U %G\n' \) -o -printf '%p %y %m %U %G %s %T@\n' 2>/dev/null |
    LC_ALL=C sort
  echo "--- dpkg"
  dpkg-query -W -f='${binary:Package} ${Version} ${db:Status-Abbrev}\n' | LC_ALL=C sort
  ls /var/lib/dpkg/info | LC_ALL=C sort
  find /var/lib/dpkg/alternatives -printf '%p %s %T@\n' | LC_ALL=C sort
  cat /var/lib/dpkg/diversions /var/lib/dpkg/statoverride /var/lib/apt/extended_states 2>/dev/null || true
}

# Fails unless snapshots |1| and |2| (systemSnapshot) are the same, saying
# what |3| changed.
expectSameSystem() {
  if ! diff "$1" "$2" >"$1.diff"; then
    head -n 60 "$1.diff"
    ciFail "$3 changed the file system or the dpkg database (above: < before, > after)"
  fi
  echo "ci: $3: all $(grep -c . "$1") paths and dpkg entries as they were"
}

# autopkgtest of DIR |1|'s .changes on this machine (its .debs installed
# through the apt configuration |2|), in directory |3|; prints each test's
# result.
checkAutopkgtest() {
  local dir=$1 apt=$2 work=$3 changes status=0 started=$SECONDS
  changes=$(echo "$dir"/tavro_"$CI_VERSION"_*.changes)
  [ -f "$changes" ] || ciFail "no .changes in $dir"
  APT_CONFIG=$apt autopkgtest --output-dir "$work/autopkgtest" "$changes" -- null \
    >"$work/autopkgtest.log" 2>&1 || status=$?
  sed -n '/@@@@@@@@@@@@@@@@@@@@ summary/,$p' "$work/autopkgtest.log" |
    grep -E '^[^ ]+ +(PASS|FAIL|SKIP|FLAKY)' | sed 's/^/ci: autopkgtest: /' || true
  if [ "$status" != 0 ]; then
    cat "$work/autopkgtest.log"
    ciFail "autopkgtest failed with status $status"
  fi
  purgeTavro "$apt"
  echo "ci: autopkgtest passed in $((SECONDS - started)) s"
}

# Writes to |1|/taskset a stand-in for taskset(1), which reprotest finds
# first on its PATH: reprotest pins each build to CPUs it numbers from 0 to
# nproc - 1, which are other CPUs than this process's own when it was given
# some only (taskset -c 2-14 on a shared machine); the stand-in takes each
# number as a place in the list of CPUs allowed, so that a build keeps to
# them.
cpuStandIn() {
  mkdir -p "$1"
  cat >"$1/taskset" <<'EOF2'
#!/bin/bash
set -euo pipefail
if [ "${1-}" = -a ] && [ "${2-}" = -c ] && [ $# -gt 3 ]; then
  allowed=()
  IFS=, read -ra ranges <<<"$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)"
  for range in "${ranges[@]}"; do
    for ((cpu = ${range%-*}; cpu <= ${range#*-}; cpu++)); do allowed+=("$cpu"); done
  done
  IFS=, read -ra asked <<<"$3"
  mapped=()
  for place in "${asked[@]}"; do mapped+=("${allowed[place]}"); done
  shift 3
  exec /usr/bin/taskset -a -c "$(IFS=,; echo "${mapped[*]}")" "$@"
fi
exec /usr/bin/taskset "$@"
EOF2
  chmod +x "$1/taskset"
}

# Writes to directory |1| the locales of reprotest's two builds, C.UTF-8 and
# the Estonian et_EE.UTF-8 of the varied one (whose order of letters is
# unlike English), for LOCPATH: this machine may have generated neither,
# and generating them in the system's place is not these checks' to do.
buildLocales() {
  mkdir -p "$1"
  cp -r /usr/lib/locale/C.utf8 "$1/"
  localedef -i et_EE -f UTF-8 "$1/et_EE.UTF-8"
}

# reprotest of DIR |1|'s .dsc in |2|: two builds, the second with every
# variation reprotest knows varied but the user (which needs a second
# account and sudo, neither of which a CI machine need have), built without
# their tests (nocheck: the tests build nothing that is packaged, which the
# comparison with DIR's .debs, built with them, shows). The first build
# runs on two CPUs rather than one, which would make it the slowest part of
# these checks; the second on a number drawn from three to all there are
# (the same two on a machine of two). Prints the variations, the verdict,
# the packages' checksums, and whether the packages of DIR are those too.
checkReprotest() {
  local dir=$1 work=$2 dsc status=0 started=$SECONDS deb
  dsc=$dir/tavro_$CI_VERSION.dsc
  [ -f "$dsc" ] || ciFail "no $dsc"
  cpuStandIn "$work/bin"
  buildLocales "$work/locales"
  PATH=$work/bin:$PATH LOCPATH=$work/locales DEB_BUILD_OPTIONS="nocheck parallel=$CI_JOBS" \
    reprotest --verbosity 1 --min-cpus 2 --no-diffoscope --store-dir "$work/reprotest" --vary=-user_group \
    "$dsc" -- null >"$work/reprotest.log" 2>&1 || status=$?
  grep -E 'INFO:reprotest:build "experiment-1"|variation|Reproduction|^[0-9a-f]{64} ' "$work/reprotest.log" |
    sed 's/^/ci: reprotest: /' || true
  if [ "$status" != 0 ]; then
    tail -n 100 "$work/reprotest.log"
    if command -v diffoscope >/dev/null && [ -d "$work/reprotest/experiment-1" ]; then
      diffoscope "$work/reprotest/control" "$work/reprotest/experiment-1" | head -n 200 || true
    fi
    ciFail "reprotest: the two builds differ (or a build failed), status $status"
  fi
  for deb in "$dir"/*.deb; do
    cmp "$deb" "$work/reprotest/control/source-root/$(basename "$deb")" ||
      ciFail "$(basename "$deb") built without its tests differs from $deb"
  done
  echo "ci: reprotest: reproducible; $(cd "$dir" && echo *.deb) of $dir are those of its nocheck builds," \
    "in $((SECONDS - started)) s"
}

# Builds the package of the last commit's parent in |1|/previous and prints
# its name: by its source package (nocheck) when that commit has debian/,
# else by its README's package line (cpack), as written but for the suite,
# which the package does not hold (there is no release yet to take it from).
previousPackage() {
  local work=$1 rev tree line arch deb status=0
  rev=$(git -C "$CI_TOP" rev-parse --verify -q 'HEAD^') || ciFail "HEAD has no parent to upgrade from"
  arch=$(dpkg --print-architecture)
  tree=$work/previous/tavro
  mkdir -p "$tree"
  git -C "$CI_TOP" -c tar.umask=0022 archive --format=tar "$rev" | tar -x -C "$tree"
  if [ -f "$tree/debian/control" ]; then
    echo "ci: the previous package, $(git -C "$CI_TOP" log -1 --format='%h %s' "$rev"), by its source package" >&2
    (cd "$tree" && DEB_BUILD_OPTIONS="nocheck parallel=$CI_JOBS" dpkg-buildpackage -us -uc -b) \
      >"$work/previous/build.log" 2>&1 || status=$?
    deb=$(echo "$work"/previous/tavro_*_"$arch".deb)
  else
    echo "ci: the previous package, $(git -C "$CI_TOP" log -1 --format='%h %s' "$rev"), by its README" >&2
    line=$(docLine "$tree/README.md" 'cmake -S . -B build && cmake --build build -j 8 && (cd build && cpack ')
    line=$(withJobs "$line" '-j 8')
    line=$(substituted "$line" 'cmake -S . -B build ' 'cmake -S . -B build -DTAVRO_BUILD_TESTS=OFF ')
    (cd "$tree" && runLine "$line") >"$work/previous/build.log" 2>&1 || status=$?
    deb=$(echo "$tree"/build/tavro_*_"$arch".deb)
  fi
  if [ "$status" != 0 ] || [ ! -f "$deb" ]; then
    tail -n 40 "$work/previous/build.log" >&2
    ciFail "the package of $rev did not build"
  fi
  printf '%s\n' "$deb"
}

# apt-get with the apt configuration |1| and the arguments after it, as the
# README installs a package: answering yes, without recommended packages
# (which a purge leaves behind), its output in |2|.
aptRun() {
  local apt=$1 log=$2
  shift 2
  echo "ci: \$ apt-get $*" >&2
  APT_CONFIG=$apt DEBIAN_FRONTEND=noninteractive apt-get -y --no-install-recommends "$@" >"$log" 2>&1 ||
    { cat "$log"; ciFail "apt-get $* failed"; }
}

# The names of the files and links (not directories) that package |1|
# installs, absolute, sorted.
debFiles() {
  debContents "$1" | grep -v '/$' | sed 's|^\.||'
}

# Package |2| (the previous one) installed by apt-get, package |3| over it,
# its tests (debian/tests of source tree |4|) run on the installed
# programs, then purged; |1| is the apt configuration, |5| the work
# directory. The file system and dpkg's database end as they began; after
# the upgrade dpkg holds exactly the new package's files, their checksums
# its own, and no file of the old one that the new one lacks is left.
checkUpgrade() {
  local apt=$1 old=$2 new=$3 source=$4 work=$5 started=$SECONDS oldv newv test file
  local -a same=()
  oldv=$(dpkg-deb -f "$old" Version)
  newv=$(dpkg-deb -f "$new" Version)
  # The same version (no release between the two): apt-get sees nothing to
  # do unless told to reinstall, and dpkg then unpacks the new files over
  # the old ones as it upgrades.
  [ "$oldv" != "$newv" ] || same=(--reinstall)
  systemSnapshot >"$work/before.txt"
  aptRun "$apt" "$work/apt-old.log" install "$old"
  [ "$(packageStatus tavro)" = ii ] && [ "$(dpkg-query -W -f='${Version}' tavro)" = "$oldv" ] ||
    ciFail "apt-get did not install $old"
  aptRun "$apt" "$work/apt-new.log" install ${same[@]+"${same[@]}"} "$new"
  grep -F "Unpacking tavro ($newv) over ($oldv)" "$work/apt-new.log" ||
    ciFail "apt-get did not unpack $(basename "$new") over $(basename "$old")"
  [ "$(packageStatus tavro)" = ii ] || ciFail "tavro $newv is not installed after the upgrade"
  debFiles "$new" >"$work/new-files.txt"
  dpkg-query -L tavro | LC_ALL=C sort | while read -r file; do
    [ -d "$file" ] && [ ! -L "$file" ] || printf '%s\n' "$file"
  done >"$work/owned.txt"
  diff "$work/new-files.txt" "$work/owned.txt" || ciFail "after the upgrade dpkg lists other files than $new holds"
  dpkg --verify tavro || ciFail "after the upgrade tavro's files are not those of its package (dpkg --verify)"
  debFiles "$old" | LC_ALL=C comm -23 - "$work/new-files.txt" | while read -r file; do
    [ ! -e "$file" ] && [ ! -L "$file" ] || printf '%s\n' "$file"
  done >"$work/left.txt"
  [ ! -s "$work/left.txt" ] || { cat "$work/left.txt"; ciFail "files of the old package are left after the upgrade"; }
  echo "ci: upgrade from $(basename "$old") ($(debFiles "$old" | wc -l) files) to $(basename "$new")" \
    "($(wc -l <"$work/new-files.txt") files): dpkg holds the new package's files, none of the old one's left"
  for test in $(sed -n 's/^Tests: *//p' "$source/debian/tests/control"); do
    mkdir "$work/test-$test"
    (cd "$source" && AUTOPKGTEST_TMP=$work/test-$test sh "debian/tests/$test") ||
      ciFail "debian/tests/$test fails on the upgraded package"
  done
  aptRun "$apt" "$work/apt-purge.log" purge tavro
  [ -z "$(packageStatus tavro)" ] || ciFail "tavro is still known to dpkg after its purge: $(packageStatus tavro)"
  systemSnapshot >"$work/after.txt"
  expectSameSystem "$work/before.txt" "$work/after.txt" "installing $(basename "$old"), upgrading and purging"
  echo "ci: install, upgrade and purge checked in $((SECONDS - started)) s"
}

# The checks of the packages that dpkg-buildpackage made in DIR |1| (see
# the head of this file); what they print ends with the time they took.
debianChecks() {
  local dir=$1 started=$SECONDS work apt lock package status new source old
  [ "$(id -u)" = 0 ] || ciFail "the Debian checks install and purge packages: they run as root"
  debianCheckTools
  newTempDir work
  apt=$(privateApt "$work/apt")
  # One run at a time installs tavro on this machine.
  exec {lock}>/run/lock/tavro-debian-checks.lock
  flock -w 900 "$lock" || ciFail "another run of the Debian checks holds /run/lock/tavro-debian-checks.lock"
  for package in tavro tavro-dbgsym; do
    status=$(packageStatus "$package")
    [ -z "$status" ] ||
      ciFail "$package is installed here (dpkg status $status): these checks install and purge tavro and will not replace it; purge it first"
  done
  pushCleanup purgeTavro "$apt"
  new=$(echo "$dir"/tavro_"$CI_VERSION"_"$(dpkg --print-architecture)".deb)
  [ -f "$new" ] || ciFail "no $new"
  dpkg-source -x "$dir/tavro_$CI_VERSION.dsc" "$work/source" >/dev/null
  source=$work/source

  systemSnapshot >"$work/before-autopkgtest.txt"
  checkAutopkgtest "$dir" "$apt" "$work"
  systemSnapshot >"$work/after-autopkgtest.txt"
  expectSameSystem "$work/before-autopkgtest.txt" "$work/after-autopkgtest.txt" "autopkgtest and the purge after it"

  checkReprotest "$dir" "$work"

  old=$(previousPackage "$work")
  checkUpgrade "$apt" "$old" "$new" "$source" "$work"
  echo "ci: Debian checks (autopkgtest, reprotest, upgrade and purge) passed in $((SECONDS - started)) s"
}
