"""Checks that every C, C++ and Python block of the README is an excerpt of
one of the example programs, so that what the README shows is what the
installation test builds and runs.

python3 check_readme_examples.py README.md EXAMPLES_DIR
"""

import re
import sys
from pathlib import Path


def blocks(text: str):
    return re.findall(r"^```(c|cpp|python)\n(.*?)^```", text, flags=re.S | re.M)


def main() -> int:
    readme, examples = Path(sys.argv[1]), Path(sys.argv[2])
    programs = {p.name: p.read_text() for p in sorted(examples.iterdir()) if p.is_file()}
    found = blocks(readme.read_text())
    if not found:
        print(f"{readme}: no C, C++ or Python example")
        return 1
    failed = 0
    for language, block in found:
        # A block is contiguous lines of a program, indentation and all.
        if not any("\n" + block in "\n" + text for text in programs.values()):
            first = block.splitlines()[0] if block.strip() else "(empty)"
            print(f"{readme}: the {language} block starting {first!r} is in no file of {examples}")
            failed += 1
    print(f"{len(found) - failed} of {len(found)} examples of {readme} found in {examples}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
