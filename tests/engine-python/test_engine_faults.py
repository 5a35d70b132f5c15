"""The real engine, as a child process on its real socket, given what broke
it: espeak-ng's crashing sequences, a Kokoro helper that stops or hangs, one
that answers nonsense, and a damaged settings file or a planted socket path.
Each reading goes on, in the backup voice where the model cannot speak."""

import json
import math
import os
import signal
import socket
import stat
import tempfile
import textwrap
import threading
import time
import unittest

import cancelling
import kokoro_stall
import kokoro_voice
from running_engine import RunningEngine

# A Kokoro helper that answers its load, then each speaking request with the
# reply of its turn in replies.json (the last repeats): "stop" stops the
# process (SIGSTOP), "hang" reads on and never answers; a reply's "audio" is
# that many samples of silence sent after it. Each start and each speaking
# request is counted in a file.
FAKE_KOKORO = textwrap.dedent("""\
    #!/usr/bin/python3
    import json, os, signal, sys, time
    HERE = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(HERE, "starts"), "a") as f:
        f.write("x")
    with open(os.path.join(HERE, "replies.json")) as f:
        replies = json.load(f)
    turn = 0
    for line in sys.stdin.buffer:
        if b'"load"' in line:
            reply = {"ok": True}
        else:
            with open(os.path.join(HERE, "asked"), "a") as f:
                f.write("x")
            reply = replies[min(turn, len(replies) - 1)]
            turn += 1
        if reply == "stop":
            os.kill(os.getpid(), signal.SIGSTOP)
            continue
        if reply == "hang":
            continue
        reply = dict(reply)
        audio = reply.pop("audio", 0)
        sys.stdout.buffer.write(json.dumps(reply).encode() + b"\\n" + b"\\0\\0" * audio)
        sys.stdout.buffer.flush()
    """)

GOOD = {"ok": True, "rate": 24000, "samples": 24000, "audio": 24000,
        "words": [{"t": "Ready", "s": 0.1, "e": 0.5}, {"t": "to", "s": 0.6, "e": 0.9}]}
# Two sentences of 82 characters each.
SENTENCES = ["The river ran quietly past the old mill, where children once played in the summer.",
             "Every morning the baker opened his shop before dawn and lit the ovens for the day."]


