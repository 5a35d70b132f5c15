#!/usr/bin/env python3
"""Checks that the code's layers only point down.

Every folder of Quorline/ sits in one layer of LAYERS (lowest first); a file
may include headers of its own layer and of the layers below it, never of one
above, in any spelling the compiler takes ("core/A.h", <core/A.h>,
"../../core/A.h"). A target made in a layer's folder links only targets made
in its own layer and below, wherever the link is written (any CMake file, the
top one included, by target_link_libraries, quorline_library's DEPS or a
link property), names what it links rather than a variable that hides it,
and takes no source file of a layer above (target_sources, add_library). What
Quorline/CMakeLists.txt makes (the program) sits above every layer. Inside
the platform layer the facility folders keep the order of FACILITIES the same
way. The speech engine's and the recogniser's Python modules may not import
each other in a circle, and CONTRIBUTING.md's map of their folders holds
every one of them as it is (module_map.py). Prints each fault and exits 1
when there is any.

    check_layers.py [REPO]     check the repository (default: this one)
    check_layers.py --self-test
"""
import os
import re
import sys
import tempfile

from module_map import FOLDERS, imported, map_faults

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
    "reading/picker",
    "reading/panel",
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


def cmake_files(repo):
    """(path relative to the repository, text) of every CMake file: each
    CMakeLists.txt, the top one included, and each .cmake module. Build
    folders hold copies and generated lists, not sources."""
    for folder, dirs, files in os.walk(repo):
        dirs[:] = sorted(d for d in dirs if d != ".git" and d != "node_modules" and not d.startswith("build"))
        for name in sorted(files):
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    yield os.path.relpath(path, repo).replace(os.sep, "/"), f.read()


CALL = re.compile(r"\b(\w+)\s*\(")
WORD = re.compile(r'"((?:[^"\\]|\\.)*)"|([^\s"]+)')


def without_comments(text):
    """The text with each comment (a # outside quotes, to the end of its
    line) left out; the lines stay where they were."""
    kept, quoted, i = [], False, 0
    while i < len(text):
        c = text[i]
        if c == "\\" and quoted:
            kept.append(text[i:i + 2])
            i += 2
            continue
        if c == '"':
            quoted = not quoted
        elif c == "#" and not quoted:
            i = text.find("\n", i)
            if i < 0:
                break
            continue
        kept.append(c)
        i += 1
    return "".join(kept)


def cmake_calls(text):
    """(command in lower case, line, argument words) of each command call;
    nested parentheses and quoted words are kept whole."""
    text, at = without_comments(text), 0
    while True:
        m = CALL.search(text, at)
        if not m:
            return
        depth, i, quoted = 1, m.end(), False
        while i < len(text) and depth:
            c = text[i]
            if c == '"' and text[i - 1] != "\\":
                quoted = not quoted
            elif not quoted:
                depth += {"(": 1, ")": -1}.get(c, 0)
            i += 1
        words = [a if a else b for a, b in WORD.findall(text[m.end():i - 1])]
        yield m.group(1).lower(), text.count("\n", 0, m.start()) + 1, words
        at = i


LINK_KEYWORDS = {"PRIVATE", "PUBLIC", "INTERFACE", "LINK_PRIVATE", "LINK_PUBLIC", "LINK_INTERFACE_LIBRARIES",
                 "DEPS", "debug", "optimized", "general"}
LIBRARY_KINDS = {"STATIC", "SHARED", "MODULE", "OBJECT", "INTERFACE", "EXCLUDE_FROM_ALL", "IMPORTED", "ALIAS",
                 "GLOBAL", "WIN32", "MACOSX_BUNDLE"}
# The variables a source path may start with: they name folders, not files.
# Those of the sources stand for the list's folder or the repository; a file
# in the build's folders (generated) is in no layer.
SOURCE_FOLDERS = {"CMAKE_CURRENT_SOURCE_DIR": "list", "CMAKE_CURRENT_LIST_DIR": "list",
                  "PROJECT_SOURCE_DIR": "repo", "CMAKE_SOURCE_DIR": "repo"}
BUILD_FOLDERS = ("CMAKE_CURRENT_BINARY_DIR", "CMAKE_BINARY_DIR", "PROJECT_BINARY_DIR", "QUORLINE_GENERATED_DIR")
LINK_PROPERTIES = ("LINK_LIBRARIES", "INTERFACE_LINK_LIBRARIES")
TOP = len(LAYERS)  # Quorline/ itself, outside every layer: the program and what gathers every library for it


