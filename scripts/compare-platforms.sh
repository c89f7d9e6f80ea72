#!/usr/bin/env bash
# Compares the answers of the exports on other machines with this one's,
# byte for byte: the golden images and a set of synthetic prints, segmented
# by bin/talvik_answers of the native build and of each cross build (under
# qemu-aarch64 for ARM64 Linux, under Wine for Windows x64). The golden
# checkpoints of a Windows build must also run at as many instruction levels
# under Wine as natively, so that the comparison covers the vector kernels.
#
# usage: scripts/compare-platforms.sh NATIVE_BUILD WORK CROSS_BUILD...
#   NATIVE_BUILD  a build of this machine with the tool (bin/talvik)
#   WORK          a folder for the images and the answers, made anew
#   CROSS_BUILD   a build of the arm64 or windows-x64 preset
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 3 ]; then
  echo "usage: $0 NATIVE_BUILD WORK CROSS_BUILD..." >&2
  exit 2
fi
native="$(cd "$1" && pwd)"
work="$2"
shift 2
rm -rf "$work"
mkdir -p "$work/images"
work="$(cd "$work" && pwd)"

# The synthetic prints: each style, both hands, sizes, turns and capture
# defects, and pictures without a hand; each with a fixed seed.
synth_cases=(
  "--seed 1" "--seed 2" "--seed 3 --left" "--seed 4 --left --turn -12"
  "--seed 5 --turn 15" "--seed 6 --size 2000x2500" "--seed 7 --size 800x1000 --left"
  "--seed 8 --size 600x3000" "--seed 9 --style ink" "--seed 10 --style photo"
  "--seed 11 --style binary" "--seed 12 --style photo --left --camera"
  "--seed 13 --fingers spread" "--seed 14 --fingers closed --left"
  "--seed 15 --missing-finger ring" "--seed 16 --bent-finger index"
  "--seed 17 --thumb-across" "--seed 18 --forearm" "--seed 19 --clutter 3"
  "--seed 20 --dark-background" "--seed 21 --uneven-light 0.7 --noise 12"
  "--seed 22 --blur 3 --contrast 0.4" "--seed 23 --zoom 0.6 --offset 0.25,0.2"
  "--seed 24 --quarter-turns 1" "--seed 25 --offset 0.6,0.5"
  "--seed 26 --scene noise" "--seed 27 --scene stripes" "--seed 28 --scene text"
  "--seed 29 --scene blobs" "--seed 30 --scene gradient --size 3000x1200"
)
cp "$source_dir"/tests/data/golden/*.pgm "$work/images/"
for i in "${!synth_cases[@]}"; do
  # shellcheck disable=SC2086 # each case is a list of options
  "$native/bin/talvik" synth ${synth_cases[$i]} --no-truth \
    -o "$work/images/synth_$(printf %02d "$i").pgm" >/dev/null
done
# No hand at all: a white picture and a black one.
for grey in white:255 black:0; do
  { printf 'P5\n400 500\n255\n'; head -c 200000 /dev/zero | tr '\0' "\\$(printf %03o "${grey#*:}")"; } \
    >"$work/images/${grey%%:*}_400x500.pgm"
done
images=("$work"/images/*.pgm)

"$native/bin/talvik_answers" "${images[@]}" >"$work/native.txt"
# Nothing to compare unless most images give a hand.
found=$(grep -c " segment 0 done 1 hand [45] zero 0 cut [1-9]" "$work/native.txt" || true)
if [ "$found" -lt $(( ${#images[@]} / 2 )) ]; then
  echo "only $found of ${#images[@]} images gave a hand natively" >&2
  exit 1
fi

# The number of golden cases that ran (not skipped) in a gtest output.
passed_cases() { grep -c "^\[       OK \] Golden" || true; }

status=0
for build in "$@"; do
  build="$(cd "$build" && pwd)"
  name=$(basename "$build")
  if [ -f "$build/bin/talvik_answers.exe" ]; then
    run=("$source_dir/cmake/toolchains/wine-run.sh" "$build/wine-prefix")
    program="$build/bin/talvik_answers.exe"
    native_levels=$("$native/tests/test_golden" | passed_cases)
    wine_levels=$("${run[@]}" "$build/bin/test_golden.exe" | passed_cases)
    if [ "$native_levels" = 0 ] || [ "$wine_levels" != "$native_levels" ]; then
      echo "$name: $wine_levels golden cases ran under Wine, $native_levels natively" >&2
      status=1
    fi
  else
    run=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
    program="$build/bin/talvik_answers"
  fi
  # Wine's console may end lines with CR LF.
  "${run[@]}" "$program" "${images[@]}" | tr -d '\r' >"$work/$name.txt"
  if cmp -s "$work/native.txt" "$work/$name.txt"; then
    echo "$name: the same answers as $(uname -m) on ${#images[@]} images ($found with a hand)"
  else
    echo "$name: answers differ from $(uname -m):" >&2
    diff "$work/native.txt" "$work/$name.txt" >&2 || true
    status=1
  fi
done
exit $status
