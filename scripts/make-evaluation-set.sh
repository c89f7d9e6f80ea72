#!/usr/bin/env bash
# Makes the labelled evaluation sets of `talvik evaluate` with `talvik synth`:
#   OUT/calibration/GROUP/NNN.png  plain prints, each capture defect on its
#                                  own, both layouts, pictures without a hand
#   OUT/held-out/GROUP/NNN.png     other seeds, other sizes, other kinds of
#                                  drawing (inked cards, camera photos of the
#                                  palm) and the defects in combinations the
#                                  calibration set never shows, to report on
#                                  what was not tuned on
# each with NNN.truth.json beside it. Every picture has a fixed seed, so the
# sets are the same bytes on every run and machine.
#
# usage: scripts/make-evaluation-set.sh [-t TALVIK] [-j N] OUT
#   -t TALVIK  the talvik binary (default: build/release/bin/talvik)
#   -j N       synth processes at once (default: 6)
set -euo pipefail

talvik="$(dirname "$0")/../build/release/bin/talvik"
jobs=6
while getopts "t:j:" option; do
  case $option in
    t) talvik=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) echo "usage: $0 [-t TALVIK] [-j N] OUT" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -ne 1 ]; then
  echo "usage: $0 [-t TALVIK] [-j N] OUT" >&2
  exit 2
fi
out=$1
if [ ! -x "$talvik" ]; then
  echo "$0: no talvik binary at $talvik (build it, or pass -t)" >&2
  exit 2
fi

list=$(mktemp)
trap 'rm -f "$list"' EXIT

# picture SET GROUP INDEX SEED ARGS...: one line of synth arguments.
picture() {
  local set=$1 group=$2 index=$3 seed=$4
  shift 4
  printf 'synth --seed %s %s -o %s/%s/%s/%03d.png\n' "$seed" "$*" "$out" "$set" "$group" "$index" >>"$list"
}
side() { (( $1 % 2 )) && echo --left || echo --right; }
finger() { local names=(index middle ring little); echo "${names[$(( $1 % 4 ))]}"; }
# A value from a list, picked by the index.
pick() { local i=$1; shift; local values=("$@"); echo "${values[$(( i % ${#values[@]} ))]}"; }

# ---- Calibration: one defect at a time, 400 x 500 -----------------------
base=1000
size="--size 400x500"
for i in $(seq 0 19); do picture calibration plain-right "$i" $((base + i)) $size --right; done
for i in $(seq 0 19); do picture calibration plain-left "$i" $((base + 100 + i)) $size --left; done
for i in $(seq 0 19); do
  picture calibration missing-finger "$i" $((base + 200 + i)) $size "$(side "$i")" --missing-finger "$(finger $((i / 2)))"
done
for i in $(seq 0 19); do
  picture calibration bent-finger "$i" $((base + 300 + i)) $size "$(side "$i")" --bent-finger "$(finger $((i / 2)))"
done
for i in $(seq 0 15); do picture calibration fingers-closed "$i" $((base + 400 + i)) $size "$(side "$i")" --fingers closed; done
for i in $(seq 0 15); do picture calibration fingers-spread "$i" $((base + 500 + i)) $size "$(side "$i")" --fingers spread; done
for i in $(seq 0 19); do
  picture calibration turned "$i" $((base + 600 + i)) $size "$(side "$i")" --zoom 0.82 \
    --turn "$(pick "$i" -30 -24 -18 -12 -6 6 12 18 24 30)"
done
for i in $(seq 0 15); do
  picture calibration quarter-turn "$i" $((base + 700 + i)) $size "$(side "$i")" --quarter-turns "$(pick "$i" 1 3)"
done
for i in $(seq 0 15); do
  picture calibration palm-cut "$i" $((base + 800 + i)) $size "$(side "$i")" \
    --offset "$(pick "$i" 0,0.3 0,0.38 0.35,0.05 -0.35,0.05 0,0.45)"
done
for i in $(seq 0 15); do
  picture calibration low-contrast "$i" $((base + 900 + i)) $size "$(side "$i")" --contrast "$(pick "$i" 0.15 0.2 0.3 0.4)"
