#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a module that its own module does not link.

Usage: check_layering.py <module_links.txt> <src folder>

The links file is written by CMake (kelmor_declare_module in cmake/Library.cmake): one line per
module, "<library> <folder>: <linked kelmor libraries...>". Links count transitively, as they do
for the compiler's include path.
"""
import pathlib
import re
import sys

# Libraries whose headers live outside src/: the generated build configuration.
OUTSIDE_FOLDERS = {"kelmor_build_config": "kelmor"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def read_modules(path):
    modules = {}
    for line in pathlib.Path(path).read_text().splitlines():
        if not line.strip():
            continue
        head, _, links = line.partition(":")
        library, folder = head.split()
        modules[library] = (folder, links.split())
    return modules


def main():
    modules = read_modules(sys.argv[1])
    src = pathlib.Path(sys.argv[2])
    folders = {library: folder for library, (folder, _) in modules.items()}
    folders.update(OUTSIDE_FOLDERS)

    def owner(relative):
        matches = [(len(f), lib) for lib, f in folders.items() if relative.startswith(f + "/")]
        return max(matches)[1] if matches else None

    def reachable(library):
        seen, stack = {library}, [library]
        while stack:
            for linked in modules.get(stack.pop(), ("", []))[1]:
                if linked not in seen:
                    seen.add(linked)
                    stack.append(linked)
        return seen

    failures = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".cpp", ".hpp", ".h"}:
            continue
        relative = path.relative_to(src).as_posix()
        module = owner(relative)
        if module is None:
            failures.append(f"src/{relative}: belongs to no declared module")
            continue
        allowed = reachable(module)
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            header = match.group(1)
            if "/" not in header:
                continue
            line = text.count("\n", 0, match.start()) + 1
            target = owner(header)
            if target is None:
                failures.append(f"src/{relative}:{line}: includes {header}, of no declared module")
            elif target not in allowed:
                failures.append(f"src/{relative}:{line}: includes {header} of {target}, "
                                f"which {module} does not link")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
