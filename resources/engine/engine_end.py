"""The engine's end on SIGTERM, SIGINT or its idle time-out. The signal is
taken from the first moment the engine holds its lock, and the end it asks
for is bounded: whatever the engine is doing (starting, warming a voice,
reading, waiting on a helper that was stopped), a timer ends its helpers
and the process once END_SECONDS have passed, so no lock a thread holds
can keep it alive. The signal handler only notes the signal; a watcher
thread of its own takes the end, and the timer runs on another."""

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
    (`wake_r`) then wakes a select() in the main thread.

    The signal handler runs on the main thread between any two of its steps,
    perhaps inside a lock that thread holds (an Event's, a Timer's start, this
    object's), so it takes no lock and starts no thread: it only notes the
    signal. The C-level handler also writes the signal's number to the
    interpreter's wake-up fd, which a watcher thread reads; the watcher sets
    `stop`, starts the end's clock and wakes the main loop."""

    def __init__(self) -> None:
        self.stop = threading.Event()
        self.asked = 0
        self.wake_r, self._wake_w = os.pipe()
        signals_r, signals_w = os.pipe()
        for fd in (self.wake_r, self._wake_w, signals_w):
            os.set_blocking(fd, False)
        self._armed = False
        self._lock = threading.Lock()
        signal.set_wakeup_fd(signals_w, warn_on_full_buffer=False)
        watcher = threading.Thread(target=self._watch, args=(signals_r,), name="engine-end", daemon=True)
        watcher.start()
        signal.signal(signal.SIGTERM, self._asked)
        signal.signal(signal.SIGINT, self._asked)

    def _asked(self, signum: int, _frame: object) -> None:
        self.asked = signum

    def _watch(self, signals_r: int) -> None:
        while True:
            try:
                got = os.read(signals_r, 512)
            except InterruptedError:
                continue
            except OSError:
                return
            if not got:
                return
            for signum in got:
                if signum in (signal.SIGTERM, signal.SIGINT):
                    self.stop.set()
                    self.arm("signal %d" % signum)
                    try:
                        os.write(self._wake_w, b"x")
                    except OSError:
                        pass

    def arm(self, why: str) -> None:
        """Starts the end's clock, once. Never from a signal handler."""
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
