#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for this project. With --windows also the
# 32-bit Windows cross compiler and 32-bit Wine. Installs only what is missing.
set -euo pipefail

want=(cmake ninja-build g++ pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
      libssl-dev nlohmann-json3-dev python3 binutils
      clang libclang-rt-14-dev)  # the fuzz and tsan presets: libFuzzer and the sanitizers' runtimes
if [[ "${1:-}" == "--windows" ]]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    need_update=1
  fi
  # libgcrypt for station-sim.exe's SM4 (the cross toolchain has no OpenSSL).
  want+=(g++-mingw-w64-i686 wine wine32:i386 libgcrypt-mingw-w64-dev)
fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})) || [[ -n "${need_update:-}" ]]; then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  echo "installing: ${missing[*]:-(package lists only)}"
  "${sudo_cmd[@]}" apt-get update -qq
  if ((${#missing[@]})); then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
fi
