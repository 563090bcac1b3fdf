#!/usr/bin/env python3
"""Checks the layering of the modules under src/ and fails on what breaks it:

- a link between modules that runs against the declared order of layers (a module links only
  modules of lower layers), or a module missing from that order;
- a cycle of links;
- an #include of a header of a module that the file's own module does not link (links count
  transitively, as they do for the compiler's include path);
- a forward declaration into another module's namespace (a dependency that no include shows).

Usage: check_layering.py <module_links.txt> <src folder>

The links file is written by CMake (cmake/Library.cmake): a line "layers: <folder...>" with the
module folders, lowest layer first, then one line per module, "<library> <folder>: <linked kelmor
libraries...>".
"""
import pathlib
import re
import sys

# Libraries whose headers live outside src/: the generated build configuration.
OUTSIDE_FOLDERS = {"kelmor_build_config": "kelmor"}

# A module's namespace is kelmor:: and its folder with "::" for "/", except for these folders.
NAMESPACE_OF_FOLDER = {"main": "kelmor::program"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)

# What the namespace scanner looks at once comments, literals and preprocessor lines are blanked.
NAMESPACE_TOKENS = re.compile(
    r"\bnamespace\s+([A-Za-z_][\w:]*)\s*\{"  # a named namespace opens
    r"|(\{)|(\})"  # any other block opens or closes
    r"|(?<![\w:])(?:class|struct|union|enum(?:\s+class|\s+struct)?)\s+([A-Za-z_]\w*)"
    r"\s*(?::\s*[\w:\s]+)?;"  # a declaration of a type without its body
)


def read_links(path):
    layers, modules = None, {}
    for line in pathlib.Path(path).read_text().splitlines():
        if not line.strip():
            continue
        head, _, rest = line.partition(":")
        if head == "layers":
            layers = rest.split()
            continue
        library, folder = head.split()
        modules[library] = (folder, rest.split())
    return layers, modules


def blank_out(text):
    """The text with comments, string and character literals and preprocessor lines replaced by
    blanks (line ends kept), so that braces and words in them are not seen as code."""
    pattern = re.compile(
        r'R"([^()\\\s]{0,16})\((?:.|\n)*?\)\1"'  # raw string literal
        r'|"(?:\\.|[^"\\\n])*"'  # string literal
        r"|'(?:\\.|[^'\\\n])*'"  # character literal
        r"|//[^\n]*"  # line comment
        r"|/\*(?:.|\n)*?\*/"  # block comment
        r"|^[ \t]*#(?:[^\n]*\\\n)*[^\n]*",  # preprocessor line, with continuations
        re.MULTILINE,
    )
    return pattern.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def forward_declarations(text):
    """(line, namespace, name) of each type declared without its body directly in a namespace."""
    code = blank_out(text)
    stack = []  # the namespace each open block is, None for other blocks
    found = []
    for match in NAMESPACE_TOKENS.finditer(code):
        opened, other_open, close, declared = match.groups()
        if opened:
            # Namespaces open only at namespace scope, so the enclosing one is the innermost block.
            outer = stack[-1] if stack and stack[-1] is not None else ""
            stack.append(f"{outer}::{opened}" if outer else opened)
        elif other_open:
            stack.append(None)
        elif close:
            if stack:
                stack.pop()
        elif declared and stack and stack[-1] is not None:
            found.append((code.count("\n", 0, match.start()) + 1, stack[-1], declared))
    return found


def link_cycles(modules):
    """Each cycle of links once, as the list of its libraries, the first one repeated at the end."""
    cycles, state, path = [], {}, []

    def visit(library):
        state[library] = "open"
        path.append(library)
        for linked in modules[library][1]:
            if linked not in modules:
                continue
            if state.get(linked) == "open":
                cycles.append(path[path.index(linked):] + [linked])
            elif linked not in state:
                visit(linked)
        path.pop()
        state[library] = "done"

    for library in sorted(modules):
        if library not in state:
            visit(library)
    return cycles


def main():
    layers, modules = read_links(sys.argv[1])
    src = pathlib.Path(sys.argv[2])
    failures = []
    if layers is None:
        print(f"{sys.argv[1]}: no declared order of layers")
        return 1
    layer_of = {folder: index for index, folder in enumerate(layers)}
    folders = {library: folder for library, (folder, _) in modules.items()}

    for library, (folder, links) in sorted(modules.items()):
        if folder not in layer_of:
            failures.append(f"{library} ({folder}): not in the declared order of layers")
            continue
        for linked in links:
            if linked in modules and layer_of.get(folders[linked], -1) >= layer_of[folder]:
                failures.append(f"{library} ({folder}) links {linked} ({folders[linked]}), "
                                "which is not in a lower layer")
    for cycle in link_cycles(modules):
        failures.append("link cycle: " + " -> ".join(cycle))

    folders.update(OUTSIDE_FOLDERS)

    def owner(relative):
        matches = [(len(f), lib) for lib, f in folders.items() if relative.startswith(f + "/")]
        return max(matches)[1] if matches else None

    namespaces = {
        library: NAMESPACE_OF_FOLDER.get(folder, "kelmor::" + folder.replace("/", "::"))
        for library, (folder, _) in modules.items()
    }

    def namespace_owner(namespace):
        matches = [(len(n), lib) for lib, n in namespaces.items()
                   if namespace == n or namespace.startswith(n + "::")]
        return max(matches)[1] if matches else None

    def reachable(library):
        seen, stack = {library}, [library]
        while stack:
            for linked in modules.get(stack.pop(), ("", []))[1]:
                if linked not in seen:
                    seen.add(linked)
                    stack.append(linked)
        return seen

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
        for line, namespace, name in forward_declarations(text):
            target = namespace_owner(namespace)
            if target is not None and target != module:
                failures.append(f"src/{relative}:{line}: declares {namespace}::{name} of "
                                f"{target}; include its header instead")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
