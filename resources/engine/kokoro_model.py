"""The Kokoro model in the helper: Kokoro-82M run by onnxruntime in two
sessions of one process, a quick one on every thread for what a listener
waits for and a lean one for read-ahead (kokoro_read_ahead.py); a request
is made a run of tokens at a time, and can be cancelled between runs and
within one.

Runs in the Kokoro helper: speak on its request thread, cancel on the
cancelling thread (helper_protocol.cancels), keep_optimised on a thread of
its own after the load.
"""

import json
import os
import re
import subprocess
import sys
import threading
import time
from typing import Any

import engine_files
import helper_protocol
import kokoro_graph
import phoneme_process
from kokoro_copies import AHEAD_GRAPH, MODEL_FILE, QUICK_GRAPH, optimised_path, whole_copy
from kokoro_read_ahead import ReadAhead
from kokoro_threads import SPIN_MICROSECONDS, cores, spinning, threads
from kokoro_tokens import ESPEAK_VOICES, MARKS, SPACE, Cuts, KokoroError, batches, tokenize
from kokoro_words import FRAME, RATE, on_sound
from word_types import SaidWord

HOME = helper_protocol.home("QUORLINE_KOKORO_HOME", "/opt/quorline/kokoro")
# The helper's program, run again as its phonemes' process and as the writer
# of the model's copies.
PROGRAM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kokoro_helper.py")
# The frames of the opening pad the first pieces' graph makes for a piece a
# listener waits for (of its 14-18): 0.15 s, the decoder's reach before the
# first sound.
LEAD_FRAMES = 6


class Cancelled(Exception):
    """The request was cancelled while it was made."""


log = helper_protocol.logger("kokoro_helper")


