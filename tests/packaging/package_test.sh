#!/usr/bin/env bash
# The Debian packages of a build tree as a new machine gets them: made with cpack, listed,
# their units checked by systemd-analyze and compared with what `ORVI2KService 1` writes,
# extracted into a temporary root with dpkg-deb -x, their manual pages rendered, their
# programs run from there (--version, --help) and a round trip made with them through a port
# (round_trip.sh). The console's package is checked when the tree has the console.
#
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/orvi-package-XXXXXX")
# Kept after a failure, for a look at the logs.
trap 'if [ $? = 0 ]; then rm -rf "$work"; else echo "package test: files kept in $work" >&2; fi' EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}

# --- the packages ---
cpack --config "$build/CPackConfig.cmake" -B "$work/debs" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
components=$(sed -n 's/^set(CPACK_COMPONENTS_ALL "\(.*\)")$/\1/p' "$build/CPackConfig.cmake" | tr ';' ' ')
multiarch=$(gcc -print-multiarch)
version_text=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")

# What each package must hold (beside its manual pages).
declare -A holds=(
  [common]="./usr/bin/orvireg ./usr/lib/tmpfiles.d/orvi2000.conf ./usr/share/man/man1/orvireg.1.gz"
  [service]="./usr/sbin/ORVI2KService ./usr/lib/systemd/system/ORVI2KSVC.service ./usr/share/man/man8/ORVI2KService.8.gz"
  [driver]="./usr/sbin/ORVIDriver ./usr/lib/systemd/system/ORVI.service ./usr/share/man/man8/ORVIDriver.8.gz"
  [preload]="./usr/lib/$multiarch/liborvi_preload.so ./usr/bin/orvirun ./usr/share/man/man1/orvirun.1.gz"
  [agsim]="./usr/bin/agsim ./usr/share/man/man1/agsim.1.gz ./usr/share/doc/orvi2000-agsim/examples/demo.conf"
  [console]="./usr/bin/ORVI2000 ./usr/share/man/man1/ORVI2000.1.gz"
)
root=$work/root
mkdir -p "$root"
for c in common service driver preload agsim console; do
  if [[ " $components " != *" $c "* ]]; then
    [ "$c" = console ] && { echo "package test: no console in this tree, its package is not made"; continue; }
    fail "component $c is not packaged"
  fi
  deb=$(ls "$work/debs"/orvi2000-"$c"_*.deb 2>/dev/null) || fail "no package orvi2000-$c"
  listing=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
  for path in ${holds[$c]}; do
    grep -qx -- "$path" <<<"$listing" || fail "orvi2000-$c lacks $path"
  done
  depends=$(dpkg-deb -f "$deb" Depends)
  [[ "$depends" == *libc6* ]] || fail "orvi2000-$c depends on no C library: $depends"
  dpkg-deb -x "$deb" "$root"
done
for c in common service driver; do
  [[ "$(dpkg-deb -f "$work/debs"/orvi2000-"$c"_*.deb Depends)" == *libsqlite3* ]] ||
    fail "orvi2000-$c does not depend on SQLite, which it links"
done

# The preload library sits in a folder the loader searches on its own.
ld_so=$(readelf -l "$root/usr/sbin/ORVI2KService" | sed -n 's/.*interpreter: \(.*\)]/\1/p')
search_path=$("$ld_so" --help)
grep -q "/usr/lib/$multiarch (system search path)" <<<"$search_path" ||
  fail "/usr/lib/$multiarch is not on the loader's search path"