def read_targets(repo):
    """What the CMake files say of each target: where it is made (the folder
    relative to Quorline/), what it links and which sources it is given,
    each with the file and line that say it."""
    made, links, sources = {}, [], []
    for path, text in cmake_files(repo):
        folder = os.path.dirname(path)
        values = {}
        for command, line, words in cmake_calls(text):
            if not words:
                continue
            if command == "set" and len(words) == 2:
                values[words[0]] = words[1]
            name = re.sub(r"\$\{(\w+)\}", lambda v: values.get(v.group(1), v.group(0)), words[0])
            where = (path, line)
            if command == "quorline_library":
                target = "ql_" + name
                made[target] = folder
                deps = words[words.index("DEPS") + 1:] if "DEPS" in words else []
                links.append((target, deps, where))
            elif command in ("add_library", "add_executable"):
                made.setdefault(name, folder)
                sources.append((name, [w for w in words[1:] if w not in LIBRARY_KINDS], where, False))
            elif command == "target_link_libraries":
                links.append((name, words[1:], where))
            elif command == "target_sources":
                sources.append((name, words[1:], where, True))
            elif command == "set_property" and "TARGET" in words and "PROPERTY" in words:
                # A link set as the target's property is a link too.
                at = words.index("PROPERTY")
                if words[at + 1:at + 2] and words[at + 1] in LINK_PROPERTIES:
                    for t in words[words.index("TARGET") + 1:at]:
                        if t not in ("APPEND", "APPEND_STRING"):
                            links.append((t, words[at + 2:], where))
            elif command == "set_target_properties" and "PROPERTIES" in words:
                at = words.index("PROPERTIES")
                pairs = words[at + 1:]
                for key, value in zip(pairs[0::2], pairs[1::2]):
                    if key in LINK_PROPERTIES:
                        links += [(t, value.split(";"), where) for t in words[:at]]
    return made, links, sources


def target_layer(repo, made, target):
    """The layer index of a target by the folder it is made in; TOP for
    Quorline/ itself; None outside Quorline/ or not made here."""
    folder = made.get(target)
    if folder is None:
        return None
    rel = os.path.relpath(os.path.join(repo, folder), os.path.join(repo, "Quorline")).replace(os.sep, "/")
    if rel.startswith(".."):
        return None
    if rel == ".":
        return TOP
    layer = layer_of(rel + "/CMakeLists.txt")
    return LAYERS.index(layer) if layer else None


def layer_name(index):
    return "Quorline/ itself (the program)" if index == TOP else "the layer " + LAYERS[index]


def link_faults(repo):
    """A target made in a layer linking one made in a layer above, wherever
    the link is written; a layer's target linking through a variable, which
    hides what it links; a layer's target given a source of a layer above."""
    made, links, sources = read_targets(repo)
    faults = []
    for target, deps, (path, line) in links:
        own = target_layer(repo, made, target)
        if own is None or own == TOP:
            continue
        for dep in deps:
            if "${" in dep:
                faults.append("%s:%d: %s links %s: a variable hides which library that is; name the targets"
                              % (path, line, target, dep))
                continue
            # Names inside generator expressions count too.
            for name in re.findall(r"[\w.+-]+(?:::[\w.+-]+)*", dep):
                theirs = target_layer(repo, made, name) if name not in LINK_KEYWORDS else None
                if theirs is not None and theirs > own:
                    faults.append("%s:%d: %s links %s, of %s above it" % (path, line, target, name, layer_name(theirs)))
    for target, files, (path, line), listed in sources:
        own = target_layer(repo, made, target)
        if own is None or own == TOP:
            continue
        folder = os.path.join(repo, os.path.dirname(path))
        for word in files:
            if word in ("PRIVATE", "PUBLIC", "INTERFACE"):
                continue
            if word in ("FILE_SET", "TYPE", "BASE_DIRS", "FILES"):
                break
            if word.startswith(tuple("${%s}" % v for v in BUILD_FOLDERS)):
                continue
            full = word
            for v, stands in SOURCE_FOLDERS.items():
                full = full.replace("${%s}" % v, repo if stands == "repo" else folder)
            if "${" in full or "$<" in full:
                if listed:
                    faults.append("%s:%d: %s takes the sources %s: a variable hides which files those are; name them"
                                  % (path, line, target, word))
                continue
            rel = os.path.relpath(os.path.normpath(os.path.join(folder, full)), os.path.join(repo, "Quorline"))
            rel = rel.replace(os.sep, "/")
            layer = None if rel.startswith("..") else layer_of(rel)
            if layer and LAYERS.index(layer) > own:
                faults.append("%s:%d: %s takes the source %s, of the layer %s above it" % (path, line, target, rel, layer))
    return faults


