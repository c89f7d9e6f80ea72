#!/usr/bin/env bash
# The installation as a user meets it: installs into a prefix and moves it,
# builds the C example of examples/ with pkg-config and its C and C++
# examples with find_package(talvik), runs its Python and Dask examples from
# the installed package and its Python example from `pip install .` in a
# virtual environment, checks that the README shows excerpts of those
# programs, checks that
# `python3 -m talvik segment` prints what the tool prints, and makes the
# Debian packages and builds the C example against their contents.
#
# tests/install/run.sh WORK  (WORK: a folder for the builds, made anew)
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
work="$1"
rm -rf "$work"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
python=/usr/bin/python3
jobs=6

# Debian's interpreter reads /usr/lib/python3/dist-packages, so the package
# goes there, for the Debian package and for the prefix alike.
cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DTALVIK_BUILD_TESTS=OFF \
  -DPython3_EXECUTABLE=$python -DTALVIK_PYTHON_INSTALL_DIR=lib/python3/dist-packages >/dev/null
cmake --build "$work/build" -j $jobs >/dev/null
cmake --install "$work/build" --prefix "$work/installed" >/dev/null
# Everything must work from wherever the installation ends up.
mv "$work/installed" "$work/moved"
prefix="$work/moved"

# Only what a user links: the shared library and the one C++ archive.
archives=$(cd "$prefix/lib" && ls ./*.a)
[ "$archives" = "./libtalvik_cpp.a" ] || { echo "unexpected archives: $archives"; exit 1; }

examples="$source_dir/examples"
"$python" "$source_dir/tests/install/check_readme_examples.py" "$source_dir/README.md" "$examples"
"$prefix/bin/talvik" synth --seed 7 -o "$work/hand.pgm" >/dev/null
"$prefix/bin/talvik" synth --seed 7 -o "$work/hand.png" >/dev/null

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
cflags=$(pkg-config --cflags --libs talvik)
for variable in includedir:include libdir:lib; do
  dir=$(realpath -m "$(pkg-config --variable="${variable%%:*}" talvik)")
  [ "$dir" = "$prefix/${variable#*:}" ] || { echo "pkg-config gives $dir for ${variable%%:*}"; exit 1; }
done
cc -Wall -Werror -o "$work/c_example" "$examples/segment_palm.c" $cflags
LD_LIBRARY_PATH="$prefix/lib" "$work/c_example" "$work/hand.pgm"

cmake -S "$examples" -B "$work/examples-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/examples-build" -j $jobs >/dev/null
"$work/examples-build/segment_palm" "$work/hand.pgm"
"$work/examples-build/segment" "$work/hand.pgm"
"$work/examples-build/segment" "$work/hand.pgm" right

export PYTHONPATH="$prefix/lib/python3/dist-packages"
(cd "$work" && "$python" "$examples/segment.py" hand.png palm-python.png >/dev/null)
[ -s "$work/palm-python.png" ] || { echo "the Python example wrote no palm"; exit 1; }
mkdir -p "$work/dask-in"
cp "$work/hand.png" "$work/dask-in/a.png"
cp "$work/hand.png" "$work/dask-in/b.png"
(cd "$work" && "$python" "$examples/dask_batch.py" dask-in dask-out >/dev/null)
[ -s "$work/dask-out/segmentation.csv" ] && [ -s "$work/dask-out/a-palm.png" ] ||
  { echo "the Dask example wrote no table or palms"; exit 1; }
unset PYTHONPATH

# pip install . in a virtual environment that sees the system's NumPy.
"$python" -m venv --system-site-packages "$work/venv"
CMAKE_BUILD_PARALLEL_LEVEL=$jobs "$work/venv/bin/pip" install --no-build-isolation --no-index \
  --quiet "$source_dir"
rm -rf "$source_dir/python/talvik.egg-info"
(cd "$work" && "$work/venv/bin/python" "$examples/segment.py" hand.png palm-venv.png >/dev/null)
without_time() { sed -e 's/"timeMs":[0-9.e+-]*//' -e "s|$work/[a-z]*/|OUT/|g"; }
(cd "$work" && "$prefix/bin/talvik" segment hand.png hand.pgm -o tool -q) | without_time >"$work/tool.json"
(cd "$work" && "$work/venv/bin/python" -m talvik segment hand.png hand.pgm -o python -q) |
  sed 's|"python/|"tool/|g' | without_time >"$work/python.json"
cmp "$work/tool.json" "$work/python.json"

# The Debian packages, and the C example against their contents.
(cd "$work/build" && cpack -G DEB >/dev/null)
for package in libtalvik0 libtalvik-dev talvik python3-talvik; do
  deb=$(ls "$work/build/packages/${package}_"*.deb)
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "$package: $depends"
  case "$package" in
    libtalvik0) [[ "$depends" == *libc6* && "$depends" == *libstdc++6* ]] ;;
    libtalvik-dev) [[ "$depends" == *libtalvik0* ]] ;;
    talvik) [[ "$depends" == *libpng* && "$depends" == *libjpeg* ]] ;;
    python3-talvik) [[ "$depends" == *python3-numpy* && "$depends" == *libpng* ]] ;;
  esac
  dpkg-deb -x "$deb" "$work/root"
done
PKG_CONFIG_PATH="$work/root/usr/lib/pkgconfig" \
  cc -o "$work/c_example_deb" "$examples/segment_palm.c" \
  $(PKG_CONFIG_PATH="$work/root/usr/lib/pkgconfig" pkg-config --cflags --libs talvik)
LD_LIBRARY_PATH="$work/root/usr/lib" "$work/c_example_deb" "$work/hand.pgm"
LD_LIBRARY_PATH="$work/root/usr/lib" "$work/root/usr/bin/talvik" --version
echo "install, packages and the examples: ok"
