"""How long the Kokoro helper may take over a piece, and what follows when it
takes longer. While it works the helper tells its progress (its CPU time,
twice a second): a helper whose work has not gone on for STALL_SECONDS has
stopped (a stopped process, a run that hangs), however long the piece, and a
loaded machine's slow work is not taken for that. A piece not made in many
times its sound's length (the model makes about 80 ms of sound per
character) is a run that never ends. Either way it is asked once; then it is
ended, and the backup voices read for a while without waiting on it again,
a request queued behind it too. Runs in the engine, on the socket connection
threads that render with Kokoro."""

import time
from typing import Callable

import helper_voices

SECONDS_PER_CHARACTER = 0.08       # the model's sound per character at normal speed
FLOOR_SECONDS = 5.0
TIMES_ITS_LENGTH = 10.0            # a busy machine's run takes longer than the sound
STALL_SECONDS = helper_voices.STALL_SECONDS
HOLD_SECONDS = 300.0               # the rest of a reading, at least


def deadline(text: str, stretch: float) -> float:
    """The seconds a piece of `text` may take, read `stretch` times slower."""
    return FLOOR_SECONDS + TIMES_ITS_LENGTH * len(text) * SECONDS_PER_CHARACTER * max(stretch, 0.1)


class Hold:
    """After a stall, the time the backups read in the model's place."""

    def __init__(self, seconds: float = HOLD_SECONDS, clock: Callable[[], float] = time.monotonic) -> None:
        self.seconds = seconds
        self.clock = clock
        self._until: float | None = None

    def start(self) -> None:
        self._until = self.clock() + self.seconds

    def holding(self) -> bool:
        return self._until is not None and self.clock() < self._until
