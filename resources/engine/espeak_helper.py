"""espeak-ng's helper: the library (espeak_voice.py) in a program of its own,
run with the engine's Python, so that a crash of the library ends only this
process; the engine starts it again for the next request, as it does the
other voice helpers.

Request: one JSON line, {"voice", "text", "stretch", "level"} (the level is
the library's own, measured per voice). Reply: one JSON line, {"ok": true,
"rate", "samples", "words": [[position from 1, length, first sample], ...]}
(the library's word marks) followed by `samples` 16-bit mono samples, or
{"ok": false, "message"}.

Runs as a process of its own, started by the engine (espeak_process.py); one
thread reads the requests and answers each in turn.
"""

import sys

# Run from the installed folder, by hand or by any program: no byte code is
# written beside it, whatever the command line or the environment says (the
# engine's folder is the package's, and its purge leaves nothing behind).
sys.dont_write_bytecode = True

from typing import BinaryIO

import helper_protocol
from espeak_voice import Espeak, SynthesisError


class Server(helper_protocol.Replies):
    def __init__(self, out: BinaryIO) -> None:
        super().__init__(out)
        self.espeak = Espeak()

    def serve(self, line: bytes) -> None:
        asked = helper_protocol.asked(line, lambda voice, text: None if isinstance(voice, str) and voice.isascii()
                                      and text is not None else "voice and text must be strings")
        if isinstance(asked, str):
            return self.fail(asked)
        if asked.load:
            return self.reply({"ok": True})
        try:
            pcm, marks = self.espeak.speak(asked.text, asked.voice, 1.0 / asked.stretch)
        except SynthesisError as e:
            return self.fail(str(e))
        except Exception as e:                    # keep serving whatever one request did
            return self.fail("internal error: %s" % type(e).__name__)
        self.reply({"ok": True, "rate": self.espeak.rate, "samples": len(pcm) // 2,
                    "words": [list(m) for m in marks]}, pcm)


if __name__ == "__main__":
    helper_protocol.run(Server)
