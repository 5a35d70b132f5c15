# SPDX-License-Identifier: GPL-3.0-or-later
# (this file imports piper-tts, which is GPL-3.0-or-later; the engine only runs it)
"""The neural voice's helper: piper's en_US-joe-medium run by piper-tts and
onnxruntime in a program of its own, with the Python of the voice's folder
(QUORLINE_PIPER_HOME/venv). The engine starts it on first use, keeps it
running and talks to it over standard input and output, as to the festival
and flite helpers; piper is never loaded into the engine.

Request: one JSON line, {"voice", "text", "stretch", "level"} to speak or
{"load", "text"} to load the model (speaking the sample text once). Reply: one
JSON line, {"ok": true, "rate", "samples", "words": [{"t", "s", "e"}]}
followed by `samples` 16-bit little-endian mono samples when speaking, or
{"ok": false, "message"}. Word times come from the model's sound lengths; a
sentence whose spoken words cannot be matched one for one to its written
words gets the time around it shared out, as for the voices without word marks.
Whatever the libraries print goes to standard error, never into replies.

Runs as a process of its own, started by the engine (neural_voice.py); one
thread reads the requests and answers each in turn.
"""

import sys

# Run from the installed folder, by hand or by any program: no byte code is
# written beside it, whatever the command line or the environment says (the
# engine's folder is the package's, and its purge leaves nothing behind).
sys.dont_write_bytecode = True

import json
import os
import re
import time
from typing import Any, BinaryIO

import engine_files
import helper_protocol
import text_prep
from word_types import SaidWord, Word

HOME = helper_protocol.home("QUORLINE_PIPER_HOME", "/opt/quorline/piper")
MODEL = "en_US-joe-medium"

# Sentence ends: piper reads each piece on its own, so its words can be matched
# to the piece's written words. A title's full stop ends no sentence.
SENTENCE_END = re.compile(r"(?<!\bMr\.)(?<!\bMs\.)(?<!\bDr\.)(?<!\bSt\.)(?<!\bMrs\.)(?<=[.!?])\s+")
# Phonemes that are no part of a word's sound: sentence marks and padding.
NOT_SOUND = set("^$_.,;:!?\u2014\u2026\"()[]")


class NeuralError(Exception):
    pass


log = helper_protocol.logger("neural_helper")


def sentences(text: str) -> list[tuple[int, int]]:
    """[(start, end)] of each sentence in `text`."""
    out, at = [], 0
    for m in SENTENCE_END.finditer(text):
        out.append((at, m.start()))
        at = m.end()
    out.append((at, len(text)))
    return [(a, b) for a, b in out if text[a:b].strip()]


def spoken_words(alignments: Any, rate: int) -> list[tuple[float, float]]:
    """[(start, end)] in seconds of each word's sound, from piper's phoneme
    alignments (a word is the run of sounds between two spaces)."""
    words: list[tuple[float, float]] = []
    at, start, end = 0, None, 0
    for a in alignments:
        n = int(a.num_samples)
        if a.phoneme == " " or a.phoneme in NOT_SOUND:
            if start is not None:
                words.append((start / rate, end / rate))
                start = None
        else:
            if start is None:
                start = at
            end = at + n
        at += n
    if start is not None:
        words.append((start / rate, end / rate))
    return words


