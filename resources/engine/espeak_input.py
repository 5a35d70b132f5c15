"""What libespeak-ng is never given: Debian's library crashes on a mark, a
hyphen and then a letter of a script the voice does not read ('"-नत', '?-्स',
and in Hindi '.-中'), both speaking and making phonemes, and the mark may be
the last of the text it was given before ('?' then '-्स'). A hyphen that
follows no letter says nothing: a space takes its place, so every character
keeps its position (the word marks count them)."""

import re

# A hyphen after anything but a letter or a digit (the start of the text
# too), before anything but a space or a digit ("(-5)" is a minus).
_CRASHING = re.compile(r"(?<!\w)-(?=[^\s\d])")


def defused(text):
    return _CRASHING.sub(" ", text)
