"""The Kokoro helper's thread rules: how many threads the quick session
runs on and whether they spin, how many the read-ahead session takes, and
the process's heaps.

Pure functions of the machine and the environment, called on whichever
thread opens a session.
"""

import ctypes
import os

def cores() -> int:
    """The cores this process may run on (fewer than the machine's in a
    container or under taskset)."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


# Cores a run leaves to the application's playback and the user's other programs.
SPARE_CORES = 2
# How long a spinning thread waits for its next step before it sleeps: the
# runtime's own wait, in thousands of spins, cost a quarter more CPU for each
# second of audio and gained nothing measurable over 200 us, on a first piece
# or a long one; a loaded machine loses less to threads waiting on a core.
SPIN_MICROSECONDS = 200


def spinning(count: int, free: int, load: float, wanted: str) -> bool:
    """Whether `count` threads may spin, with `free` cores and a load average
    of `load` from the machine's other work: a spinning thread put off its
    core by another program costs the CPU and saves nothing."""
    return wanted != "0" and free >= count + SPARE_CORES + load


def threads() -> int:
    wanted = os.environ.get("QUORLINE_KOKORO_THREADS", "")
    if wanted.isdigit() and int(wanted) > 0:
        return int(wanted)
    # At most eight: on eight cores, six and seven threads were as quick,
    # so more would mostly wait.
    return max(2, min(8, cores() - SPARE_CORES))


# Read-ahead runs on as few threads as keep it ahead of playback, which
# never spin: made well before it plays, it needs only to keep ahead, and
# spinning threads cost about twice the CPU; one thread costs the least for
# each second of audio (two cost a quarter more). It starts on LEAN_THREADS
# and takes one more while its real-time factor is above LEAN_RTF: a tenth
# below real time keeps it ahead, as the engine sends a piece that would
# come late on it to the quick session (QUORLINE_KOKORO_LEAN_THREADS sets a
# count that stays).
LEAN_THREADS = 1
LEAN_RTF = 0.9
MOST_LEAN_THREADS = 4


def lean_threads() -> int:
    wanted = os.environ.get("QUORLINE_KOKORO_LEAN_THREADS", "")
    if wanted.isdigit() and int(wanted) > 0:
        return min(int(wanted), threads())
    return min(LEAN_THREADS, threads())


def more_lean_threads(count: int, rtf: float) -> int | None:
    """The read-ahead session's next thread count when `count` threads made
    audio at real-time factor `rtf`: None while they keep ahead with a margin,
    or when no more would help (as many as the quick session, or the most)."""
    if rtf <= LEAN_RTF or os.environ.get("QUORLINE_KOKORO_LEAN_THREADS", "").isdigit():
        return None
    more = count + 1
    return more if more < threads() and more <= MOST_LEAN_THREADS else None


LIBC = ctypes.CDLL(None)


def few_heaps() -> None:
    """Two malloc heaps for the whole process: with one per busy thread,
    a run on eight threads left the helper holding twice the memory."""
    try:
        LIBC.mallopt(-8, 2)                       # M_ARENA_MAX
    except AttributeError:
        pass


def give_back() -> None:
    """Hands the memory a run freed back to the system, so the helper holds
    the same between pieces however long the reading."""
    try:
        LIBC.malloc_trim(0)
    except AttributeError:
        pass
