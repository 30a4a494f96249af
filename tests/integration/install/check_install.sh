#!/usr/bin/env bash
# check_install.sh BUILD_DIR CONSUMER_DIR VERSION CC MAKE_PROGRAM
# Installs BUILD_DIR into a fresh prefix and checks what an integrator finds there:
# headers, versioned sonames with debug information split off, pkg-config flags, the
# CMake package, the udev rule; then builds two small programs against the prefix (CMake
# and pkg-config) and runs them against the installed station-sim.
set -euo pipefail
build=$1 consumer=$2 version=$3 cc=$4 make_program=$5
major=${version%%.*}
work=$(mktemp -d /tmp/cardstation-install-XXXXXX)
sim=
cleanup() {
  [[ -n $sim ]] && { kill -TERM "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; }
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }

for header in StationCall.h ReaderResult.h Corvex.h Marlex.h KRTPrinter.h; do
  [[ -f $prefix/include/$header ]] || fail "include/$header missing"
done

# Every installed library: real file, soname link, development link, soname, no debug
# sections left, its debug file beside it, a pkg-config file that names it.
libs=()
for real in "$prefix"/lib/lib*.so."$version"; do
  file=${real##*/} name=${file#lib}; name=${name%.so.$version}
  libs+=("$name")
  [[ $(readlink "$prefix/lib/lib$name.so.$major") == "$file" ]] || fail "lib$name.so.$major does not point at $file"
  [[ $(readlink "$prefix/lib/lib$name.so") == "lib$name.so.$major" ]] || fail "lib$name.so does not point at the soname"
  soname=$(readelf -d "$real" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [[ $soname == "lib$name.so.$major" ]] || fail "$file has soname '$soname'"
  ! readelf -S "$real" | grep -q '\.debug_info' || fail "$file still holds its debug information"
  [[ -s $prefix/lib/.debug/$file.debug ]] || fail "no debug file for $file"
  flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs "$name") || fail "pkg-config $name"
  flags=${flags% }
  [[ $flags == "-I$prefix/include -L$prefix/lib -l$name" ]] || fail "pkg-config $name gives '$flags'"
  [[ $(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --modversion "$name") == "$version" ]] || fail "$name.pc version"
done
for name in Corvex Marlex KRTPrinter; do
  [[ " ${libs[*]} " == *" $name "* ]] || fail "lib$name.so.$version not installed"
done
[[ -x $prefix/bin/station-sim && -x $prefix/bin/cardstation ]] || fail "programs missing"
# A pkg-config file is there to build against a header: none without one.
for pc in "$prefix"/lib/pkgconfig/*.pc; do
  lib=$(sed -n 's/^Libs: .* -l\(.*\)$/\1/p' "$pc")
  [[ -f $prefix/include/$lib.h ]] || fail "${pc##*/} is installed without a header include/$lib.h"
done

rule=$prefix/lib/udev/rules.d/60-cardstation-readers.rules
[[ -f $rule ]] || fail "udev rule missing"
for product in 5678 5689; do
  grep -E "^SUBSYSTEM==\"hidraw\", ATTRS\{idVendor\}==\"1234\", ATTRS\{idProduct\}==\"$product\", TAG\+=\"uaccess\"$" "$rule" >/dev/null ||
    fail "udev rule has no line for 1234:$product"
done

# The consumers run against the installed simulator on a private bus.
bus=$work/bus
"$prefix/bin/station-sim" --bus "$bus" 2>"$work/sim.log" &
sim=$!
for _ in $(seq 1 500); do
  [[ -S $bus/control && -S $bus/hid/1234_5678 ]] && break
  sleep 0.02
done
[[ -S $bus/hid/1234_5678 ]] || { cat "$work/sim.log"; fail "station-sim did not start"; }
export CARDSTATION_VBUS=$bus

cmake -S "$consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_MAKE_PROGRAM="$make_program" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" >"$work/consumer.log" 2>&1 &&
  cmake --build "$work/cmake-build" >>"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "CMake consumer build"; }
out=$("$work/cmake-build/corvex_consumer") || fail "CMake consumer: $out"
[[ $out == "firmware RDR 3.12, printer library 2.6.2" ]] || fail "CMake consumer printed '$out'"

# pkg-config, as a Makefile would use it.
read -r -a flags <<<"$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs Marlex)"
"$cc" -Wall -Werror "$consumer/marlex_consumer.c" "${flags[@]}" -Wl,-rpath,"$prefix/lib" \
  -o "$work/marlex_consumer" || fail "pkg-config consumer build"
out=$("$work/marlex_consumer") || fail "pkg-config consumer: $out"
[[ $out == "firmware RDR 3.12" ]] || fail "pkg-config consumer printed '$out'"

# The installed tool finds the installed libraries by itself.
out=$("$prefix/bin/cardstation" probe) || fail "installed cardstation probe: $out"
[[ $out == *"RDR 3.12"* ]] || fail "installed cardstation printed '$out'"
# A runtime-only install: the runtime names alone, no development links, headers or
# pkg-config files. The tool and TALV_Cardlib (loading SORNCard) still find everything.
runtime=$work/runtime
cp -a "$prefix" "$runtime"
find "$runtime/lib" -name 'lib*.so' -type l -delete
rm -rf "$runtime/include" "$runtime/lib/pkgconfig" "$runtime/lib/cmake"
out=$("$runtime/bin/cardstation" probe 2>&1) || fail "runtime-only cardstation probe: $out"
if [[ -f $runtime/lib/libTALV_Cardlib.so.$version ]]; then
  out=$("$runtime/bin/cardstation" demo 2>&1) || fail "runtime-only cardstation demo: $out"
fi
echo "installed package in $prefix: ${libs[*]}; both consumers ran"
