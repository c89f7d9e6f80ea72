"""Writes the README's C, C++ and Python examples as programs.

python3 readme_examples.py README.md OUT writes OUT/example.c,
OUT/example.cpp, OUT/example.py and OUT/CMakeLists.txt, so that the
examples are built from the README's own text against an installation. The
C and C++ examples get a main() that reads a binary PGM (argv[1]), the
later C++ blocks running inside it after the first; the
Python example reads hand.png from its working folder.
"""

import re
import sys
from pathlib import Path

PGM_READER = r"""
static unsigned char* read_pgm(const char* path, int* width, int* height) {
    FILE* file = fopen(path, "rb");
    int maxval = 0;
    if (file == NULL || fscanf(file, "P5 %d %d %d", width, height, &maxval) != 3 ||
        fgetc(file) == EOF || maxval != 255) {
        if (file != NULL) fclose(file);
        return NULL;
    }
    size_t size = (size_t)*width * (size_t)*height;
    unsigned char* pixels = (unsigned char*)malloc(size);
    if (pixels != NULL && fread(pixels, 1, size, file) != size) {
        free(pixels);
        pixels = NULL;
    }
    fclose(file);
    return pixels;
}
"""


def blocks(text: str, language: str):
    return re.findall(r"^```" + language + r"\n(.*?)^```", text, flags=re.S | re.M)


def c_program(block: str) -> str:
    return ("#include <stdio.h>\n#include <stdlib.h>\n" + block + PGM_READER + r"""
int main(int argc, char** argv) {
    int width = 0, height = 0;
    unsigned char* image = argc > 1 ? read_pgm(argv[1], &width, &height) : NULL;
    if (image == NULL) return 2;
    int status = segment_palm(image, width, height);
    printf("C example: status %d\n", status);
    free(image);
    return status == 0 ? 0 : 1;
}
""")


def cpp_program(block: str, fragments) -> str:
    lines = block.splitlines()
    includes = [line for line in lines if line.startswith("#include")]
    body = [line for line in lines if not line.startswith("#include")]
    # Later C++ blocks are fragments that use the main example's segmenter
    # and image; each gets a scope of its own so that its names may repeat.
    for fragment in fragments:
        body += ["{"] + fragment.splitlines() + ["}"]
    return ("\n".join(includes) + "\n#include <cstdio>\n#include <cstdlib>\n" + PGM_READER + r"""
int main(int argc, char** argv) {
    int width = 0, height = 0;
    unsigned char* pixels = argc > 1 ? read_pgm(argv[1], &width, &height) : nullptr;
    if (pixels == nullptr) return 2;
""" + "\n".join("    " + line for line in body) + r"""
    std::printf("C++ example: %s, %d fingers, cut again %d x %d\n", result.message(),
                static_cast<int>(result.fingers.size()), cut.image.width, cut.image.height);
    const bool ok = result.handFound && cut.ok() && cut.image.pixels == result.palm.pixels;
    std::free(pixels);
    return ok ? 0 : 1;
}
""")


CMAKE = """cmake_minimum_required(VERSION 3.25)
project(talvik_readme_examples C CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(talvik REQUIRED)
add_executable(c_example example.c)
target_link_libraries(c_example PRIVATE talvik::talvik)
add_executable(cpp_example example.cpp)
target_link_libraries(cpp_example PRIVATE talvik::cpp)
"""


def main() -> None:
    readme, out = Path(sys.argv[1]), Path(sys.argv[2])
    text = readme.read_text()
    c = blocks(text, "c")
    cpp = blocks(text, "cpp")
    python = [b for b in blocks(text, "python") if "talvik.read_image" in b]
    if len(c) != 1 or not cpp or not python:
        sys.exit(f"expected one C, a C++ and a Python example in {readme}, found "
                 f"{len(c)}, {len(cpp)}, {len(python)}")
    out.mkdir(parents=True, exist_ok=True)
    (out / "example.c").write_text(c_program(c[0]))
    (out / "example.cpp").write_text(cpp_program(cpp[0], cpp[1:]))
    (out / "example.py").write_text(python[0])
    (out / "CMakeLists.txt").write_text(CMAKE)


if __name__ == "__main__":
    main()
