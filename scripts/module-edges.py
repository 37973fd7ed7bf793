#!/usr/bin/env python3
"""Lists which module includes which, and fails when two modules reach each other.

A module is a folder of src/ (src/device, src/tray, ...), with the folders below it
(src/device/actions), or of platform/ (platform/os, platform/image, platform/shell, ...;
platform/shell/acl and platform/text/url count as their own).
An edge A -> B means a file of A includes a header of B. Usage: scripts/module-edges.py [--quiet]
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
# Folders one level deeper than their parent that form a module of their own.
NESTED = {"platform/shell/acl", "platform/text/url"}


def module_of(path: str):
    parts = pathlib.PurePosixPath(path).parts
    if len(parts) < 3 or parts[0] not in ("src", "platform"):
        return None
    two = "/".join(parts[:2])
    three = "/".join(parts[:3])
    return three if three in NESTED and len(parts) > 3 else two


def edges():
    found = {}
    for folder in ("src", "platform"):
        for file in sorted((ROOT / folder).rglob("*")):
            if file.suffix not in (".hpp", ".cpp"):
                continue
            source = file.relative_to(ROOT).as_posix()
            here = module_of(source)
            if here is None:
                continue
            for header in INCLUDE.findall(file.read_text(encoding="utf-8")):
                there = module_of(header)
                if there is None or there == here:
                    continue
                found.setdefault((here, there), []).append(f"{source} -> {header}")
    return found


def cycles(found):
    """The strongly connected groups of more than one module (Tarjan's algorithm)."""
    graph = {}
    for a, b in found:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph[node]):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                group.append(top)
                if top == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return groups


def main():
    found = edges()
    if "--quiet" not in sys.argv:
        for a, b in sorted(found):
            print(f"{a} -> {b}")
    groups = cycles(found)
    for group in groups:
        print("cycle: " + " <-> ".join(group), file=sys.stderr)
        for a, b in sorted(found):
            if a in group and b in group:
                for line in found[(a, b)]:
                    print("  " + line, file=sys.stderr)
    return 1 if groups else 0


if __name__ == "__main__":
    sys.exit(main())
