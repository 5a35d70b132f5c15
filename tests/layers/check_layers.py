#!/usr/bin/env python3
"""Checks that the code's layers only point down.

Every folder of Quorline/ sits in one layer of LAYERS (lowest first); a file
may include headers of its own layer and of the layers below it, never of one
above. The speech engine's Python modules may not import each other in a
circle. Prints each fault and exits 1 when there is any.

    check_layers.py [REPO]     check the repository (default: this one)
    check_layers.py --self-test
"""
import ast
import os
import re
import sys
import tempfile

# Lowest first. A folder not listed belongs to the nearest listed folder
# above it in the tree (platform/audio is in "platform").
LAYERS = [
    "platform",
    "platform/update",
    "core",
    "recognition",
    "synthesis",
    "widgets",
    "reading",
    "dictation",
    "connect",
    "connect-sessions",
    "connect-consent",
    "windows/shortcuts",
    "windows/languages",
    "windows/home",
    "windows/settings",
    "windows/welcome",
    "shell",
    "shell/app",
    "selfcheck",
    "connect-selfcheck",
    "devtools",
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    """The layer of a path relative to Quorline/, or None outside every layer."""
    parts = path.split("/")[:-1]
    while parts:
        name = "/".join(parts)
        if name in LAYERS:
            return name
        parts.pop()
    return None


def include_faults(source_root):
    faults = []
    for folder, _, files in os.walk(source_root):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, source_root).replace(os.sep, "/")
            own = layer_of(rel)
            if own is None:
                faults.append("%s: in no layer (add its folder to LAYERS)" % rel)
                continue
            with open(full, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or not os.path.exists(os.path.join(source_root, m.group(1))):
                        continue
                    theirs = layer_of(m.group(1))
                    if theirs is not None and LAYERS.index(theirs) > LAYERS.index(own):
                        faults.append("%s:%d: %s includes %s, of the layer %s above it"
                                      % (rel, number, own, m.group(1), theirs))
    return faults


def import_cycles(module_folder):
    modules = {f[:-3] for f in os.listdir(module_folder) if f.endswith(".py")}
    graph = {}
    for m in modules:
        with open(os.path.join(module_folder, m + ".py"), encoding="utf-8") as f:
            tree = ast.parse(f.read(), m)
        deps = set()
        for node in ast.walk(tree):
            if isinstance(node, ast.Import):
                deps |= {a.name.split(".")[0] for a in node.names}
            elif isinstance(node, ast.ImportFrom) and node.module and not node.level:
                deps.add(node.module.split(".")[0])
        graph[m] = sorted(deps & modules - {m})
    faults, state, stack = [], {}, []

    def visit(m):
        state[m] = "open"
        stack.append(m)
        for d in graph[m]:
            if state.get(d) == "open":
                faults.append("engine modules import each other in a circle: "
                              + " -> ".join(stack[stack.index(d):] + [d]))
            elif d not in state:
                visit(d)
        stack.pop()
        state[m] = "done"

    for m in sorted(graph):
        if m not in state:
            visit(m)
    return faults


def check(repo):
    return (include_faults(os.path.join(repo, "Quorline"))
            + import_cycles(os.path.join(repo, "resources", "engine")))


def self_test():
    """The check finds an include up the layers and a circle, and passes a clean tree."""
    def tree(files):
        root = tempfile.mkdtemp(prefix="layers-")
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        return root
    clean = {"Quorline/core/A.h": '#include "platform/queues/Q.h"\n',
             "Quorline/platform/queues/Q.h": "#pragma once\n",
             "resources/engine/a.py": "import b\n", "resources/engine/b.py": "import os\n"}
    upward = dict(clean, **{"Quorline/platform/queues/Q.h": '#include "core/A.h"\n'})
    circle = dict(clean, **{"resources/engine/b.py": "import a\n"})
    ok = True
    for name, files, want in [("clean", clean, 0), ("upward include", upward, 1), ("import circle", circle, 1)]:
        found = check(tree(files))
        if bool(found) != bool(want):
            print("self-test %s: expected %s, found %s" % (name, "a fault" if want else "none", found))
            ok = False
    return 0 if ok else 1


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    repo = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    faults = check(repo)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
