"""The neural English voice: piper's en_US-joe-medium, from the folder
scripts/setup-neural-voice fills (its own Python environment with piper-tts
and onnxruntime, and the model patched to report each sound's length).

piper runs in a helper program of its own (neural_helper.py, run by the
folder's Python), never in the engine: the engine starts it on first use or
when the voice is warmed, keeps it running, and starts it again for the next
request when it has died. The folder is optional: when it or its packages are
missing, `available()` says why and the voices that use it speak with their
backups.

Runs in the engine: speak() on the socket connection threads that render,
load() on the warm-up thread the renderer starts.
"""

import glob
import os
import threading

import helper_voices
from word_types import Spoken


HOME = os.environ.get("QUORLINE_PIPER_HOME", "/opt/quorline/piper")
MODEL = "en_US-joe-medium"
HELPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "neural_helper.py")
SAMPLE_TEXT = "Ready to read."
# A request to the running helper tells its progress: one whose work stands
# still for helper_voices.STALL_SECONDS has stopped, and one still at work
# after this long (ten times its sound, about 80 ms a character) is lost in
# its own work. Either way it is started again once before the backup voice
# speaks. A loaded machine's slow work is neither.
REQUEST_SECONDS = 15.0
REQUEST_SECONDS_PER_CHARACTER = 0.8


class NeuralError(Exception):
    pass


class NeuralVoice:
    def __init__(self, home: str = HOME, stderr_path: str = os.devnull,
                 request_seconds: float = REQUEST_SECONDS) -> None:
        self.home = home
        self.request_seconds = request_seconds
        self.model = os.path.join(home, "voices", MODEL + ".onnx")
        self.python = os.path.join(home, "venv", "bin", "python3")
        self.stderr_path = stderr_path
        self._helper: helper_voices.Helper | None = None
        self._lock = threading.Lock()
        self.problem: str | None = None

    def available(self) -> str | None:
        """None when the voice can load, else why not."""
        if not os.path.isfile(self.model) or not os.path.isfile(self.model + ".json"):
            return "the neural voice is not installed (%s): run scripts/setup" % self.model
        if not glob.glob(os.path.join(self.home, "venv", "lib", "python3*", "site-packages")):
            return "the neural voice's Python environment is missing in %s" % self.home
        return None

    def _the_helper(self) -> helper_voices.Helper:
        with self._lock:
            if self._helper is None:
                problem = self.available()
                if problem:
                    raise NeuralError(problem)
                # The environment's own packages, not the user's site or
                # PYTHON* variables.
                self._helper = helper_voices.Helper(
                    "neural", [(MODEL, SAMPLE_TEXT)], self.stderr_path,
                    command=[self.python, "-B", "-E", "-s", HELPER, self.home])
            return self._helper

    def load(self) -> None:
        """Starts the helper and loads the model once; NeuralError when it cannot."""
        try:
            self._the_helper().warm()
        except helper_voices.HelperError as e:
            self.problem = "the neural voice does not load: %s" % e
            raise NeuralError(self.problem) from e

    def speak(self, text: str, speed: float) -> Spoken:
        """(sample rate, 16-bit mono PCM, words) for `text`; NeuralError when it
        cannot (its reason is then kept in `problem` until it speaks again)."""
        missing = self.available()
        if missing:
            # Removed under a running helper: it would read on from deleted files.
            self.unload()
            self.problem = missing
            raise NeuralError(missing)
        helper = self._the_helper()
        stretch = 1.0 / max(speed, 0.1)
        timeout = self.request_seconds + len(text) * REQUEST_SECONDS_PER_CHARACTER * stretch
        try:
            spoken = helper.speak_or_restart(MODEL, text, stretch, timeout, "the neural voice's helper",
                                             stall=helper_voices.STALL_SECONDS)
        except helper_voices.HelperError as e:
            self.problem = "the neural voice could not speak: %s" % e
            raise NeuralError(self.problem) from e
        self.problem = None
        return spoken

    def unload(self) -> None:
        if self._helper is not None:
            self._helper.unload()

    def close(self) -> None:
        if self._helper is not None:
            self._helper.close()