def import_cycles(module_folder):
    if not os.path.isdir(module_folder):
        return []
    modules = {f[:-3] for f in os.listdir(module_folder) if f.endswith(".py")}
    graph = {}
    for m in modules:
        graph[m] = sorted(imported(os.path.join(module_folder, m + ".py")) & modules - {m})
    faults, state, stack = [], {}, []

    def visit(m):
        state[m] = "open"
        stack.append(m)
        for d in graph[m]:
            if state.get(d) == "open":
                faults.append("%s modules import each other in a circle: " % os.path.basename(module_folder)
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
    repo = os.path.abspath(repo)
    source_root = os.path.join(repo, "Quorline")
    return (include_faults(source_root) + link_faults(repo)
            + [f for folder in FOLDERS for f in import_cycles(os.path.join(repo, folder))] + map_faults(repo))


# The map of the self-test's clean tree: each program's row, then each file's.
MAP_OF_CLEAN_TREE = """\
| program | started by | runs under | the folder's modules it loads |
|---|---|---|---|
| the engine, `a.py` | the application | its Python | `b` |
| the recogniser, `r.py` | the application | its Python | `q`; json |

| file | runs in | what it holds |
|---|---|---|
| `a.py` | engine | the entry |
| `b.py` | engine | a part |
| `r.py` | recogniser | the entry |
| `q.py` | recogniser | a part |
"""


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
             "Quorline/shell/CMakeLists.txt": "quorline_library(shell DEPS ql_core)\n"
                                              'target_sources(ql_shell PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/Updater.cpp")\n',
             "Quorline/shell/Updater.cpp": '#include "core/A.h"\n',
             # Above every layer: what gathers the libraries for the program may name them any way.
             "Quorline/CMakeLists.txt": "add_library(all INTERFACE)\nforeach(lib ql_core ql_shell)\n"
                                        "  target_link_libraries(all INTERFACE ${lib})\nendforeach()\n"
                                        "add_executable(app shell/main.cpp)\ntarget_link_libraries(app PRIVATE all)\n",
             "CMakeLists.txt": "add_subdirectory(Quorline)\n# target_link_libraries(ql_core PRIVATE ql_shell)\n"
                               'message(STATUS "# target_link_libraries(ql_core PRIVATE ql_shell)")\n',
             "Quorline/platform/queues/Q.h": "#pragma once\n#include <QString>\n",
             "Quorline/platform/x11/W.h": '#include "../queues/Q.h"\n',
             "Quorline/platform/desktop/D.h": '#include "platform/x11/W.h"\n',
             "resources/engine/a.py": "import b\n", "resources/engine/b.py": "import os\n",
             "resources/recogniser/r.py": "import q\n", "resources/recogniser/q.py": "import json\n",
             "CONTRIBUTING.md": MAP_OF_CLEAN_TREE}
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
                                 '  "$<LINK_LIBRARY:WHOLE_ARCHIVE,$<TARGET_NAME:ql_core>>")\n'},
         "links ql_core"),
        ("upward link written in the list of the library it links",
         {"Quorline/shell/CMakeLists.txt": "quorline_library(shell DEPS ql_core)\n"
                                           "target_link_libraries(ql_core PRIVATE ql_shell)\n"},
         "ql_core links ql_shell"),
        ("upward link written in the top list",
         {"CMakeLists.txt": "add_subdirectory(Quorline)\ntarget_link_libraries(ql_core PRIVATE ql_shell)\n"},
         "ql_core links ql_shell"),
        ("upward link set as a property",
         {"CMakeLists.txt": "set_property(TARGET ql_core APPEND PROPERTY INTERFACE_LINK_LIBRARIES ql_shell)\n"},
         "ql_core links ql_shell"),
        ("link to what gathers every library",
         {"Quorline/core/CMakeLists.txt": "quorline_library(core DEPS ql_platform all)\n"},
         "ql_core links all, of Quorline/ itself"),
        ("link through a variable",
         {"Quorline/core/CMakeLists.txt": "set(QL_UP ql_shell)\nquorline_library(core DEPS ql_platform ${QL_UP})\n"},
         "ql_core links ${QL_UP}: a variable"),
        ("source of a layer above",
         {"Quorline/core/CMakeLists.txt": "quorline_library(core DEPS ql_platform)\n"
                                          'target_sources(ql_core PRIVATE "${PROJECT_SOURCE_DIR}/Quorline/shell/Updater.cpp")\n'},
         "ql_core takes the source shell/Updater.cpp, of the layer shell"),
        ("sources through a variable",
         {"Quorline/core/CMakeLists.txt": "quorline_library(core DEPS ql_platform)\n"
                                          "target_sources(ql_core PRIVATE ${UP_SOURCES})\n"},
         "ql_core takes the sources ${UP_SOURCES}: a variable"),
        ("include against the facility order", {"Quorline/platform/x11/W.h": '#include "platform/desktop/D.h"\n'},
         "of the facility desktop above x11"),
        ("import circle", {"resources/engine/b.py": "import a\n"}, "engine modules import each other in a circle"),
        ("import circle in the recogniser", {"resources/recogniser/q.py": "import r\n"},
         "recogniser modules import each other in a circle"),
        ("module without a row", {"resources/recogniser/p.py": "import os\n"},
         "resources/recogniser/p.py has no row in the map"),
        ("row without its module", {"CONTRIBUTING.md": MAP_OF_CLEAN_TREE + "| `gone.py` | r | gone |\n"},
         "the map has a row for gone.py, which no folder holds"),
        ("program that loads a module its row leaves out", {"resources/recogniser/q.py": "import p\n",
                                                            "resources/recogniser/p.py": "import os\n"},
         "the row of r.py differs from its imports: it loads p, which the row leaves out"),
        ("program row naming a module it does not load", {"resources/engine/a.py": "import os\n"},
         "the row of a.py differs from its imports: the row names b, which it does not load"),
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
