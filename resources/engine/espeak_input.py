"""What libespeak-ng is never given: Debian's library crashes on a mark, a
hyphen and then a letter of a script the voice does not read ('"-नत', '?-्स',
and in Hindi '.-中'), both speaking and making phonemes, and the mark may be
the last of the text it was given before ('?' then '-्स'). A hyphen that
follows no letter says nothing, nor does a symbol ("?😀" overruns a buffer):
a space takes the place of each, so every character keeps its position (the
word marks count them). Runs where the library does: in the espeak-ng helper
and in the Kokoro helper's phonemes process."""

import re
import unicodedata

# A hyphen after anything but a letter or a digit (the start of the text
# too), before anything but a space or a digit ("(-5)" is a minus).
_CRASHING = re.compile(r"(?<!\w)-(?=[^\s\d])")
# Characters with no sound overrun the library's buffers after a mark
# ("?😀" in Hindi): pictures (arrows, dingbats, emoji; not "°" or "©"),
# private and unassigned characters, lone surrogates.
_SILENT = {"Co", "Cn", "Cs"}
FIRST_PICTURE = 0x2190


def _silent(c: str) -> bool:
    category = unicodedata.category(c)
    return category in _SILENT or (category == "So" and ord(c) >= FIRST_PICTURE)


def defused(text: str) -> str:
    text = "".join(" " if _silent(c) else c for c in text)
    return _CRASHING.sub(" ", text)
