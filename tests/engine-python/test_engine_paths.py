"""The real engine with something else planted at each path it opens in its
folder (a file, a folder, a FIFO, a link): it moves what is of the wrong kind
aside, never follows a link or waits on a FIFO, and serves a reading. And the
engine ends on SIGTERM within a few seconds whatever it is doing, on a
machine loaded to twice its processors."""

import json
import multiprocessing
import os
import signal
import stat
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
import unittest

from running_engine import ENGINE, RunningEngine
from test_engine_faults import GOOD, SENTENCES, EngineCase, cmdline, parent

# The paths and the kind each must be.
FILES = ["tts.log", "voices.log", "tts_server.lock", "tts_server.pid", "tts_server.port"]
FOLDERS = ["out"]
END_LIMIT = 5.0


def plants(outside):
    """(name, plant(path)) for every kind that may stand at a path; `outside`
    is a file elsewhere that a link points to and that must stay as it is."""
    def write(path):
        with open(path, "w") as f:
            f.write("planted\n")
    return [("a file", write), ("a folder", os.mkdir), ("a FIFO", os.mkfifo),
            ("a link to a file elsewhere", lambda p: os.symlink(outside, p)),
            ("a link to a folder elsewhere", lambda p: os.symlink(os.path.dirname(outside), p))]


class PlantedPaths(EngineCase):
    def setUp(self):
        elsewhere = tempfile.TemporaryDirectory(prefix="quorline-elsewhere-")
        self.addCleanup(elsewhere.cleanup)
        self.outside = os.path.join(elsewhere.name, "keep")
        with open(self.outside, "w") as f:
            f.write("mine\n")

    def test_whatever_stands_at_a_path_the_engine_reads_and_writes_does_not_stop_a_reading(self):
        for name in FILES + FOLDERS:
            for case, plant in plants(self.outside):
                with self.subTest(path=name, planted=case):
                    path_kind = stat.S_ISDIR if name in FOLDERS else stat.S_ISREG
                    engine = self.engine(prepare=lambda d: plant(os.path.join(d, name)))
                    self.assertSpoken(engine.ask("Guten Tag.", "st_de_F1"), engine)
                    at = os.path.join(engine.data, name)
                    if name not in ("tts_server.pid", "tts_server.port"):
                        self.assertTrue(path_kind(os.lstat(at).st_mode), "%s is of the wrong kind" % name)
                    with open(self.outside) as f:
                        self.assertEqual(f.read(), "mine\n", "a link was followed")
                    self.assertEqual(os.listdir(os.path.dirname(self.outside)), ["keep"], "a link was followed")
                    if name in FOLDERS:
                        aside = case != "a folder"
                    elif name in ("tts_server.pid", "tts_server.port"):
                        aside = case == "a folder"    # a rename replaces the rest
                    else:
                        aside = case != "a file"
                    if aside:
                        self.assertTrue([n for n in os.listdir(engine.data) if n.startswith(name + ".")
                                         and n.endswith(".bad")], "nothing was moved aside")
                        self.assertIn("moved aside", engine.log())
                    started = time.monotonic()
                    engine.proc.terminate()
                    try:
                        engine.proc.wait(END_LIMIT)
                    except subprocess.TimeoutExpired:
                        self.fail("SIGTERM did not end the engine:\n" + engine.log())
                    print("%s as %s: served, ended in %.1f s" % (name, case, time.monotonic() - started))


# A Kokoro helper that never answers its load: the engine warms it on start.
SLOW_LOAD = textwrap.dedent("""\
    #!/usr/bin/python3
    import sys, time
    for line in sys.stdin.buffer:
        time.sleep(3600)
    """)


def spinners(count):
    """`count` processes that keep a processor busy each until stopped."""
    stop = multiprocessing.Event()
    procs = [multiprocessing.Process(target=spin, args=(stop,), daemon=True) for _ in range(count)]
    for p in procs:
        p.start()
    return stop, procs


def spin(stop):
    while not stop.is_set():
        for _ in range(100000):
            pass


