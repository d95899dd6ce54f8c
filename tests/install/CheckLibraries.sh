#!/usr/bin/env bash
# Each library of the build shows only its face: its soname, the dynamic symbols it defines (all
# of them its interface) and, for the platform layer and the module, no writing of their own to
# the standard streams (their lines go through the base library's print sink).
set -euo pipefail
lib=$1
status=0

# check LIBRARY SONAME PATTERN: every defined dynamic symbol (demangled) matches PATTERN.
check() {
  local file=$lib/$1 soname
  soname=$(readelf -d "$file" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [ "$soname" = "$2" ] || { echo "$1: soname $soname, not $2"; status=1; }
  local symbols
  symbols=$(nm -D --defined-only "$file" | cut -d' ' -f3- | c++filt)
  echo "$1 ($soname): $(echo "$symbols" | wc -l) symbols defined"
  local stray
  stray=$(echo "$symbols" | grep -Ev "$3" || true)
  [ -z "$stray" ] || { echo "$1 exports more than its interface:"; echo "$stray"; status=1; }
}

check libZRAudio.so libZRAudio.so '^ZRAudioGet(API|Interface)$'
check libZRPlatform.so libZRPlatform.so.0 \
  '^(wave(In|Out)[A-Za-z]+|WSAStartup|WSACleanup|ZRPlatformSocketStartups|ZRWave[A-Za-z]+|ZRVirtualWave[A-Za-z]+)$'
check libZRBase.so libZRBase.so.0 \
  '^((CPacket|IZRSignal)::|CZR[A-Za-z]+::|(typeinfo( name)?|vtable) for (CPacket|IZRSignal|CZR[A-Za-z]+)$|ZRPrintf\(|ZRSetPrintSink\(|zrcodec::(DecodeG726ToLog|EncodeG726FromLog)\(|ConvertWav2Mp3$|InitializeG726$|(En|De)code(AudioPCM[AU]|G726)$)'

for name in libZRPlatform.so libZRAudio.so; do
  writers=$(nm -D --undefined-only "$lib/$name" |
    grep -Ew '(v?f?printf|puts|fputs|fputc|putc|putchar|perror|stdout|stderr|_ZSt4cout|_ZSt4cerr|_ZSt4clog)(@.*)?' || true)
  [ -z "$writers" ] || { echo "$name writes to the standard streams itself:"; echo "$writers"; status=1; }
done
exit $status
