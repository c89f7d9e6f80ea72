"""The talvik program's commands from the Python package.

``python3 -m talvik segment IMAGE...`` segments image files and prints the
same JSON lines as the ``talvik`` tool, for those who installed only the
Python package; every command and option of the tool works the same way
(``python3 -m talvik help``).
"""

import sys

from . import _talvik


def main(argv=None) -> int:
    arguments = list(sys.argv[1:] if argv is None else argv)
    # The commands write to the process's own stdout and stderr; what Python
    # buffered must come first.
    sys.stdout.flush()
    sys.stderr.flush()
    return _talvik._run_tool(arguments)


if __name__ == "__main__":
    sys.exit(main())