def levelled(audio: bytes | bytearray, rate: int, target: float) -> bytes:
    """16-bit samples scaled so their speech is at the level of every other voice."""
    import numpy
    samples = numpy.frombuffer(bytes(audio), dtype=numpy.int16).astype(numpy.float64)
    step = max(1, rate // 50)
    frames = samples[:len(samples) - len(samples) % step].reshape(-1, step) if len(samples) >= step else samples.reshape(1, -1)
    energies = (frames * frames).mean(axis=1)
    loudest = energies.max() if energies.size else 0.0
    if loudest <= 0:
        return bytes(audio)
    speech = energies[energies >= loudest / 1000.0]
    gain = target / float(numpy.sqrt(speech.mean()))
    return numpy.clip(numpy.round(samples * gain), -32768, 32767).astype(numpy.int16).tobytes()


def load(home: str = HOME) -> Any:
    """The loaded voice; NeuralError when it does not load."""
    model = os.path.join(home, "voices", MODEL + ".onnx")
    try:
        import onnxruntime
        from piper import PiperVoice
        from piper.config import PiperConfig
        options = onnxruntime.SessionOptions()
        # One core: the engine renders one sentence while the next is asked for.
        options.intra_op_num_threads = 1
        options.inter_op_num_threads = 1
        started = time.monotonic()
        config = PiperConfig.from_dict(json.loads(engine_files.read_whole(model + ".json", 1 << 20)))
        session = onnxruntime.InferenceSession(model, sess_options=options, providers=["CPUExecutionProvider"])
        voice = PiperVoice(session=session, config=config)
        log("%s loaded in %.2f s" % (MODEL, time.monotonic() - started))
        return voice
    except Exception as e:                    # an import or a model that does not load
        raise NeuralError("the neural voice does not load: %s" % e) from e


def speak(voice: Any, text: str, stretch: float) -> tuple[int, bytearray, list[Word]]:
    """(sample rate, 16-bit mono PCM, words) for `text`; NeuralError when it cannot."""
    from piper import SynthesisConfig
    config = SynthesisConfig(length_scale=stretch)
    rate = voice.config.sample_rate
    audio = bytearray()
    words: list[Word] = []
    try:
        for a, b in sentences(text):
            piece = text[a:b]
            offset = len(audio) / 2.0 / rate
            sounds = []
            for chunk in voice.synthesize(piece, syn_config=config, include_alignments=True):
                at = len(audio) / 2.0 / rate - offset
                audio += chunk.audio_int16_bytes
                sounds += [(s + at, e + at) for s, e in spoken_words(chunk.phoneme_alignments or [], rate)]
            written = text_prep.word_chunks(piece)
            if not written:
                continue
            spoken: list[SaidWord] = []
            if len(sounds) == len(written):
                spoken = [{"token": k, "text": w[2], "s": s, "e": e}
                          for k, (w, (s, e)) in enumerate(zip(written, sounds))]
            else:
                log("%d sounds for %d words at %.2fs" % (len(sounds), len(written), offset))
            length = len(audio) / 2.0 / rate - offset
            placed = text_prep.place_words(piece, piece, list(range(len(piece))), spoken, length)
            words += [{"t": w["t"], "s": round(w["s"] + offset, 3), "e": round(w["e"] + offset, 3)}
                      for w in placed]
    except Exception as e:
        raise NeuralError("the neural voice could not speak: %s" % e) from e
    if not audio:
        raise NeuralError("the neural voice gave no audio")
    return rate, audio, words


class Server(helper_protocol.Replies):
    def __init__(self, out: BinaryIO) -> None:
        super().__init__(out)
        self.voice: Any = None

    def serve(self, line: bytes) -> None:
        asked = helper_protocol.asked(line, lambda voice, text: None if voice == MODEL and text is not None
                                      else "voice must be %s and text a string" % MODEL)
        if isinstance(asked, str):
            return self.fail(asked)
        text = asked.text
        try:
            if asked.load:
                if asked.request["load"] != MODEL:
                    return self.fail("this helper speaks only %s" % MODEL)
                if self.voice is None:
                    self.voice = load()
                    if text:
                        speak(self.voice, text, 1.0)   # the first run sets the session up
                return self.reply({"ok": True})
            stretch, level = asked.stretch, asked.level
            heartbeat = helper_protocol.Heartbeat(self) if asked.request.get("progress") is True else None
            try:
                if self.voice is None:
                    self.voice = load()
                rate, audio, words = speak(self.voice, text, stretch)
            finally:
                if heartbeat is not None:
                    heartbeat.stop()
        except NeuralError as e:
            return self.fail(str(e))
        pcm = levelled(audio, rate, level)
        self.reply({"ok": True, "rate": rate, "samples": len(pcm) // 2, "words": words}, pcm)


if __name__ == "__main__":
    helper_protocol.run(Server)
