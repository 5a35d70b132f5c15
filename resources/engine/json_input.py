"""JSON from outside, parsed only when it is not nested deeper than the
parser can follow. Runs on any thread that reads what came from outside: the
engine's connection threads and its start, and the helpers' request loops."""

import json
from typing import Any

MAX_JSON_DEPTH = 64                # deeper texts are refused before parsing


def nesting_depth(raw: bytes) -> int:
    """The deepest nesting of arrays and objects in a JSON text (strings
    skipped); counted without recursion, so any input is safe."""
    depth = deepest = 0
    in_string = escaped = False
    for b in raw:
        if in_string:
            if escaped:
                escaped = False
            elif b == 0x5C:
                escaped = True
            elif b == 0x22:
                in_string = False
        elif b == 0x22:
            in_string = True
        elif b in (0x5B, 0x7B):
            depth += 1
            deepest = max(deepest, depth)
        elif b in (0x5D, 0x7D):
            depth -= 1
    return deepest


def parse_json(raw: bytes, what: str) -> tuple[Any, str | None]:
    """(the parsed value, None) or (None, why `what` was refused)."""
    if nesting_depth(raw) > MAX_JSON_DEPTH:
        return None, what + " is nested too deeply"
    try:
        return json.loads(raw.decode("utf-8")), None
    except (UnicodeDecodeError, ValueError, RecursionError):
        return None, what + " is not valid JSON"
