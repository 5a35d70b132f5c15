"""The Kokoro model's helper: Kokoro-82M run by onnxruntime in a program of its
own, with the Python of the model's folder (its venv). The engine starts it,
keeps it running and talks to it over standard input and output as to the
other voice helpers; onnxruntime and numpy never join the engine.

Request: one JSON line, {"voice", "text", "stretch", "level", "lean", "progress"} to speak
(progress: true has {"progress"} lines come before the reply, as
helper_protocol.Heartbeat writes them; n: its number, which a line on the
cancel pipe names to end it, replied {"ok": false, "cancelled": true}; lean: true makes it on the read-ahead session;
soon: true says it plays in a few seconds, and ends that session's timing; waited: true says a listener
waits for it, and its silence before the first word is made only
LEAD_FRAMES long, as the reader starts it at that word) or {"load", "text"} to load
the model and the voice (the text's phonemes made once).
Reply: one JSON line, {"ok": true, "rate", "samples", "words": [{"t", "s", "e"}], "threads", "seconds",
"lean", "ahead_rtf", "others"} followed by `samples` 16-bit little-endian mono samples
when speaking (lean: whether the read-ahead session made it, as the quick one
does until that session is open; ahead_rtf: the read-ahead session's
real-time factor, once it has been timed; others: the cores' worth other
programs kept busy meanwhile), or {"ok": false, "message"}.

The helper's parts, each a module of its own: the tokens (kokoro_tokens.py:
libespeak-ng's phonemes, a clause at a time, each written word's found
among the clause's), the model's optimised copies (kokoro_copies.py), the
thread rules (kokoro_threads.py), the word times (kokoro_words.py, from the
model's own length of each phoneme), and the model (kokoro_model.py) with
its read-ahead session (kokoro_read_ahead.py); this file is its server.

Runs as a process of its own, started by the engine (kokoro_voice.py): its
main thread reads the requests and answers each in turn; a thread opens the
read-ahead session once the model has loaded. Run with "--phonemes" it is
the phonemes' process instead (phoneme_process.py), one thread; with
"--keep-copies HOME", the process that writes the model's optimised copies.
"""

import sys

# Run from the installed folder, by hand or by any program: no byte code is
# written beside it, whatever the command line or the environment says (the
# engine's folder is the package's, and its purge leaves nothing behind).
sys.dont_write_bytecode = True

import threading
import time
from typing import Any, BinaryIO

import helper_protocol
import machine_load
import phoneme_process
from kokoro_copies import keep_copies
from kokoro_model import Cancelled, Model
from kokoro_threads import few_heaps, give_back
from kokoro_tokens import KokoroError, Phonemes, tokenize
from kokoro_words import RATE, words_file

log = helper_protocol.logger("kokoro_helper")


def levelled(audio: Any, target: float) -> bytes:
    """16-bit samples with the speech at the level every voice is brought to."""
    import numpy
    step = RATE // 50
    n = len(audio) - len(audio) % step
    if n <= 0:
        return numpy.zeros(0, dtype=numpy.int16).tobytes()
    energies = (audio[:n].reshape(-1, step) ** 2).mean(axis=1)
    loudest = float(energies.max())
    gain = 1.0
    if loudest > 0:
        speech = energies[energies >= loudest / 1000.0]
        gain = target / (32768.0 * float(numpy.sqrt(speech.mean())))
    return numpy.clip(numpy.round(audio * gain * 32768.0), -32768, 32767).astype(numpy.int16).tobytes()


class Server(helper_protocol.Replies):
    def __init__(self, out: BinaryIO) -> None:
        super().__init__(out)
        self.model: Model | None = None
        helper_protocol.cancels(self.cancel)

    def cancel(self, number: int) -> None:
        if self.model is not None:
            self.model.cancel(number)

    def loaded(self) -> Model:
        if self.model is None:
            try:
                self.model = Model()
            except KokoroError:
                raise
            except Exception as e:                # an import or a model that does not load
                raise KokoroError("the Kokoro model does not load: %s" % e) from e
        return self.model

    def serve(self, line: bytes) -> None:
        try:
            self.answer(line)
        except Exception as e:                    # keep serving whatever one request did
            log("a request failed: %r" % e)
            self.fail("internal error: %s" % type(e).__name__)
        give_back()                               # once the reply is out
        if self.model is not None:
            self.model.answered()

    def answer(self, line: bytes) -> None:
        asked = helper_protocol.asked(line, lambda voice, text: None if isinstance(voice, str) and text is not None
                                      else "voice and text must be strings")
        if isinstance(asked, str):
            return self.fail(asked)
        request, text = asked.request, asked.text
        try:
            if asked.load:
                vid = request["load"] if isinstance(request["load"], str) else ""
                model = self.loaded()
                style = model.style(vid)
                if text:
                    # Its phonemes only: a fresh session's first run is as quick as
                    # the next, and a reading asked meanwhile would wait for it.
                    tokenize(text, vid[0], model.phonemes, model.vocab)
                if model.lean is None and not model.lean_ready.is_set() and not model.reopening:
                    model.reopening = True         # one opening, whatever loads come meanwhile
                    threading.Thread(target=model.open_lean_after_first, args=(style,), name="lean",
                                     daemon=True).start()
                    threading.Thread(target=model.keep_optimised, name="optimise", daemon=True).start()
                return self.reply({"ok": True})
            heartbeat = helper_protocol.Heartbeat(self) if request.get("progress") is True else None
            try:
                made = self.spoken(asked.voice, asked.text, (asked.stretch, asked.level), request)
            finally:
                if heartbeat is not None:
                    heartbeat.stop()
        except Cancelled:
            return self.reply({"ok": False, "message": "cancelled", "cancelled": True})
        except (KokoroError, phoneme_process.PhonemeError) as e:
            return self.fail(str(e))
        if made is None:
            return self.fail("the model gave no audio")
        self.reply(*made)

    def spoken(self, vid: str, text: str, options: tuple[float, float],
               request: dict[str, Any]) -> tuple[dict[str, Any], bytes] | None:
        """The reply's header and samples for `text`, None without audio."""
        stretch, level = options
        model = self.loaded()
        started = time.monotonic()
        meanwhile = machine_load.Others()
        samples, said, used, ahead = model.speak(vid, text, 1.0 / stretch, request.get("lean") is True,
                                          request.get("waited") is True, request.get("n"),
                                          request.get("soon") is True)
        # The model's own time: not a wait for the read-ahead session's timing.
        seconds = time.monotonic() - started - model.held_by_timing
        others = meanwhile.others()
        if not len(samples):
            return None
        pcm = levelled(samples, level)
        words = words_file(text, said, len(pcm) / 2.0 / RATE)
        reply = {"ok": True, "rate": RATE, "samples": len(pcm) // 2, "words": words, "threads": used,
                 "seconds": seconds, "lean": ahead}
        if others is not None:
            reply["others"] = round(others, 2)
        if model.lean_rtf is not None:
            reply["ahead_rtf"] = model.lean_rtf
        return reply, pcm


if __name__ == "__main__":
    if sys.argv[1:] == ["--phonemes"]:
        sys.exit(phoneme_process.serve(Phonemes(), (KokoroError,)))
    if sys.argv[1:2] == ["--keep-copies"] and len(sys.argv) == 3:
        sys.exit(keep_copies(sys.argv[2]))
    few_heaps()
    helper_protocol.run(Server)