class Model(ReadAhead):
    """The model in two sessions of one process: a quick one on every thread
    for what a listener waits for (a reading's first piece), and a lean one
    for read-ahead, on as few threads as keep it ahead."""

    def __init__(self, home: str = HOME) -> None:
        self.phonemes = phoneme_process.PhonemeProcess(PROGRAM)
        self.phonemes.start()
        try:
            self.open_model(home)
        except BaseException:
            self.phonemes.close()
            raise

    def open_model(self, home: str) -> None:
        import numpy
        import onnxruntime
        self.np = numpy
        self.ort = onnxruntime
        self.home = home
        self.source = os.path.join(home, "model", MODEL_FILE)
        started = time.monotonic()
        self.optimised = optimised_path(self.source, onnxruntime.__version__, AHEAD_GRAPH)
        self.quick_copy = optimised_path(self.source, onnxruntime.__version__, QUICK_GRAPH)
        # Read-ahead's graph, and the first pieces'.
        self.path = self.optimised if self.optimised and whole_copy(self.optimised) else self.source
        self.quick_path = self.quick_copy if self.quick_copy and whole_copy(self.quick_copy) else self.path
        self.vocab = json.loads(engine_files.read_whole(os.path.join(home, "model", "vocab.json"), 1 << 20))
        quick = threads()
        # Between its thousands of small steps a run's threads wait: woken
        # from sleep each time, a first piece takes 0.55 s where spinning it
        # takes 0.33 s. They spin only with the spare cores left over by the
        # machine's other work, and stop as the run ends. QUORLINE_KOKORO_SPIN=0 keeps them from spinning
        # where many helpers share the machine (the tests run side by side).
        self.spin = spin = spinning(quick, cores(), os.getloadavg()[0], os.environ.get("QUORLINE_KOKORO_SPIN", ""))
        try:
            self.session = self.open_session(quick, spin, self.quick_path)
        except Exception as e:
            if self.quick_path == self.source:
                raise
            log("the optimised model does not load (%r): the model itself does" % e)
            self.path = self.quick_path = self.source
            self.session = self.open_session(quick, spin, self.source)
        if "durations" not in [o.name for o in self.session.get_outputs()]:
            raise KokoroError("the model has no durations output: run scripts/setup-kokoro again")
        self.threads = {self.session: quick}
        self.shrink = self.run_options()
        self.init_read_ahead()
        self.cancelling = threading.Lock()
        self.current: Any = None                   # the number of the request being made
        self.current_run: Any = None               # its run's options (their terminate flag)
        self.cancelled = False
        self.styles: dict[str, Any] = {}
        Cuts.marks = {self.vocab[c] for c in MARKS if c in self.vocab}
        Cuts.space = self.vocab[SPACE]
        log("model loaded in %.2f s on %d threads%s%s" % (
            time.monotonic() - started, quick, " (spinning)" if spin else "",
            ", quick graph" if self.quick_path == self.quick_copy else ", optimised" if self.path != self.source else ""))

    def keep_optimised(self) -> None:
        """Has the optimised copies that are not there written for the next
        launch, by a process of its own at a low priority, and waits for it
        (on a thread of its own, after the load). In this process the graph's
        rewriting held the interpreter from the readings for seconds, and
        the writing held 450 MiB more."""
        if all(not path or loaded == path for path, loaded in ((self.optimised, self.path), (self.quick_copy, self.quick_path))):
            return
        try:
            subprocess.run([sys.executable, "-B", "-E", "-s", PROGRAM, "--keep-copies", self.home],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, close_fds=True, check=False)
        except OSError as e:                       # the model itself still serves
            log("no optimised copies kept: %r" % e)

    def open_session(self, count: int, spin: bool, path: str | None = None) -> Any:
        options = self.ort.SessionOptions()
        options.intra_op_num_threads = count
        options.inter_op_num_threads = 1
        options.add_session_config_entry("session.intra_op.allow_spinning", "1" if spin else "0")
        options.add_session_config_entry("session.intra_op.spin_duration_us", str(SPIN_MICROSECONDS))
        options.add_session_config_entry("session.force_spinning_stop", "1")
        if (path or self.path).endswith(".ort"):
            options.add_session_config_entry("session.load_model_format", "ORT")
        return self.ort.InferenceSession(path or self.path, sess_options=options, providers=["CPUExecutionProvider"])


    def run_options(self) -> Any:
        # Each run gives back what it grew the arena by: a reading's runs of
        # every length would otherwise grow it for good.
        options = self.ort.RunOptions()
        options.add_run_config_entry("memory.enable_memory_arena_shrinkage", "cpu:0")
        return options

    def style(self, vid: str) -> Any:
        if vid not in self.styles:
            if not re.fullmatch(r"[a-z]{2}_[a-z]+", vid or "") or vid[0] not in ESPEAK_VOICES:
                raise KokoroError("no such voice: %s" % vid)
            path = os.path.join(self.home, "voices", vid + ".bin")
            try:
                data = self.np.fromfile(path, dtype=self.np.float32)
            except OSError:
                raise KokoroError("the voice %s is not installed" % vid)
            if data.size != 510 * 256:
                raise KokoroError("the voice %s is damaged" % vid)
            self.styles[vid] = data.reshape(510, 256)
        return self.styles[vid]

    def cancellable_run(self, run: list[int], style: Any, speed: float, session: Any,
                        lead: int | None) -> tuple[Any, Any]:
        """run() on the request's own options, which cancel() ends."""
        with self.cancelling:
            options = self.current_run
            if self.cancelled:
                raise Cancelled()
        try:
            return self.run_on(session or self.session, run, style, speed, lead, options)
        except Exception:
            if self.cancelled:
                raise Cancelled()
            raise

    def run(self, run: list[int], style: Any, speed: float, session: Any = None,
            lead: int | None = None) -> tuple[Any, Any]:
        """(samples, each token's first sample and the end) for one run of
        tokens. Sound the runtime got wrong (NaN, far past full scale) is
        silenced and said in the log, never played as noise."""
        return self.run_on(session or self.session, run, style, speed, lead)

    def run_on(self, session: Any, run: list[int], style: Any, speed: float,
               lead: int | None = None, run_options: Any = None) -> tuple[Any, Any]:
        """`lead`: the most frames of the opening pad to make, where the
        session's graph can make fewer than all."""
        np = self.np
        feed = {
            "tokens": np.array([[0] + run + [0]], dtype=np.int64),
            "style": style[min(len(run), 509)].reshape(1, 256),
            "speed": np.array([speed], dtype=np.float32),
        }
        if any(i.name == "lead" for i in session.get_inputs()):
            feed["lead"] = np.array([kokoro_graph.WHOLE_LEAD if lead is None else lead], dtype=np.int64)
        wave, frames = session.run(["audio", "durations"], feed, run_options or self.shrink)
        wave = np.asarray(wave, dtype=np.float32).ravel().copy()
        starts = np.concatenate([[0], np.cumsum(np.asarray(frames).ravel())]) * FRAME
        # The pads' frames are silence, whatever the model gives there.
        wave[min(int(starts[len(run) + 1]), len(wave)):] = 0.0
        finite = bool(np.all(np.isfinite(wave)))
        if not finite or float(np.abs(wave).max(initial=0.0)) > 2.0:
            log("a run of %d tokens came out %s: silenced" % (len(run), "wild" if finite else "as NaN"))
            wave = np.zeros_like(wave)
        return np.clip(wave, -1.0, 1.0), starts

    def speak(self, vid: str, text: str, speed: float, lean: bool = False,
              waited: bool = False, number: Any = None, soon: bool = False) -> tuple[Any, list[SaidWord], int, bool]:
        """(float samples, words, threads used, made on the read-ahead
        session?) for `text` in voice `vid`; `lean`:
        on the read-ahead session when it is there; `waited`: a listener
        waits for it, from its first word on. `number`: the request's, which
        cancel() names; Cancelled when it is cancelled meanwhile. `soon`: it
        plays in a few seconds, too soon to wait for the read-ahead timing."""
        self.requests += 1
        self.quiet.clear()
        timing = self.timing
        if timing is not None and self.ends_timing(waited or soon, lean):   # its cores are this request's now
            timing.terminate = True
        with self.cancelling:
            self.current, self.cancelled = number, False
            self.current_run = self.run_options()
        try:
            self.held_by_timing = 0.0 if waited or lean or soon else self.after_timing()
            return self.spoken(vid, text, speed, lean, waited)
        finally:
            with self.cancelling:
                self.current = self.current_run = None
            self.quiet.set()

    def cancel(self, number: Any) -> None:
        """Ends request `number` if it is the one being made: its run at once,
        the runs after it not started. On the cancelling thread."""
        with self.cancelling:
            if number is None or number != self.current:
                return
            self.cancelled = True
            if self.current_run is not None:
                self.current_run.terminate = True

    def spoken(self, vid: str, text: str, speed: float, lean: bool,
               waited: bool) -> tuple[Any, list[SaidWord], int, bool]:
        np = self.np
        style = self.style(vid)
        ahead = self.lean                          # None while it is opened again
        session = ahead if lean and ahead is not None else self.session
        # Read now: a read-ahead session opened again meanwhile drops the old one's count.
        used = self.threads.get(session, 0)
        started = time.monotonic()
        tokens, spans = tokenize(text, vid[0], self.phonemes, self.vocab)
        audio: list[Any] = []
        said: list[SaidWord] = []
        offset = 0
        for a, b, _ in batches(tokens, spans):
            # Only the text's opening pad is silence before its first word:
            # another run's is a pause within it.
            wave, starts = self.cancellable_run(tokens[a:b], style, speed, session,
                                                LEAD_FRAMES if waited and a == 0 else None)
            times = [(starts[s - a + 1], starts[min(e, b) - a + 1], k) for s, e, k in spans if a <= s < b]
            for first, last, k in on_sound(wave, times):
                said.append({"token": k, "text": None, "s": (offset + first) / RATE, "e": (offset + last) / RATE})
            audio.append(wave)
            offset += len(wave)
        samples = np.concatenate(audio) if audio else np.zeros(0, dtype=np.float32)
        if session is self.lean:                   # not one replaced meanwhile
            self.note_lean(time.monotonic() - started, len(samples) / RATE, style)
        return samples, said, used, session is ahead
