"""A voice helper's word list, checked as its samples and rate are: a helper
gone wrong may send anything, and what the engine passes on must be words of
the text it asked for, in the audio it got. Runs in the engine, on the
thread that asked the helper (a socket connection's, or a warm-up's)."""

import math
from typing import Any

# A word may be said to end a little after the last sample (rounding, a
# helper's own padding); further than this is a helper gone wrong.
END_SLACK_SECONDS = 1.0


def _time(value: Any) -> bool:
    return not isinstance(value, bool) and isinstance(value, (int, float)) and math.isfinite(value) and value >= 0


def _word(w: Any, tokened: bool, count: int) -> bool:
    """{"t", "s", "e"} from the model helpers; {"token", "text", "s", "e"} from
    festival and flite (`tokened`), the token one of the text's `count` words at most."""
    if not isinstance(w, dict) or not _time(w.get("s")) or not _time(w.get("e")) or w["s"] > w["e"]:
        return False
    if tokened:
        token = w.get("token")
        return (isinstance(w.get("text"), str) and not isinstance(token, bool)
                and isinstance(token, int) and 0 <= token < count)
    return isinstance(w.get("t"), str)


def why_not_words(words: Any, text: str, seconds: float, tokened: bool = False) -> str | None:
    """None when `words` can be the words of `text` in `seconds` of audio, else why not."""
    if words is None:
        return None
    if not isinstance(words, list):
        return "its words are not a list"
    if len(words) > len(text) + 1:
        return "it sent %d words for %d characters" % (len(words), len(text))
    for w in words:
        if not _word(w, tokened, len(text) + 1):
            return "it sent a word that is not a word with its times: %.80r" % (w,)
        if w["e"] > seconds + END_SLACK_SECONDS:
            return "it sent a word ending at %.2f s in %.2f s of audio" % (w["e"], seconds)
    return None
