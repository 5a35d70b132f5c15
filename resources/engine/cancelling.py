"""A request whose client has gone (a reading stopped, skipped or replaced):
what is left of it is not made. Raised from the rendering down to the Kokoro
helper's turn; the engine drops the request. Runs in the engine, on the
socket connection threads."""

from typing import Callable

# Whether the client that asked has gone; asked between pieces and while the
# helper works.
Gone = Callable[[], bool]


class Cancelled(Exception):
    pass


def check(gone: Gone | None) -> None:
    if gone is not None and gone():
        raise Cancelled("the client has gone")
