#!/usr/bin/env bash
# Soak of the talvik tool: one batch of 10,000 small files at -j 8, its
# resident memory sampled while it runs. Flat figures from the first tenth
# to the end mean that nothing grows with the number of images.
#
#   bench/soak_tool.sh <talvik binary> [work folder] [files] [jobs]
#
# The files are hard links to 20 synthetic hands of a few sizes (and a few
# damaged and foreign files, which must fail alone), so that the soak
# needs little disk; the outputs go to <work>/out.
set -euo pipefail
talvik=${1:?usage: soak_tool.sh <talvik binary> [work folder] [files] [jobs]}
work=${2:-soak-tool}
files=${3:-10000}
jobs=${4:-8}
rm -rf "$work"
mkdir -p "$work/originals" "$work/in"
for seed in $(seq 1 20); do
  side=""
  [ $((seed % 2)) = 0 ] && side="--left"
  w=$((200 + (seed % 5) * 40))
  "$talvik" synth --seed "$seed" $side --size "${w}x$((w * 5 / 4))" \
    -o "$work/originals/hand$seed.png" >/dev/null
done
head -c 3000 "$work/originals/hand1.png" >"$work/originals/cut.png"
printf 'not a picture\n' >"$work/originals/notes.png"
originals=("$work"/originals/*.png)
for i in $(seq 1 "$files"); do
  ln "${originals[$((i % ${#originals[@]}))]}" "$work/in/img$i.png"
done

: >"$work/reports.json"
samples="$work/rss.txt"
: >"$samples"
"$talvik" segment -j "$jobs" -o "$work/out" "$work"/in/*.png \
  >>"$work/reports.json" 2>"$work/stderr.txt" &
pid=$!
while kill -0 "$pid" 2>/dev/null; do
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
  done_count=$(wc -l <"$work/reports.json" || echo 0)
  [ -n "$rss" ] && echo "$done_count $rss" >>"$samples"
  sleep 0.1
done
status=0
wait "$pid" || status=$?
tail -n 1 "$work/stderr.txt"
echo "exit status $status; reports: $(wc -l <"$work/reports.json") of $files"
# Resident memory (MB) after the first tenth, at the middle, at the end,
# and the highest seen.
awk -v n="$files" '
  { done = $1; rss = $2 / 1024; if (rss > peak) peak = rss
    if (!a && done >= n / 10) { a = rss; ad = done }
    if (!b && done >= n / 2) { b = rss; bd = done }
    last = rss; lastd = done }
  END { printf "resident MB: %.1f after %d images, %.1f after %d, %.1f after %d; peak %.1f\n",
        a, ad, b, bd, last, lastd, peak }' "$samples"