# Nothing is started or enabled by a maintainer script.
for c in common service driver; do
  mkdir -p "$work/ctl-$c"
  dpkg-deb -e "$work/debs"/orvi2000-"$c"_*.deb "$work/ctl-$c"
  commands=$(cat "$work/ctl-$c"/*inst "$work/ctl-$c"/*rm | grep -v '^[[:space:]]*#')
  if grep -Eq "(systemctl|deb-systemd-invoke)[^|]*(enable|start|restart)" <<<"$commands"; then
    fail "a maintainer script of orvi2000-$c starts or enables a unit"
  fi
done

# --- the units ---
unit_dir=$root/usr/lib/systemd/system
grep -q '^ExecStart="/usr/sbin/ORVI2KService"$' "$unit_dir/ORVI2KSVC.service" || fail "service unit: $(cat "$unit_dir/ORVI2KSVC.service")"
grep -q '^ExecStart="/usr/sbin/ORVIDriver"$' "$unit_dir/ORVI.service" || fail "driver unit: $(cat "$unit_dir/ORVI.service")"
grep -q '^ExecReload=/bin/kill -HUP \$MAINPID$' "$unit_dir/ORVI.service" ||
  fail "the driver's unit does not reload it with SIGHUP: $(cat "$unit_dir/ORVI.service")"
if systemd-analyze --version >/dev/null 2>&1; then
  # verify looks for the targets the units name and every command they run below its root:
  # a root of its own with the units, our programs, the system's targets and the system's
  # copies of the other commands (kill, sh, ...).
  vroot=$work/verify-root
  mkdir -p "$vroot/usr/lib/systemd" "$vroot/lib/systemd"
  cp -a "$unit_dir" "$vroot/usr/lib/systemd/"
  cp -a "$root/usr/sbin" "$vroot/usr/"
  cp -a /lib/systemd/system "$vroot/lib/systemd/"
  for command in $(sed -n 's/^Exec[A-Za-z]*=[-@:+!]*"\{0,1\}\(\/[^" ]*\).*/\1/p' "$unit_dir"/*.service); do
    [ -e "$vroot$command" ] && continue
    [ -x "$command" ] || fail "the units run $command, which this system lacks"
    mkdir -p "$vroot$(dirname "$command")"
    cp "$(readlink -f "$command")" "$vroot$command"
  done
  out=$(systemd-analyze verify --root="$vroot" /usr/lib/systemd/system/ORVI.service \
    /usr/lib/systemd/system/ORVI2KSVC.service 2>&1) || fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify: $out"
else
  echo "package test: systemd-analyze is missing, units not verified"
fi
# The packaged units are the ones `ORVI2KService 1` writes, apart from paths and ORVI_ROOT.
install_root=$work/install
mkdir -p "$install_root"
ORVI_ROOT=$install_root "$root/usr/sbin/ORVI2KService" 1 >/dev/null 2>&1
for unit in ORVI.service ORVI2KSVC.service; do
  written=$(sed -e "s|$root||g" -e '/^Environment="ORVI_ROOT=/d' "$install_root/systemd/$unit")
  [ "$written" = "$(cat "$unit_dir/$unit")" ] ||
    fail "$unit differs from the installed one:"$'\n'"$written"$'\n---\n'"$(cat "$unit_dir/$unit")"
done

# --- the manual pages render without warnings ---
pages="man8/ORVI2KService.8 man8/ORVIDriver.8 man1/orvireg.1 man1/agsim.1 man1/orvirun.1"
[[ " $components " != *" console "* ]] || pages+=" man1/ORVI2000.1"
for page in $pages; do
  file=$root/usr/share/man/$page.gz
  [ -f "$file" ] || fail "no manual page $page"
  warnings=$(zcat "$file" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$page: $warnings"
  text=$(MANWIDTH=80 man -l "$file" 2>/dev/null | col -b)
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO"; do
    grep -q "^$section" <<<"$text" || fail "$page has no $section"
  done
done

# --- the programs run from the extracted tree ---
bin=$root/usr/bin
sbin=$root/usr/sbin
# Whole outputs first: grep -q leaves early, and a writer cut off would fail the pipe.
for program in "$sbin/ORVI2KService" "$sbin/ORVIDriver" "$bin/orvirun"; do
  out=$("$program" --version) || fail "$program --version failed"
  [[ "$out" == *" $version_text"* ]] || fail "$program --version: $out"
done
for program in "$sbin/ORVI2KService" "$sbin/ORVIDriver" "$bin/orvirun" "$bin/orvireg" "$bin/agsim"; do
  out=$("$program" --help) || fail "$program --help failed"
  [[ "$out" == Usage* ]] || fail "$program --help: $out"
done
if [ -x "$bin/ORVI2000" ]; then
  [ -n "$(readelf -d "$bin/ORVI2000" | grep NEEDED)" ] || fail "ORVI2000 links nothing"
fi

AGSIM=$bin/agsim SERVICE=$sbin/ORVI2KService DRIVER=$sbin/ORVIDriver ORVIREG=$bin/orvireg \
  ORVIRUN=$bin/orvirun "$here/round_trip.sh" "$work/round-trip" || fail "the round trip failed"
echo "package test: ok ($components)"
