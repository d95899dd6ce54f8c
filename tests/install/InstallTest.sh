#!/usr/bin/env bash
# Builds the libraries, the module and the tool alone (no tests: what the main job builds) for a
# multiarch library folder, as Debian lays it out, installs them into a fresh prefix and uses
# the install as a user would, with no LD_LIBRARY_PATH: runs the installed tool, compiles
# every installed header on its own, finds the host reference, and builds the minimal host and
# the installed examples against the install twice (find_package(ZRAudio) and pkg-config); the
# hosts must load the module and run, and the examples do what they say (RunExamples.sh).
set -euo pipefail
# A step that fails without a word (a grep -q, a test) still says which it was.
trap 'echo "InstallTest.sh: line $LINENO failed (status $?): $BASH_COMMAND" >&2' ERR
tree=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
libdir=lib/x86_64-linux-gnu
unset LD_LIBRARY_PATH ZRAUDIO_MODULE

cmake -S "$tree" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_LIBDIR="$libdir" >/dev/null
cmake --build "$work/build" -j "${ZR_INSTALL_TEST_JOBS:-4}" >/dev/null
cmake --install "$work/build" --prefix "$prefix" >/dev/null

version=$(sed -n 's/^project(ZRAudio VERSION \([0-9.]*\).*/\1/p' "$tree/CMakeLists.txt")
[ "$("$prefix/bin/zraudio" --version)" = "zraudio $version" ]
# The tree's libraries resolve inside the prefix, beside each other.
# ldd's whole answer first: grep -q leaves at its first match, and under pipefail the ldd it
# cut off (SIGPIPE) would fail the test.
libs=$(ldd "$prefix/bin/zraudio")
grep -q "libZRBase.so.0 => $prefix/" <<<"$libs"
libs=$(ldd "$prefix/$libdir/libZRAudio.so")
grep -q "libZRPlatform.so.0 => $prefix/" <<<"$libs"
# No binary names the machine's folders (sources, build, debug information).
for binary in "$prefix/bin/zraudio" "$prefix/$libdir"/lib*.so*; do
  if strings -a "$binary" | grep -e "$tree" -e "$work"; then
    echo "$binary names an absolute build path" >&2
    exit 1
  fi
done
# The demo through a real server (a private one when none answers); --quiet leaves its verdict
# to the exit code, and neither the tool nor the module prints a line.
quiet=$("$prefix/bin/zraudio" demo --quiet 2>&1) || { echo "$quiet" >&2; exit 1; }
[ -z "$quiet" ] || { echo "demo --quiet printed: $quiet" >&2; exit 1; }
# The hosts capture from the virtual device, which needs no server.
export ZRAUDIO_WAVE_BACKEND=virtual

# Each installed header compiles on its own with the include path the CMake package and
# pkg-config give a host (include/zraudio/), included as a host writes it ("ZRAudio/IZRAudio.h"),
# in C++17, the least a host needs, and in C++20.
for header in $(cd "$prefix/include/zraudio" && find . -name '*.h' | sed 's|^\./||' | sort); do
  for std in c++17 c++20; do
    echo "#include \"$header\"" | g++ -std=$std -fsyntax-only -Wall -Wextra -Werror -I"$prefix/include/zraudio" -x c++ - ||
      { echo "$header does not compile on its own ($std)" >&2; exit 1; }
  done
done

cmake -S "$src/host" -B "$work/cmake-host" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
"$work/cmake-host/host"

export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --variable=libdir zraudio)" = "$prefix/$libdir" ]
# shellcheck disable=SC2046
g++ -std=c++20 "$src/host/host.cpp" -o "$work/pc-host" $(pkg-config --cflags --libs zraudio) -ldl \
  -Wl,-rpath,"$(pkg-config --variable=libdir zraudio)"
"$work/pc-host"

# The guide and the examples, where the -dev package has them, build both ways as they are
# installed (warnings as errors) and run.
doc=$prefix/share/doc/libzraudio-dev
[ -f "$doc/host-guide.md" ]
# The host reference, where libzraudio-doc has it: the interfaces' pages among its own.
grep -q "InputData" "$prefix/share/doc/libzraudio-doc/html/classIZRAudioPlay.html"
cmake -S "$doc/examples" -B "$work/cmake-examples" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/cmake-examples" >/dev/null
cp -r "$doc/examples" "$work/pc-examples"
make -C "$work/pc-examples" -j4 RPATH=1 CXXFLAGS="-O2 -Wall -Wextra -Werror" >/dev/null
"$src/RunExamples.sh" "$tree" "$work/cmake-examples" "$work/pc-examples"
