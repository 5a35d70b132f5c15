"""The map of the Python folders in CONTRIBUTING.md, held to the folders:
every file of the engine's and the recogniser's folders has a row in a table
of files (a header "| file | runs in | ..."), no row names a file that is not
there, and each program's row (a table headed "| program | ...") names, in
its last column, exactly the folder's modules its imports load, those they
import in turn among them."""
import ast
import os
import re

FOLDERS = ["resources/engine", "resources/recogniser"]
MAP = "CONTRIBUTING.md"
TICKED = re.compile(r"`([^`]+)`")
MODULE_NAME = re.compile(r"^[A-Za-z_]\w*$")


def imported(path):
    """The top-level names a module imports, wherever in it (a function's
    own import too)."""
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), path)
    names = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            names |= {a.name.split(".")[0] for a in node.names}
        elif isinstance(node, ast.ImportFrom) and node.module and not node.level:
            names.add(node.module.split(".")[0])
    return names


def table_rows(text):
    """(header, cells, line number) of each row of the text's tables."""
    header = None
    for n, line in enumerate(text.splitlines(), 1):
        if not line.startswith("|"):
            header = None
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if header is None:
            header = [c.lower() for c in cells]
        elif not set(line) <= set("|-: "):
            yield header, cells, n


def loaded_by(folder, entry):
    """The folder's modules that importing `entry` (a module name) loads."""
    modules = {f[:-3] for f in os.listdir(folder) if f.endswith(".py")}
    loaded, todo = set(), [entry]
    while todo:
        for d in imported(os.path.join(folder, todo.pop() + ".py")) & modules:
            if d != entry and d not in loaded:
                loaded.add(d)
                todo.append(d)
    return loaded


def map_faults(repo):
    path = os.path.join(repo, MAP)
    if not os.path.isfile(path):
        return ["%s is missing: it holds the map of the Python folders" % MAP]
    with open(path, encoding="utf-8") as f:
        text = f.read()
    rows, programs = {}, []
    for header, cells, n in table_rows(text):
        if header[:2] == ["file", "runs in"]:
            names = TICKED.findall(cells[0])
            if names:
                rows[names[0]] = n
        elif header[0] == "program" and len(cells) == len(header):
            entries = [t for t in TICKED.findall(cells[0]) if t.endswith(".py")]
            listed = {t for t in TICKED.findall(cells[-1]) if MODULE_NAME.match(t)}
            programs.append((n, entries[0] if entries else cells[0], listed))
    faults, shipped = [], {}
    for folder in FOLDERS:
        where = os.path.join(repo, folder)
        if not os.path.isdir(where):
            continue
        for name in sorted(os.listdir(where)):
            if name.endswith((".py", ".sh")):
                shipped[name] = folder
                if name not in rows:
                    faults.append("%s/%s has no row in the map of %s" % (folder, name, MAP))
    for name, n in sorted(rows.items()):
        if name not in shipped:
            faults.append("%s:%d: the map has a row for %s, which no folder holds" % (MAP, n, name))
    for n, entry, listed in programs:
        if entry not in shipped or not entry.endswith(".py"):
            faults.append("%s:%d: the program %s is in no folder" % (MAP, n, entry))
            continue
        loaded = loaded_by(os.path.join(repo, shipped[entry]), entry[:-3])
        if loaded != listed:
            said = []
            if loaded - listed:
                said.append("it loads %s, which the row leaves out" % ", ".join(sorted(loaded - listed)))
            if listed - loaded:
                said.append("the row names %s, which it does not load" % ", ".join(sorted(listed - loaded)))
            faults.append("%s:%d: the row of %s differs from its imports: %s" % (MAP, n, entry, "; ".join(said)))
    return faults
