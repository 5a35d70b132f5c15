"""Ending a helper's process: killed, waited for, its pipes closed. Runs on
whichever thread ends a helper: in the engine, one that holds the helper's
turn; in the Kokoro helper, its request loop."""

import subprocess


def end(proc: "subprocess.Popen[bytes]") -> None:
    try:
        proc.kill()
        proc.wait(5)
    except (OSError, subprocess.TimeoutExpired):
        pass
    for f in (proc.stdin, proc.stdout):
        if f is None:
            continue
        try:
            f.close()
        except OSError:
            pass
