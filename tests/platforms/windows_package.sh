#!/usr/bin/env bash
# The Windows ZIP as a host meets it: makes it with cpack in a windows-x64
# build, checks that it holds the DLL, both import libraries, the module
# definition file, the header and the example, and that its DLL exports the
# five functions and imports system DLLs alone; builds the example from the
# unpacked ZIP alone with MinGW-w64 against each import library, runs it
# under Wine beside the DLL, and compares what it prints with the golden
# checkpoint.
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
roots=("$work"/talvik-*-win64)
root="${roots[0]}"

expected="README.txt
bin/talvik.dll
example/read_pgm.h
example/segment_palm.c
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

# The golden checkpoint's hand code and cut-out size of one image.
golden="$source_dir/tests/data/golden/right_1200x1500"
number() { grep -o "\"$1\": *[0-9]*" "$golden.json" | head -n 1 | grep -o '[0-9]*$'; }
want="hand code $(number handCode), palm $(number outW) x $(number outH)"

cp "$root/bin/talvik.dll" "$work/"
for import in lib/libtalvik.dll.a lib/talvik.lib; do
  exe="$work/segment_palm_$(basename "${import%%.*}").exe"
  (cd "$root" && $cc -O2 -Wall -Werror -I include example/segment_palm.c "$import" -o "$exe")
  got=$("$source_dir/cmake/toolchains/wine-run.sh" "$build/wine-prefix" "$exe" "$golden.pgm" |
        tr -d '\r')
  [ "$got" = "$want
status 0" ] || { echo "$import: the example printed \"$got\", expected \"$want\""; exit 1; }
done
echo "Windows ZIP: $(basename "${zips[0]}") links and runs with either import library"