done
for i in $(seq 0 15); do
  picture calibration uneven-light "$i" $((base + 1000 + i)) $size "$(side "$i")" --uneven-light "$(pick "$i" 0.4 0.55 0.7)"
done
for i in $(seq 0 19); do
  picture calibration noise-blur "$i" $((base + 1100 + i)) $size "$(side "$i")" \
    --noise "$(pick "$i" 0 15 30 50)" --blur "$(pick $((i / 4)) 0 1 2 4 6)"
done
for i in $(seq 0 15); do picture calibration dark-background "$i" $((base + 1200 + i)) $size "$(side "$i")" --dark-background; done
for i in $(seq 0 19); do picture calibration camera "$i" $((base + 1300 + i)) $size "$(side "$i")" --camera; done
for i in $(seq 0 15); do picture calibration thumb-across "$i" $((base + 1400 + i)) $size "$(side "$i")" --thumb-across; done
for i in $(seq 0 15); do
  picture calibration forearm "$i" $((base + 1450 + i)) $size "$(side "$i")" --forearm --zoom 0.85 --offset 0,-0.05
done
for scene in noise gradient stripes text blobs; do
  for i in $(seq 0 11); do picture calibration "no-hand-$scene" "$i" $((base + 1500 + i)) $size --scene $scene; done
done

# ---- Held out: other seeds, sizes and combinations ----------------------
base=700000
sizes=("--size 360x540" "--size 520x520" "--size 600x750" "--size 300x420")
for i in $(seq 0 19); do
  picture held-out plain "$i" $((base + i)) "$(pick "$i" "${sizes[@]}")" "$(side "$i")" --zoom "$(pick "$i" 0.65 0.8 0.95 1.1)"
done
for i in $(seq 0 19); do
  picture held-out turned-noisy "$i" $((base + 100 + i)) "$(pick "$i" "${sizes[@]}")" "$(side "$i")" --zoom 0.8 \
    --turn "$(pick "$i" -27 -15 -9 9 15 27)" --noise "$(pick "$i" 10 25 40)"
done
for i in $(seq 0 19); do
  picture held-out camera-dark "$i" $((base + 200 + i)) "$(pick "$i" "${sizes[@]}")" "$(side "$i")" --camera --dark-background \
    --uneven-light "$(pick "$i" 0 0.3)"
done
for i in $(seq 0 19); do
  picture held-out camera-turned "$i" $((base + 300 + i)) "$(pick "$i" "${sizes[@]}")" "$(side "$i")" --camera --zoom 0.85 \
    --turn "$(pick "$i" -20 -10 10 20)" --blur "$(pick "$i" 0 2)"
done
for i in $(seq 0 19); do
  picture held-out faint-blurred "$i" $((base + 400 + i)) "$(pick "$i" "${sizes[@]}")" "$(side "$i")" \
    --contrast "$(pick "$i" 0.25 0.35 0.5)" --blur "$(pick "$i" 1 3 5)"
done
for i in $(seq 0 19); do
  picture held-out finger-defects "$i" $((base + 500 + i)) "$(pick "$i" "${sizes[@]}")" "$(side "$i")" \
    "$(pick "$i" "--missing-finger $(finger "$i") --fingers spread" "--bent-finger $(finger "$i") --fingers closed" \
      "--missing-finger $(finger $((i + 1))) --bent-finger $(finger $((i + 3)))")"
done
for i in $(seq 0 19); do
  picture held-out cut-and-turned "$i" $((base + 600 + i)) "$(pick "$i" "${sizes[@]}")" "$(side "$i")" \
    --offset "$(pick "$i" 0,0.25 0.3,0.1 -0.3,0.2 0,0.4)" --turn "$(pick "$i" -14 8 20)"
done
for i in $(seq 0 19); do
  picture held-out thumb-camera "$i" $((base + 700 + i)) "$(pick "$i" "${sizes[@]}")" "$(side "$i")" --thumb-across \
    "$(pick "$i" --camera "--uneven-light 0.5" "--camera --noise 20")"