def fake_kokoro(folder, replies):
    """A Kokoro folder in `folder` whose Python is the fake helper."""
    for sub in ("voices", "model", "venv/lib/python3.11/site-packages", "venv/bin"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    for name in (kokoro_voice.MODEL_FILE, "voices/af_heart.bin"):
        open(os.path.join(folder, name), "w").close()
    with open(os.path.join(folder, "venv", "bin", "replies.json"), "w") as f:
        json.dump(replies, f)
    python = os.path.join(folder, "venv", "bin", "python3")
    with open(python, "w") as f:
        f.write(FAKE_KOKORO)
    os.chmod(python, stat.S_IRWXU)
    return folder


def counted(folder, name):
    try:
        with open(os.path.join(folder, "venv", "bin", name)) as f:
            return len(f.read())
    except OSError:
        return 0


class EngineCase(unittest.TestCase):
    def engine(self, env=None, prepare=None):
        engine = RunningEngine(env, prepare)
        self.addCleanup(engine.close)
        self.assertTrue(engine.ready, "the engine did not start:\n" + engine.log())
        return engine

    def with_fake_kokoro(self, replies):
        folder = tempfile.TemporaryDirectory(prefix="quorline-kokoro-")
        self.addCleanup(folder.cleanup)
        return fake_kokoro(folder.name, replies)

    def assertSpoken(self, reply, engine):
        self.assertIsNotNone(reply, "the engine closed without a reply:\n" + engine.log())
        self.assertEqual(reply.get("status"), "ok", "%r\n%s" % (reply, engine.log()))


class EspeakCrashes(EngineCase):
    def test_the_sequences_that_crash_espeak_ng_are_read_and_the_engine_stays(self):
        engine = self.engine()
        cases = [("st_de_F1", '"-\u0928\u0924'), ("st_ko_F1", '?-\u094d\u0938'),
                 ("st_es_M1", 'Hola "-\u0928\u0924 amigo.'), ("st_de_F1", '"-\u0928\u0924 ?-\u094d\u0938 )-\u6587')]
        for voice, text in cases:
            with self.subTest(voice=voice, text=text):
                self.assertSpoken(engine.ask(text, voice), engine)
                self.assertIsNone(engine.proc.poll(), "the engine ended:\n" + engine.log())
        self.assertSpoken(engine.ask("Guten Tag.", "st_de_F1"), engine)
        with open("/proc/%d/maps" % engine.proc.pid) as f:
            self.assertNotIn("libespeak-ng", f.read(), "espeak-ng runs in a helper, never in the engine")

    def test_an_espeak_ng_helper_that_died_is_started_again_for_the_next_request(self):
        engine = self.engine()
        self.assertSpoken(engine.ask("Guten Tag.", "st_de_F1"), engine)
        helpers = [pid for pid in os.listdir("/proc") if pid.isdigit() and "espeak_helper.py" in cmdline(pid)
                   and parent(pid) == engine.proc.pid]
        self.assertEqual(len(helpers), 1)
        os.kill(int(helpers[0]), 9)
        self.assertSpoken(engine.ask("Guten Abend.", "st_de_F1"), engine)
        self.assertEqual(engine.spoken_by("st_de_F1"), ["espeak/de+f1"] * 2)


def cmdline(pid):
    try:
        with open("/proc/%s/cmdline" % pid, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


def parent(pid):
    try:
        with open("/proc/%s/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, ValueError, IndexError):
        return None


class StalledKokoro(EngineCase):
    def test_a_stalled_helper_is_asked_once_then_the_backup_reads_the_rest(self):
        # (case, replies, the speaking requests the helper gets: the first sentence's)
        cases = [("stopped on its first piece", ["stop"], 1),
                 ("hangs on every request", ["hang"], 1)]
        for case, replies, asked in cases:
            with self.subTest(case):
                kokoro = self.with_fake_kokoro(replies)
                engine = self.engine({"QUORLINE_KOKORO_HOME": kokoro})
                started = time.monotonic()
                for sentence in SENTENCES:
                    self.assertSpoken(engine.ask(sentence, "af_heart"), engine)
                took = time.monotonic() - started
                spoken = engine.spoken_by("af_heart")
                self.assertEqual(len(spoken), 2)
                self.assertFalse([s for s in spoken if s.startswith("kokoro/")], spoken)
                self.assertEqual(counted(kokoro, "asked"), asked, "the helper is asked once, not again")
                self.assertEqual(counted(kokoro, "starts"), 1, "a stalled helper is not started again at once")
                print("%s: two sentences of %d characters in %.1f s (its work stood still for at most %.1f s)"
                      % (case, len(SENTENCES[0]), took, kokoro_stall.STALL_SECONDS))


class KokoroNonsense(EngineCase):
    def test_a_reply_whose_words_or_audio_do_not_fit_leaves_the_text_to_the_backup(self):
        cases = [
            ("words not a list", dict(GOOD, words="nope")),
            ("a word not an object", dict(GOOD, words=[7])),
            ("no audio", dict(GOOD, samples=0, audio=0, words=[])),
            ("far more words than characters", dict(GOOD, words=[{"t": "a", "s": 0.0, "e": 0.1}] * 200000)),
            ("a time that is not a number", dict(GOOD, words=[{"t": "The", "s": math.nan, "e": 0.5}])),
            ("a negative time", dict(GOOD, words=[{"t": "The", "s": -1.0, "e": 0.5}])),
            ("an end past the audio", dict(GOOD, words=[{"t": "The", "s": 0.0, "e": 90.0}])),
            ("a 192 kHz rate", dict(GOOD, rate=192000)),
        ]
        for case, reply in cases:
            with self.subTest(case):
                kokoro = self.with_fake_kokoro([reply, GOOD])
                engine = self.engine({"QUORLINE_KOKORO_HOME": kokoro})
                self.assertSpoken(engine.ask(SENTENCES[0], "af_heart"), engine)
                self.assertSpoken(engine.ask(SENTENCES[1], "af_heart"), engine)
                spoken = engine.spoken_by("af_heart")
                self.assertEqual(len(spoken), 2)
                self.assertFalse(spoken[0].startswith("kokoro/"), spoken)
                self.assertEqual(spoken[1], "kokoro/af_heart", "the helper serves the next sentence")
                self.assertEqual(counted(kokoro, "asked"), 2, "the failed request is not asked again")


def writer(text):
    def write(path):
        with open(path, "w") as f:
            f.write(text)
    return write


BAD_SETTINGS = [
    ("nested 200,000 deep", writer("[" * 200000 + "]" * 200000)),
    ("not JSON", writer('{"voice": ')),
    ("refused settings", writer('{"speed": 99}')),
    ("a FIFO", lambda path: os.mkfifo(path)),
    ("a folder", lambda path: os.mkdir(path)),
]


class PlantedFiles(EngineCase):
    def test_a_bad_settings_file_is_kept_aside_and_the_engine_starts_with_the_defaults(self):
        for case, plant in BAD_SETTINGS:
            with self.subTest(case):
                engine = self.engine(prepare=lambda d: plant(os.path.join(d, "engine-settings.json")))
                self.assertSpoken(engine.ask("Guten Tag.", "st_de_F1"), engine)
                self.assertTrue(os.path.lexists(os.path.join(engine.data, "engine-settings.json.bad")), case)
                self.assertFalse(os.path.lexists(os.path.join(engine.data, "engine-settings.json")), case)
                self.assertIn("engine settings not read", engine.log())

    def test_a_socket_path_that_is_not_a_socket_is_replaced(self):
        plants = [("a folder", os.mkdir), ("a file", writer("")), ("a FIFO", os.mkfifo),
                  ("a dangling link", lambda p: os.symlink("/nonexistent/quorline", p))]
        for case, plant in plants:
            with self.subTest(case):
                engine = self.engine(prepare=lambda d: plant(os.path.join(d, "tts.sock")))
                self.assertTrue(stat.S_ISSOCK(os.lstat(engine.socket).st_mode))
                self.assertSpoken(engine.ask("Guten Tag.", "st_de_F1"), engine)


def kokoro_installed():
    return kokoro_voice.KokoroVoice().available() is None


class RealKokoro(EngineCase):
    """The real model, with its own libespeak-ng phonemes."""

    def test_text_that_crashed_its_phonemes_or_its_tokens_is_read_by_the_model(self):
        self.assertTrue(kokoro_installed(), "the Kokoro model is not installed (scripts/setup)")
        engine = self.engine({"QUORLINE_KOKORO_SLOW_RTF": "1000"})
        cases = [("hf_alpha", "\u0928\u092e\u0938\u094d\u0924\u0947 .-\u4e2d \u0926\u094b\u0938\u094d\u0924"),
                 ("hf_alpha", '\u0928\u092e\u0938\u094d\u0924\u0947 "-\u0928\u0924 ?-\u094d\u0938'),
                 ("hf_alpha", "\u0928\u092e\u0938\u094d\u0924\u0947 ?\U0001F600 \u0926\u094b\u0938\u094d\u0924"),
                 ("af_heart", "Hello \ud800 there, my friend.")]
        for voice, text in cases:
            with self.subTest(voice=voice, text=text):
                before = len(engine.spoken_by(voice))
                self.assertSpoken(engine.ask(text, voice), engine)
                self.assertEqual(engine.spoken_by(voice)[before:], ["kokoro/" + voice], engine.log()[-3000:])


    def test_a_request_whose_client_has_gone_is_dropped_and_the_next_one_is_made(self):
        self.assertTrue(kokoro_installed(), "the Kokoro model is not installed (scripts/setup)")
        engine = self.engine({"QUORLINE_KOKORO_SLOW_RTF": "1000"})
        self.assertSpoken(engine.ask(SENTENCES[0], "af_heart"), engine)  # the model loaded
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        client.connect(engine.socket)
        client.sendall(json.dumps({"text": LONG_PIECE, "voice": "af_heart", "ahead": 60}).encode() + b"\n")
        self.assertTrue(RunningEngine.wait_for(lambda: "speaking %d characters" % len(LONG_PIECE) in engine.log(), 60))
        client.close()                                 # the reading was stopped
        at = time.monotonic()
        self.assertTrue(RunningEngine.wait_for(lambda: "dropped %d characters" % len(LONG_PIECE) in engine.log(), 30),
                        engine.log()[-2000:])
        self.assertLessEqual(time.monotonic() - at, 3.0, "seconds the engine went on with it")
        self.assertSpoken(engine.ask(SENTENCES[1], "af_heart"), engine)
        self.assertEqual(engine.spoken_by("af_heart"), ["kokoro/af_heart"] * 2)


def cpu_seconds(pid):
    """The process's CPU time so far (its threads' too)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


# A piece no machine makes in the moment it takes to stop the helper.
LONG_PIECE = " ".join(SENTENCES * 4)


class StoppedRealKokoro(unittest.TestCase):
    """The real model's helper stopped (SIGSTOP) while it reads: told from
    slow work by its own progress, not by the piece's length."""

    def setUp(self):
        self.assertTrue(kokoro_installed(), "the Kokoro model is not installed (scripts/setup)")
        self.voice = kokoro_voice.KokoroVoice()
        self.addCleanup(self.voice.close)
        self.voice.load("af_heart")
        self.pid = self.voice._helper.proc.pid
        self.addCleanup(self.resume)

    def resume(self):
        try:
            os.kill(self.pid, signal.SIGCONT)
        except ProcessLookupError:
            pass                                   # ended as stalled

    def reading(self, text, outcome, ahead=None, gone=None):
        """speak(text) on a thread of its own; `outcome` gets (error or None, seconds it took, ended at)."""
        def run():
            started = time.monotonic()
            try:
                self.voice.speak("af_heart", text, 1.0, ahead, gone)
                error = None
            except (kokoro_voice.KokoroError, cancelling.Cancelled) as e:
                error = e
            outcome.append((error, time.monotonic() - started, time.monotonic()))
        thread = threading.Thread(target=run)
        thread.start()
        self.addCleanup(thread.join, 120)
        return thread

    def working(self):
        """Waits until the helper is at work on a piece."""
        begun = cpu_seconds(self.pid)
        self.assertTrue(RunningEngine.wait_for(lambda: cpu_seconds(self.pid) > begun + 0.2, 60))

    def test_a_stopped_helper_costs_a_reading_a_few_seconds_and_a_request_queued_behind_it_no_more(self):
        first, queued = [], []
        self.reading(LONG_PIECE, first)
        self.working()
        self.reading(SENTENCES[0], queued)
        self.assertTrue(RunningEngine.wait_for(lambda: len(self.voice._helper.lock._queue) == 1, 30),
                        "the second request waits for its turn")
        os.kill(self.pid, signal.SIGSTOP)
        stopped = time.monotonic()
        self.assertTrue(RunningEngine.wait_for(lambda: first and queued, 120))
        for name, (error, _, ended) in (("the piece being made", first[0]), ("the one queued", queued[0])):
            with self.subTest(name):
                self.assertIsInstance(error, kokoro_voice.KokoroError)
                self.assertLessEqual(ended - stopped, 8.0, "seconds of silence before the backup reads")
        print("stopped helper: the piece failed %.1f s after the stop, the queued one %.1f s after"
              % (first[0][2] - stopped, queued[0][2] - stopped))

    def test_a_helper_held_up_for_moments_at_a_time_is_not_taken_for_stopped(self):
        # A loaded machine's helper gets its cores in turns: here it is held
        # for most of the stall bound, twice, while it makes a long piece.
        done = []
        self.reading(LONG_PIECE, done)
        self.working()
        held = 0
        for _ in range(2):
            os.kill(self.pid, signal.SIGSTOP)
            time.sleep(kokoro_stall.STALL_SECONDS * 0.6)
            os.kill(self.pid, signal.SIGCONT)
            held += not done
            time.sleep(0.5)
        # The bound the reading has: on a loaded machine the helper, held to
        # its share of the cores, made this piece in three minutes.
        bound = self.voice.deadline(LONG_PIECE, 1.0)
        self.assertTrue(RunningEngine.wait_for(lambda: done, bound + 2 * kokoro_stall.STALL_SECONDS),
                        "neither audio nor an error within the piece's bound of %.0f s" % bound)
        self.assertEqual(held, 2, "the piece was made before it was held up twice")
        error, took, _ = done[0]
        if error is not None:
            # Failed to the backup only as a run that never ends, at its bound.
            self.assertGreaterEqual(took, bound, "taken for stopped after %.1f s: %s" % (took, error))
        else:
            self.assertIsNone(self.voice.failure)
        print("held-up helper: the piece %s in %.1f s" % ("failed" if error else "made", took))

    def test_read_ahead_whose_reading_was_stopped_is_ended_in_the_helper_and_the_next_piece_made_at_once(self):
        stopped, ended = threading.Event(), []
        self.reading(LONG_PIECE, ended, ahead=60.0, gone=stopped.is_set)
        self.working()
        stopped.set()
        at = time.monotonic()
        self.assertTrue(RunningEngine.wait_for(lambda: ended, 120))
        error, _, finished = ended[0]
        self.assertIsInstance(error, cancelling.Cancelled)
        self.assertLessEqual(finished - at, 2.0, "seconds the helper went on with a stopped reading's piece")
        self.assertEqual(self.voice._helper.proc.pid, self.pid, "ended in the helper, not by ending the helper")
        self.assertIsNone(self.voice.failure)
        rate, pcm, words = self.voice.speak("af_heart", SENTENCES[0], 1.0)
        self.assertTrue(pcm and words)
        print("stopped reading: its piece ended %.2f s after the stop" % (finished - at))


if __name__ == "__main__":
    unittest.main()
