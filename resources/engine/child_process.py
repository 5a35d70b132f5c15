"""Ending a helper's process: killed, waited for, its pipes closed."""

import subprocess


def end(proc):
    try:
        proc.kill()
        proc.wait(5)
    except (OSError, subprocess.TimeoutExpired):
        pass
    for f in (proc.stdin, proc.stdout):
        try:
            f.close()
        except OSError:
            pass
