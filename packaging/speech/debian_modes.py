#!/usr/bin/env python3
"""Gives every file under the folders named the mode Debian ships it with:
read by all, written by its owner only; libraries and modules not
executable; only ELF programs and scripts that were executable stay so.

The staged parts are hard links to the folders scripts/setup installed, so
a file whose mode changes is first given an inode of its own: the installed
folders keep their modes.
   debian_modes.py FOLDER...
"""

import os
import shutil
import stat
import sys


def wanted(path, mode):
    if stat.S_ISDIR(mode):
        return 0o755
    name = os.path.basename(path)
    library = name.endswith(".so") or ".so." in name
    if mode & 0o111 and not library:
        with open(path, "rb") as f:
            head = f.read(4)
        if head == b"\x7fELF" or head.startswith(b"#!"):
            return 0o755
    return 0o644


def own_inode(path):
    """Replaces a hard link by a copy of its own."""
    spare = path + ".mode-copy"
    shutil.copy2(path, spare)
    os.replace(spare, path)


def main(folders):
    changed = 0
    for folder in folders:
        for top, dirs, files in os.walk(folder):
            for name in dirs + files:
                path = os.path.join(top, name)
                st = os.lstat(path)
                if stat.S_ISLNK(st.st_mode):
                    continue
                want = wanted(path, st.st_mode)
                if stat.S_IMODE(st.st_mode) == want:
                    continue
                if not stat.S_ISDIR(st.st_mode) and st.st_nlink > 1:
                    own_inode(path)
                os.chmod(path, want)
                changed += 1
    print("debian_modes: %d modes set" % changed, file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv[1:])
