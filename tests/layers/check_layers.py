#!/usr/bin/env python3
"""Checks that the code's layers only point down.

Every folder of Quorline/ sits in one layer of LAYERS (lowest first); a file
may include headers of its own layer and of the layers below it, never of one
above, in any spelling the compiler takes ("core/A.h", <core/A.h>,
"../../core/A.h"). A library's CMake link list names only libraries of its own
layer and below. Inside the platform layer the facility folders keep the order
of FACILITIES the same way. The speech engine's Python modules may not import
each other in a circle. Prints each fault and exits 1 when there is any.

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

# The platform layer's facility folders, lowest first.
FACILITIES = ["queues", "files", "text", "process", "audio", "x11", "desktop", "atspi"]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
LIBRARY = re.compile(r'\b(?:quorline_library|add_library)\(\s*([\w-]+)')
LINKS = re.compile(r'\b(quorline_library|target_link_libraries)\(([^)]*)\)', re.S)


def layer_of(path):
    """The layer of a path relative to Quorline/, or None outside every layer."""
    parts = path.split("/")[:-1]
    while parts:
        name = "/".join(parts)
        if name in LAYERS:
            return name
        parts.pop()
    return None


def facility_of(path):
    """The facility folder of a path in the platform layer."""
    return path.split("/")[1] if path.count("/") >= 2 else None


def included(source_root, folder, form, name):
    """The file an include names, relative to Quorline/, or None outside it.
    A quoted name is looked for beside the including file first, as the
    compiler does; both forms then in Quorline/, every library's include
    folder."""
    candidates = [os.path.join(folder, name)] if form == '"' else []
    for full in candidates + [os.path.join(source_root, name)]:
        full = os.path.normpath(full)
        rel = os.path.relpath(full, source_root).replace(os.sep, "/")
        if os.path.isfile(full) and not rel.startswith("../"):
            return rel
    return None


def fault_of(own_path, theirs_path):
    """Why a file may not use another (both relative to Quorline/), or None."""
    own, theirs = layer_of(own_path), layer_of(theirs_path)
    if theirs is None:
        return None
    if LAYERS.index(theirs) > LAYERS.index(own):
        return "of the layer %s above it" % theirs
    if own == theirs == "platform":
        mine, other = facility_of(own_path), facility_of(theirs_path)
        if other in FACILITIES and mine in FACILITIES and FACILITIES.index(other) > FACILITIES.index(mine):
            return "of the facility %s above %s" % (other, mine)
    return None


def include_faults(source_root):
    faults = []
    for folder, _, files in os.walk(source_root):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, source_root).replace(os.sep, "/")
            if layer_of(rel) is None:
                faults.append("%s: in no layer (add its folder to LAYERS)" % rel)
                continue
            if layer_of(rel) == "platform" and facility_of(rel) not in FACILITIES:
                faults.append("%s: in no facility (add its folder to FACILITIES)" % rel)
                continue
            with open(full, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    theirs = m and included(source_root, folder, m.group(1), m.group(2))
                    why = theirs and fault_of(rel, theirs)
                    if why:
                        faults.append("%s:%d: %s includes %s, %s" % (rel, number, layer_of(rel), m.group(2), why))
    return faults


def cmake_lists(source_root):
    """(folder relative to Quorline/, text without comments) of each CMakeLists.txt."""
    for folder, _, files in sorted(os.walk(source_root)):
        if "CMakeLists.txt" in files:
            with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
                text = re.sub(r"#.*", "", f.read())
            yield os.path.relpath(folder, source_root).replace(os.sep, "/"), text


def link_faults(source_root):
    """A library linking one of a layer above its own. A library's name is
    read from the list that makes it (ql_<name> is its target)."""
    folder_of = {}
    lists = list(cmake_lists(source_root))
    for folder, text in lists:
        for name in LIBRARY.findall(text):
            folder_of[name if name.startswith("ql_") else "ql_" + name] = folder
    faults = []
    for folder, text in lists:
        for call, args in LINKS.findall(text):
            words = args.split()
            if not words:
                continue
            target = "ql_" + words[0] if call == "quorline_library" else words[0]
            if folder_of.get(target) != folder:
                continue
            # Names inside generator expressions count too.
            for dep in re.findall(r"\bql_\w+", " ".join(words[1:])):
                if dep in folder_of:
                    own, theirs = layer_of(folder + "/CMakeLists.txt"), layer_of(folder_of[dep] + "/CMakeLists.txt")
                    if own and theirs and LAYERS.index(theirs) > LAYERS.index(own):
                        faults.append("%s/CMakeLists.txt: %s links %s, of the layer %s above it"
                                      % (folder, target, dep, theirs))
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
    source_root = os.path.join(repo, "Quorline")
    return (include_faults(source_root) + link_faults(source_root)
            + import_cycles(os.path.join(repo, "resources", "engine")))


def self_test():
    """Each kind of fault is found, and a clean tree passes."""
    def tree(files):
        root = tempfile.mkdtemp(prefix="layers-")
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        return root
    clean = {"Quorline/core/A.h": '#include "platform/queues/Q.h"\n#include <platform/x11/W.h>\n',
             "Quorline/core/CMakeLists.txt": "quorline_library(core DEPS ql_platform Qt6::Core)\n",
             "Quorline/platform/CMakeLists.txt": "# ql_core is not linked here\nquorline_library(platform DEPS Qt6::Core)\n",
             "Quorline/platform/queues/Q.h": "#pragma once\n#include <QString>\n",
             "Quorline/platform/x11/W.h": '#include "../queues/Q.h"\n',
             "Quorline/platform/desktop/D.h": '#include "platform/x11/W.h"\n',
             "resources/engine/a.py": "import b\n", "resources/engine/b.py": "import os\n"}
    cases = [
        ("clean", {}, None),
        ("upward include", {"Quorline/platform/queues/Q.h": '#include "core/A.h"\n'}, "of the layer core"),
        ("upward include in brackets", {"Quorline/platform/queues/Q.h": "#include <core/A.h>\n"}, "of the layer core"),
        ("upward include by a relative path", {"Quorline/platform/x11/W.h": '#include "../../core/A.h"\n'},
         "of the layer core"),
        ("upward link", {"Quorline/platform/CMakeLists.txt": "quorline_library(platform DEPS Qt6::Core\n  ql_core)\n"},
         "links ql_core"),
        ("upward private link", {"Quorline/platform/CMakeLists.txt":
                                 "quorline_library(platform)\ntarget_link_libraries(ql_platform PRIVATE\n"
                                 '  "$<LINK_LIBRARY:WHOLE_ARCHIVE,ql_core>")\n'},
         "links ql_core"),
        ("include against the facility order", {"Quorline/platform/x11/W.h": '#include "platform/desktop/D.h"\n'},
         "of the facility desktop above x11"),
        ("import circle", {"resources/engine/b.py": "import a\n"}, "in a circle"),
    ]
    ok = True
    for name, change, want in cases:
        found = check(tree(dict(clean, **change)))
        if (want is None and found) or (want is not None and not any(want in f for f in found)):
            print("self-test %s: expected %s, found %s" % (name, repr(want) if want else "no fault", found))
            ok = False
    print("self-test: %d cases, %s" % (len(cases), "all as expected" if ok else "some not"))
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
