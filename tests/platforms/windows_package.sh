#!/usr/bin/env bash
# The Windows ZIP as a host meets it: makes it with cpack in a windows-x64
# build, checks that it holds the DLL, both import libraries, the module
# definition file, the header and the example, and that its DLL exports the
# five functions and imports system DLLs alone; builds the example from the
# unpacked ZIP alone with MinGW-w64 against each import library, runs it
# under Wine beside the DLL, and compares its palm cut-out with the golden
# checkpoint's.
#
# tests/platforms/windows_package.sh BUILD WORK  (WORK: made anew)
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
work="$2"
rm -rf "$work"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
cc=x86_64-w64-mingw32-gcc-posix

(cd "$build" && cpack -G ZIP >/dev/null)
zips=("$build"/packages/talvik-*-win64.zip)
[ ${#zips[@]} = 1 ] || { echo "expected one ZIP, found: ${zips[*]}"; exit 1; }
(cd "$work" && cmake -E tar xf "${zips[0]}")
root=("$work"/talvik-*-win64)
root="${root[0]}"

expected="README.txt
bin/talvik.dll
example/example.c
include/talvik/talvik.h
lib/libtalvik.dll.a
lib/talvik.def
lib/talvik.lib"
held=$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$held" != "$expected" ]; then
  echo "the ZIP holds:"; echo "$held"; echo "expected:"; echo "$expected"
  exit 1
fi
cmake -DLIBRARY="$root/bin/talvik.dll" -DOBJDUMP=x86_64-w64-mingw32-objdump \
  -P "$source_dir/tests/check_exports.cmake"

# The golden checkpoint's cut-out of one image.
golden="$source_dir/tests/data/golden/right_1200x1500"
want=$(grep -o '"cutoutSha256": *"[0-9a-f]*"' "$golden.json" | grep -o '[0-9a-f]\{64\}' | head -n 1)

cp "$root/bin/talvik.dll" "$work/"
for import in lib/libtalvik.dll.a lib/talvik.lib; do
  exe="$work/example_$(basename "${import%%.*}").exe"
  (cd "$root" && $cc -O2 -Wall -Werror -I include example/example.c "$import" -o "$exe")
  "$source_dir/cmake/toolchains/wine-run.sh" "$build/wine-prefix" "$exe" "$golden.pgm" \
    "$work/palm.pgm" | tr -d '\r'
  # The pixels after the three header lines.
  got=$(tail -c +"$(( $(head -n 3 "$work/palm.pgm" | wc -c) + 1 ))" "$work/palm.pgm" |
        sha256sum | cut -c1-64)
  [ "$got" = "$want" ] || { echo "$import: cut-out $got, golden $want"; exit 1; }
  rm "$work/palm.pgm"
done
echo "Windows ZIP: $(basename "${zips[0]}") links and runs with either import library"
