"""A lock taken in the order it was asked for.

Each synthesiser speaks one piece at a time, and a long text is spoken piece by
piece: with the turns served first come first, a short request waits for the
piece being spoken, never for the rest of a long text.

Taken by any thread of the engine that asks a helper (the socket connection
threads, the warm-ups, a helper's idle watch) and in the espeak-ng helper.
"""

import collections
import threading
from typing import Any, Literal


class TurnLock:
    def __init__(self) -> None:
        self._cond = threading.Condition(threading.Lock())
        self._queue: collections.deque[object] = collections.deque()
        self._held = False

    def __enter__(self) -> "TurnLock":
        me = object()
        with self._cond:
            self._queue.append(me)
            while self._held or self._queue[0] is not me:
                self._cond.wait()
            self._queue.popleft()
            self._held = True
        return self

    def __exit__(self, *exc: Any) -> Literal[False]:
        with self._cond:
            self._held = False
            self._cond.notify_all()
        return False
