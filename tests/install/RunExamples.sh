#!/usr/bin/env bash
# Runs the examples (examples/ in the tree, share/doc/libzraudio-dev/examples/ installed) built
# in each DIR, as a host developer would run them, and checks what they did:
# - test_with_virtual_device on its own: the virtual devices need no server;
# - stream_file on a WAV file (converted into tmp.mp3 in the current folder) and on that MP3: as
#   many packets as the MP3 holds 40 ms chunks behind its first frame's header;
# - capture_to_wav recording a private server's monitor while play_two_sources plays A, B over
#   A, and A again into its sink: 4 s recorded to the sample, and both tones in it.
# The libraries and the module are found as the programs were built to find them (a run path,
# or LD_LIBRARY_PATH from the caller).
#
#   RunExamples.sh TREE DIR...
set -euo pipefail
trap 'echo "RunExamples.sh: line $LINENO failed (status $?): $BASH_COMMAND" >&2' ERR
tree=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The sound server's backend for capture and playback; the virtual devices' test picks its own.
export ZRAUDIO_WAVE_BACKEND=pulse

# The test kit's private server, built from its source alone, so that a caller needs no build
# of the tree (the debs stage has only the packages).
g++ -std=c++20 -O1 "$tree/tests/install/WithSoundServer.cpp" "$tree/src/testkit/PulseServer.cpp" \
  "$tree/src/testkit/TempDir.cpp" -I"$tree/src/testkit/include" -o "$work/with_sound_server"
sox -n -r 8000 -c 1 -b 16 "$work/tone.wav" synth 1 sine 440 vol 0.5

# stream FILE: streams FILE and checks the packet count against the MP3 that was streamed.
stream() {
  local out packets bytes
  out=$("$dir/stream_file" "$1")
  echo "$out"
  packets=$(sed -n 's/.*: \([0-9]*\) packets of \([0-9]*\) bytes.*/\1/p' <<<"$out")
  bytes=$(sed -n 's/.*: \([0-9]*\) packets of \([0-9]*\) bytes.*/\2/p' <<<"$out")
  [ "$packets" -eq $((($(stat -c %s tmp.mp3) - 4) / bytes)) ] ||
    { echo "$1: $packets packets, not one per $bytes bytes of tmp.mp3 behind its first header" >&2; exit 1; }
}

# band RANGE: the RMS amplitude of the recording within that band of frequencies (Hz).
band() { sox rec.wav -n sinc "$1" stat 2>&1 | sed -n 's/^RMS *amplitude: *//p'; }

# examples DIR: runs and checks the examples built in DIR, in a folder of its own.
examples() {
  local dir=$1
  cd "$(mktemp -d -p "$work")"
  "$dir/test_with_virtual_device"

  stream "$work/tone.wav"
  cp tmp.mp3 copy.mp3
  stream copy.mp3

  # The playback starts once the recording has (its file grows past the header), so that the
  # recording holds B's turn wherever the machine's load puts the two starts.
  "$work/with_sound_server" bash -c '
    "$1/capture_to_wav" rec.wav 4 &
    recorder=$!
    for _ in $(seq 500); do
      [ "$(stat -c %s rec.wav 2>/dev/null || echo 0)" -gt 44 ] && break
      sleep 0.02
    done
    "$1/play_two_sources" || exit
    wait $recorder' _ "$dir"
  [ "$(soxi -r rec.wav) $(soxi -c rec.wav) $(soxi -b rec.wav) $(soxi -s rec.wav)" = "8000 1 16 32000" ] ||
    { soxi rec.wav >&2; exit 1; }
  local a b
  a=$(band 400-480)
  b=$(band 620-700)
  echo "recorded: RMS $a around A's 440 Hz, $b around B's 660 Hz"
  awk -v a="$a" -v b="$b" 'BEGIN { exit !(a > 0.02 && b > 0.02) }' ||
    { echo "the recording misses a tone (0.02 expected at least in each band)" >&2; exit 1; }
}

# Each DIR at the same time (each with a server of its own), the logs one after the other.
pids=()
for i in $(seq $#); do
  (examples "${!i}") >"$work/log$i" 2>&1 &
  pids+=($!)
done
status=0
for i in $(seq $#); do
  wait "${pids[$((i - 1))]}" || status=1
  echo "== examples in ${!i}"
  cat "$work/log$i"
done
exit $status
