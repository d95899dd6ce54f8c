#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and builds the example host against it twice:
# with find_package(ZRAudio) and with pkg-config. Both hosts must run.
set -euo pipefail
build=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
export ZRAUDIO_WAVE_BACKEND=virtual
export LD_LIBRARY_PATH=$prefix/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

cmake -S "$src/host" -B "$work/cmake-host" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
"$work/cmake-host/host" "$prefix/lib/libZRAudio.so"

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046
g++ -std=c++20 "$src/host/host.cpp" -o "$work/pc-host" $(pkg-config --cflags --libs zraudio) -ldl
"$work/pc-host" "$prefix/lib/libZRAudio.so"
