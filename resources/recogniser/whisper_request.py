"""A request to the recogniser, read once from its message: every field
checked for its kind here, so that what answers it reads a value, never the
message's own object."""
from dataclasses import dataclass
from typing import Any

# The requests, and which of them name a stream.
OPS = ("decode", "detect", "count", "begin", "feed", "text", "end")
STREAM_OPS = ("begin", "feed", "text", "end")


class RequestError(Exception):
    """A request that cannot be answered; it fails alone."""


@dataclass(frozen=True)
class Request:
    op: str
    samples: bytes = b""
    stream: int | None = None
    language: str | None = None
    prompt: str | None = None
    word_times: bool = False
    offset: float = 0.0
    # A clip of a few seconds, told its language in the shorter window.
    brief: bool = False
    text: str = ""
    # The end of a stream decodes what its windows left.
    tail: bool = True


def _text(header: dict[str, Any], key: str) -> str | None:
    value = header.get(key)
    if value is not None and not isinstance(value, str):
        raise RequestError("%s is not a string" % key)
    return value


def _flag(header: dict[str, Any], key: str, default: bool) -> bool:
    value = header.get(key, default)
    if not isinstance(value, bool):
        raise RequestError("%s is not true or false" % key)
    return value


def parse_request(header: dict[str, Any], samples: bytes) -> Request:
    """The request a message's header and samples make; RequestError where
    a field is missing or of another kind."""
    op = header.get("op")
    if op not in OPS:
        raise RequestError("unknown request %r" % (op,))
    stream = header.get("stream")
    if op in STREAM_OPS:
        if isinstance(stream, bool) or not isinstance(stream, int):
            raise RequestError("no such stream or field: 'stream'")
    else:
        stream = None
    offset = header.get("offset", 0)
    if isinstance(offset, bool) or not isinstance(offset, (int, float)):
        raise RequestError("offset is not a number")
    return Request(op=op, samples=samples, stream=stream, language=_text(header, "language"),
                   prompt=_text(header, "prompt"), word_times=_flag(header, "wordTimes", False),
                   offset=float(offset), brief=header.get("brief") is True, text=_text(header, "text") or "",
                   tail=header.get("tail", True) is not False)