def helpers_of(pid):
    return [int(p) for p in os.listdir("/proc") if p.isdigit() and parent(p) == pid]


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class EndsOnSigterm(EngineCase):
    def ends_within_the_limit(self, engine, case):
        kids = helpers_of(engine.proc.pid)
        stop, procs = spinners(2 * (os.cpu_count() or 1))
        try:
            started = time.monotonic()
            engine.proc.send_signal(signal.SIGTERM)
            try:
                engine.proc.wait(END_LIMIT)
            except subprocess.TimeoutExpired:
                self.fail("%s: SIGTERM did not end the engine in %.0f s:\n%s" % (case, END_LIMIT, engine.log()))
            took = time.monotonic() - started
        finally:
            stop.set()
            for p in procs:
                p.join()
        left = RunningEngine.wait_for(lambda: not [k for k in kids if alive(k)], END_LIMIT)
        self.assertTrue(left, "%s: helpers left: %s" % (case, [cmdline(k) for k in kids if alive(k)]))
        print("%s: ended %.1f s after SIGTERM, %d helper(s) gone" % (case, took, len(kids)))

    def kokoro(self, replies, program=None):
        folder = self.with_fake_kokoro(replies)
        if program:
            with open(os.path.join(folder, "venv", "bin", "python3"), "w") as f:
                f.write(program)
        return folder

    def settings_for_kokoro(self, data):
        with open(os.path.join(data, "engine-settings.json"), "w") as f:
            json.dump({"voice": "af_heart"}, f)

    def test_at_start(self):
        data = tempfile.TemporaryDirectory(prefix="quorline-engine-")
        self.addCleanup(data.cleanup)
        env = dict(os.environ, QUORLINE_DATA_DIR=data.name, QUORLINE_HTTP_PORT="0")
        proc = subprocess.Popen([sys.executable, ENGINE], env=env, stdin=subprocess.DEVNULL)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        # As soon as it holds its lock, before it answers.
        RunningEngine.wait_for(lambda: os.path.exists(os.path.join(data.name, "tts.log")), 60)

        class Started:
            pass
        engine = Started()
        engine.proc, engine.log = proc, lambda: ""
        self.ends_within_the_limit(engine, "at start")

    def test_while_a_voice_warms_up(self):
        kokoro = self.kokoro([GOOD], SLOW_LOAD)
        engine = self.engine({"QUORLINE_KOKORO_HOME": kokoro}, prepare=self.settings_for_kokoro)
        self.assertTrue(RunningEngine.wait_for(lambda: helpers_of(engine.proc.pid), 30), "no helper warmed")
        self.ends_within_the_limit(engine, "while a voice warms up")

    def reading_then_sigterm(self, replies, case):
        kokoro = self.kokoro(replies)
        engine = self.engine({"QUORLINE_KOKORO_HOME": kokoro})
        reading = threading.Thread(target=engine.ask, args=(SENTENCES[0], "af_heart"), daemon=True)
        reading.start()
        self.assertTrue(RunningEngine.wait_for(lambda: os.path.exists(os.path.join(kokoro, "venv", "bin", "asked")),
                                               60), "the helper was never asked:\n" + engine.log())
        self.ends_within_the_limit(engine, case)

    def test_while_a_helper_starts_with_a_fifo_planted_at_its_log(self):
        engine = self.engine()
        voices_log = os.path.join(engine.data, "voices.log")
        if os.path.lexists(voices_log):
            os.unlink(voices_log)
        os.mkfifo(voices_log)
        # espeak-ng's helper starts on the first German sentence.
        reading = threading.Thread(target=engine.ask, args=("Guten Tag.", "st_de_F1"), daemon=True)
        reading.start()
        reading.join(10)
        self.ends_within_the_limit(engine, "while a helper starts with a FIFO at its log")

    def test_during_a_reading(self):
        self.reading_then_sigterm(["hang"], "during a reading")

    def test_with_its_helper_stopped(self):
        self.reading_then_sigterm(["stop"], "with its helper stopped")


if __name__ == "__main__":
    unittest.main()