done
for i in $(seq 0 19); do
  picture held-out sideways "$i" $((base + 800 + i)) "$(pick "$i" "${sizes[@]}")" "$(side "$i")" --quarter-turns "$(pick "$i" 1 3)" \
    --turn "$(pick "$i" -10 0 10)" "$(pick "$i" "" --camera)"
done
for i in $(seq 0 23); do
  picture held-out photo-camera "$i" $((base + 1000 + i)) "$(pick "$i" "${sizes[@]}")" "$(side "$i")" --style photo --camera \
    "$(pick "$i" "--forearm --zoom 0.8 --offset 0,-0.07" "" "--forearm --zoom 0.7 --offset 0.05,-0.1")" \
    "$(pick "$i" "" "--turn 12 --zoom 0.85" "--uneven-light 0.4" "--noise 12 --blur 1" "--turn -15 --zoom 0.85")"
done
for i in $(seq 0 15); do
  picture held-out photo-print-layout "$i" $((base + 1100 + i)) "$(pick "$i" "${sizes[@]}")" "$(side "$i")" --style photo \
    "$(pick "$i" "" "--uneven-light 0.35" "--contrast 0.6")"
done
for i in $(seq 0 15); do
  picture held-out photo-dark "$i" $((base + 1200 + i)) "$(pick "$i" "${sizes[@]}")" "$(side "$i")" --style photo --camera \
    --forearm --zoom 0.8 --offset 0,-0.08 \
    --dark-background "$(pick "$i" "" "--uneven-light 0.3" "--noise 15")"
done
for i in $(seq 0 23); do
  picture held-out ink-cards "$i" $((base + 1300 + i)) "$(pick "$i" "${sizes[@]}")" "$(side "$i")" --style ink \
    "$(pick "$i" "" "--noise 20" "--turn 10 --zoom 0.85" "--contrast 0.5" "--blur 1")"
done
for i in $(seq 0 15); do
  picture held-out ink-defects "$i" $((base + 1400 + i)) "$(pick "$i" "${sizes[@]}")" "$(side "$i")" --style ink \
    "$(pick "$i" "--missing-finger $(finger "$i")" "--bent-finger $(finger "$i")" "--fingers closed" "--offset 0,0.3" \
      "--quarter-turns 1" "--thumb-across")"
done
for i in $(seq 0 15); do
  picture held-out binary-prints "$i" $((base + 1500 + i)) "$(pick "$i" "${sizes[@]}")" "$(side "$i")" --style binary \
    "$(pick "$i" "" "--turn 10 --zoom 0.85" "--bent-finger $(finger "$i")" "--camera")"
done
for i in $(seq 0 15); do
  picture held-out clutter "$i" $((base + 1700 + i)) "$(pick "$i" "${sizes[@]}")" "$(side "$i")" --clutter "$(pick "$i" 2 4 6)" \
    "$(pick "$i" "" "--style photo --camera --forearm --zoom 0.8 --offset 0,-0.07" "--zoom 0.8" "--style ink")"
done
# Saved as JPEG at a small size: the blocks and rings of a compressed file.
for i in $(seq 0 15); do
  picture held-out jpeg-small "$i" $((base + 1600 + i)) --size 240x300 "$(side "$i")" \
    "$(pick "$i" "" "--style ink" "--style photo --camera" "--noise 15")"
done
sed -i -E 's#(held-out/jpeg-small/[0-9]+)\.png$#\1.jpg#' "$list"
for scene in noise gradient stripes text blobs; do
  for i in $(seq 0 11); do
    picture held-out "no-hand-$scene" "$i" $((base + 900 + i)) "$(pick "$i" "${sizes[@]}")" --scene $scene \
      "$(pick "$i" "" --dark-background "--noise 30" "--blur 3" "--uneven-light 0.5")"
  done
done

rm -rf "$out/calibration" "$out/held-out"
# shellcheck disable=SC2086
xargs -P "$jobs" -L 1 "$talvik" >/dev/null <"$list"
echo "$(grep -c . "$list") labelled pictures in $out/calibration and $out/held-out"
