#!/usr/bin/env bash
# check_install_windows.sh BUILD_DIR CONSUMER_SOURCE CC EMULATOR
# Installs the Windows build into a fresh prefix, checks the DLLs, import libraries and
# headers, then builds CONSUMER_SOURCE against the prefix and runs it under EMULATOR.
set -euo pipefail
build=$1 source=$2 cc=$3 emulator=$4
work=$(mktemp -d /tmp/cardstation-wininstall-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }
for name in Corvex Marlex KRTPrinter; do
  [[ -f $prefix/bin/$name.dll ]] || fail "bin/$name.dll missing"
  [[ -f $prefix/lib/lib$name.dll.a ]] || fail "lib/lib$name.dll.a missing"
  [[ -f $prefix/include/$name.h ]] || fail "include/$name.h missing"
  [[ -f $prefix/bin/.debug/$name.dll.debug ]] || fail "no debug file for $name.dll"
done
[[ -f $prefix/include/StationCall.h && -f $prefix/include/ReaderResult.h ]] || fail "shared headers missing"

"$cc" -Wall -Werror -I"$prefix/include" "$source" -L"$prefix/lib" -lCorvex -lKRTPrinter \
  -o "$work/consumer.exe" || fail "the consumer does not build against the import libraries"
cp "$prefix"/bin/*.dll "$work/"
out=$(cd "$work" && $emulator ./consumer.exe | tr -d '\r') || fail "consumer: $out"
[[ $out == "no reader (16), printer library 2.6.2" ]] || fail "consumer printed '$out'"
echo "installed Windows package in $prefix; the consumer ran"
