"""The engine's neural model: Kokoro-82M and its voice styles, from the folder
scripts/setup-kokoro fills (its own Python environment with onnxruntime, the
model with its durations output, one style file per voice).

The model runs in a helper program of its own (kokoro_helper.py, run by the
folder's Python): the engine starts it when the settings' voice is warmed or
on first use, keeps it running, and starts it again for the next request when
it has died. The warm-up also measures how fast this machine runs the model:
one that takes longer than SLOW_RTF of the audio's length to make it would
stutter, so its voices read with their backups and the language list says why.

The folder is found in QUORLINE_KOKORO_HOME, else /opt/quorline/kokoro, else
/usr/lib/quorline/kokoro (the release package's); without it `available()`
says why and the voices speak with their backups.
"""

import glob
import logging
import os
import threading
import time

import helper_voices
import kokoro_stall

log = logging.getLogger("tts")

HOMES = ["/opt/quorline/kokoro", "/usr/lib/quorline/kokoro"]
MODEL_FILE = os.path.join("model", "kokoro-v1.0.int8.onnx")
HELPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kokoro_helper.py")
# Long enough that the measured speed is the model's, not its start-up's.
WARM_TEXT = "Ready to read. The first words of a reading come quickly, and the rest follow while they play."
SLOW_RTF = 0.7


def slow_rtf():
    """The real-time factor above which the model is too slow here;
    QUORLINE_KOKORO_SLOW_RTF sets another (a test on a loaded machine)."""
    try:
        return float(os.environ.get("QUORLINE_KOKORO_SLOW_RTF", ""))
    except ValueError:
        return SLOW_RTF
# The languages whose phonemes the helper makes (libespeak-ng), by voice letter.
PHONEMISED = set("abefhip")
# The languages that need a phonemiser of their own: what it would take.
EXTRAS = {"j": "kokoro-ja", "z": "kokoro-zh"}
WHY_NOT = {
    "j": "Japanese needs pyopenjtalk-plus with its dictionary, sudachipy and sudachidict_core, "
         "which this installation does not carry",
    "z": "Chinese needs misaki's Chinese phonemiser, whose dictionaries this installation does not carry",
}


def find_home():
    """The folder QUORLINE_KOKORO_HOME names, else the first that holds the
    model, else the first candidate."""
    named = os.environ.get("QUORLINE_KOKORO_HOME")
    if named:
        return named
    for home in HOMES:
        if os.path.isfile(os.path.join(home, MODEL_FILE)):
            return home
    return HOMES[0]


class KokoroError(Exception):
    pass


class KokoroVoice:
    def __init__(self, home=None, stderr_path=os.devnull, deadline=kokoro_stall.deadline):
        self.home = home or find_home()
        self.deadline = deadline      # (text, stretch) -> the seconds a request may take
        self.stalled = kokoro_stall.Hold()
        self.model = os.path.join(self.home, MODEL_FILE)
        self.python = os.path.join(self.home, "venv", "bin", "python3")
        self.stderr_path = stderr_path
        self._helper = None
        self._lock = threading.Lock()
        self.problem = None           # why the model does not serve, once known
        self.failure = None           # why the last request failed, until one succeeds
        self.rtf = None               # measured at warm-up
        # Clear while the warm-up measures the speed: a request then waits for
        # its verdict rather than being read slowly by the model.
        self._measured = threading.Event()
        self._measured.set()

    def available(self):
        """None when the model can load, else why not."""
        if self.problem:
            return self.problem
        # Shown in the voice picker beside the backup that reads instead.
        if not os.path.isfile(self.model):
            return "the Kokoro voices are not installed"
        if not glob.glob(os.path.join(self.home, "venv", "lib", "python3*", "site-packages")):
            return "the Kokoro voices' Python environment is missing"
        return None

    def has_voice(self, vid):
        return os.path.isfile(os.path.join(self.home, "voices", vid + ".bin"))

    def _the_helper(self, vid):
        with self._lock:
            if self._helper is None:
                problem = self.available()
                if problem:
                    raise KokoroError(problem)
                # The environment's own packages, not the user's site or PYTHON* variables.
                self._helper = helper_voices.Helper(
                    "kokoro", [(vid, "Ready.")], self.stderr_path,
                    command=[self.python, "-E", "-s", HELPER, self.home])
                # Loading the model takes a second or two: it stays loaded for
                # as long as the engine runs, so no reading waits for it again.
                self._helper.idle_timeout = None
            return self._helper

    def load(self, vid):
        """Starts the helper, loads the model and the voice, and measures the
        speed once; KokoroError when it cannot load."""
        helper = self._the_helper(vid)
        self._measured.clear()
        try:
            helper.warm()
            started = time.monotonic()
            rate, pcm, _ = helper.speak(vid, WARM_TEXT, 1.0, self.deadline(WARM_TEXT, 1.0))
            elapsed = time.monotonic() - started
            length = len(pcm) / 2.0 / rate if rate else 0.0
            self.rtf = elapsed / length if length > 0 else None
            log.info("Kokoro ready: %.2f s of audio in %.2f s (real-time factor %.2f)", length, elapsed, self.rtf or 0)
            if self.rtf is not None and self.rtf > slow_rtf():
                self.problem = "this computer is too slow for the Kokoro voices"
                log.warning("%s (real-time factor %.2f): the backup voices read", self.problem, self.rtf)
        except helper_voices.HelperError as e:
            self.problem = "the Kokoro model does not load: %s" % e
            raise KokoroError(self.problem) from e
        finally:
            self._measured.set()

    def speak(self, vid, text, speed):
        """(sample rate, 16-bit mono PCM, words) for `text`; KokoroError when it cannot."""
        self._measured.wait(helper_voices.LOAD_TIMEOUT * 2)
        helper = self._the_helper(vid)
        if self.problem:
            raise KokoroError(self.problem)
        if self.stalled.holding():
            raise KokoroError(self.failure)
        stretch = 1.0 / max(speed, 0.1)
        # One try: a helper that failed has been ended, and the backup reads
        # this piece; after a stall it reads the ones that follow too.
        try:
            rate, pcm, words = helper.speak(vid, text, stretch, self.deadline(text, stretch))
            if not pcm:
                raise helper_voices.HelperRefused("the model gave no audio")
        except helper_voices.HelperError as e:
            self.failure = "the Kokoro voices could not speak: %s" % e
            if isinstance(e, helper_voices.HelperTimedOut):
                self.failure = "the Kokoro voices stopped answering"
                self.stalled.start()
            raise KokoroError(self.failure) from e
        self.failure = None
        return rate, pcm, words

    def close(self):
        if self._helper is not None:
            self._helper.close()
