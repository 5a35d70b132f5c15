"""The engine's end on SIGTERM, SIGINT or its idle time-out. The signal is
taken from the first moment the engine holds its lock, and the end it asks
for is bounded: whatever the engine is doing (starting, warming a voice,
reading, waiting on a helper that was stopped), a timer ends its helpers
and the process once END_SECONDS have passed, so no lock a thread holds
can keep it alive. Signals run on the main thread; the timer on its own."""

import logging
import os
import signal
import threading

log = logging.getLogger("tts")

END_SECONDS = 3.0        # the orderly end's whole budget


def children() -> list[int]:
    """The engine's own child processes (its voice helpers), from every thread."""
    pids: list[int] = []
    try:
        tasks = os.listdir("/proc/self/task")
    except OSError:
        return pids
    for task in tasks:
        try:
            with open("/proc/self/task/%s/children" % task, encoding="ascii") as f:
                pids.extend(int(p) for p in f.read().split())
        except (OSError, ValueError):
            pass
    return pids


class Ending:
    """`stop` is set once an end is asked for; the wake-up pipe's read end
    wakes a select() in the main thread when a signal arrives."""

    def __init__(self) -> None:
        self.stop = threading.Event()
        self.wake_r, wake_w = os.pipe()
        os.set_blocking(self.wake_r, False)
        os.set_blocking(wake_w, False)
        signal.set_wakeup_fd(wake_w)
        self._armed = False
        self._lock = threading.Lock()
        signal.signal(signal.SIGTERM, self._asked)
        signal.signal(signal.SIGINT, self._asked)

    def _asked(self, signum: int, _frame: object) -> None:
        self.stop.set()
        self.arm("signal %d" % signum)

    def arm(self, why: str) -> None:
        """Starts the end's clock, once."""
        with self._lock:
            if self._armed:
                return
            self._armed = True
        timer = threading.Timer(END_SECONDS, self._force, args=(why,))
        timer.daemon = True
        timer.start()

    def drain(self) -> None:
        try:
            os.read(self.wake_r, 512)
        except OSError:
            pass

    def _force(self, why: str) -> None:
        pids = children()
        log.warning("the engine did not end within %.0f s of %s: %d helper%s killed, exiting now",
                    END_SECONDS, why, len(pids), "" if len(pids) == 1 else "s")
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        os._exit(0)
