"""The neural English voice: piper's en_US-joe-medium, run by piper-tts and
onnxruntime from the folder scripts/setup-neural-voice fills (its own Python
environment, and the model patched to report each sound's length).

The folder is optional: when it or its packages are missing, `available()`
says why and the voices that use it speak with their backups. Word times come
from the model's sound lengths; a sentence whose spoken words cannot be
matched one for one to its written words gets the time around it shared out,
as for the voices without word marks.
"""

import glob
import logging
import os
import re
import sys
import threading
import time

import levels
import text_prep

log = logging.getLogger("tts")

HOME = os.environ.get("QUORLINE_PIPER_HOME", "/opt/quorline/piper")
MODEL = "en_US-joe-medium"

# Sentence ends: piper reads each piece on its own, so its words can be matched
# to the piece's written words. A title's full stop ends no sentence.
SENTENCE_END = re.compile(r"(?<!\bMr\.)(?<!\bMs\.)(?<!\bDr\.)(?<!\bSt\.)(?<!\bMrs\.)(?<=[.!?])\s+")
# Phonemes that are no part of a word's sound: sentence marks and padding.
NOT_SOUND = set("^$_.,;:!?\u2014\u2026\"()[]")


class NeuralError(Exception):
    pass


def sentences(text):
    """[(start, end)] of each sentence in `text`."""
    out, at = [], 0
    for m in SENTENCE_END.finditer(text):
        out.append((at, m.start()))
        at = m.end()
    out.append((at, len(text)))
    return [(a, b) for a, b in out if text[a:b].strip()]


def spoken_words(alignments, rate):
    """[(start, end)] in seconds of each word's sound, from piper's phoneme
    alignments (a word is the run of sounds between two spaces)."""
    words, at, start, end = [], 0, None, None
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


class NeuralVoice:
    def __init__(self, home=HOME):
        self.home = home
        self.model = os.path.join(home, "voices", MODEL + ".onnx")
        self._voice = None
        self._lock = threading.Lock()
        self.problem = None

    def available(self):
        """None when the voice can load, else why not."""
        if not os.path.isfile(self.model) or not os.path.isfile(self.model + ".json"):
            return "the neural voice is not installed (%s): run scripts/setup" % self.model
        if not self._site_packages():
            return "the neural voice's Python environment is missing in %s" % self.home
        return None

    def _site_packages(self):
        found = glob.glob(os.path.join(self.home, "venv", "lib", "python3*", "site-packages"))
        want = "python%d.%d" % sys.version_info[:2]
        return [p for p in found if want in p]

    def load(self):
        """Loads the model once; NeuralError when it cannot."""
        with self._lock:
            return self._load_locked()

    def _load_locked(self):
        if self._voice is not None:
            return self._voice
        problem = self.available()
        if problem:
            raise NeuralError(problem)
        for p in self._site_packages():
            if p not in sys.path:
                # Before the system's packages (a Debian numpy would not fit its
                # onnxruntime), after the engine's own modules.
                sys.path.insert(1, p)
        try:
            import onnxruntime
            from piper import PiperVoice
            from piper.config import PiperConfig
            import json
            options = onnxruntime.SessionOptions()
            # One core: the engine renders one sentence while the next is asked for.
            options.intra_op_num_threads = 1
            options.inter_op_num_threads = 1
            started = time.monotonic()
            with open(self.model + ".json", encoding="utf-8") as f:
                config = PiperConfig.from_dict(json.load(f))
            session = onnxruntime.InferenceSession(self.model, sess_options=options,
                                                   providers=["CPUExecutionProvider"])
            voice = PiperVoice(session=session, config=config)
            for _ in voice.synthesize("Ready to read."):
                pass                          # the first run sets the session up
            self._voice = voice
            log.info("neural voice %s loaded in %.2f s", MODEL, time.monotonic() - started)
        except Exception as e:                # an import or a model that does not load
            self.problem = "the neural voice does not load: %s" % e
            raise NeuralError(self.problem) from e
        return self._voice

    def speak(self, text, speed):
        """(sample rate, 16-bit mono PCM, words) for `text`; NeuralError when it cannot."""
        with self._lock:
            voice = self._load_locked()
            from piper import SynthesisConfig
            config = SynthesisConfig(length_scale=1.0 / max(speed, 0.1))
            rate = voice.config.sample_rate
            audio = bytearray()
            words = []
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
                    spoken = []
                    if len(sounds) == len(written):
                        spoken = [{"token": k, "text": w[2], "s": s, "e": e}
                                  for k, (w, (s, e)) in enumerate(zip(written, sounds))]
                    else:
                        log.debug("neural voice: %d sounds for %d words at %.2fs", len(sounds), len(written), offset)
                    length = len(audio) / 2.0 / rate - offset
                    placed = text_prep.place_words(piece, piece, list(range(len(piece))), spoken, length)
                    words += [{"t": w["t"], "s": round(w["s"] + offset, 3), "e": round(w["e"] + offset, 3)}
                              for w in placed]
            except Exception as e:
                raise NeuralError("the neural voice could not speak: %s" % e) from e
            if not audio:
                raise NeuralError("the neural voice gave no audio")
        return rate, levelled(audio, rate), words


def levelled(audio, rate):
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
    gain = levels.TARGET_RMS / float(numpy.sqrt(speech.mean()))
    return numpy.clip(numpy.round(samples * gain), -32768, 32767).astype(numpy.int16).tobytes()
