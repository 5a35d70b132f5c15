"""SIGTERM to the engine at any moment ends it within its bound. Its handler
runs on the main thread between any two of that thread's steps, inside
whatever lock the thread holds then: a handler that took a lock of its own
(the end's, an Event's, a Timer's) would wait for itself for good. The
moment that deadlocks is a few instructions wide, so it is shown two ways:
the engine's own end object signalled while its main thread holds the end's
lock (a deadlock on every try for a handler that takes it), and the real
engine sent SIGTERM at a few hundred moments over its start, its idle wait,
a reading and its idle time-out's own end, on a machine loaded to two busy
loops per processor."""

import json
import os
import random
import signal
import socket
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
import unittest

from running_engine import ENGINE, RunningEngine
from test_engine_faults import GOOD, SENTENCES, fake_kokoro
from test_engine_paths import alive, helpers_of, spinners

ENGINE_DIR = os.path.dirname(ENGINE)
# END_SECONDS, with a loaded machine's slack.
END_LIMIT = 6.0
MOMENTS = 240
AT_ONCE = 8


class HandlerTakesNoLock(unittest.TestCase):
    def test_a_signal_while_the_main_thread_holds_the_ends_lock_still_ends_the_process(self):
        # The main thread inside the end's lock when SIGTERM lands (as in
        # arm() from the idle time-out), then waiting for the end asked.
        program = textwrap.dedent("""\
            import os, signal, sys, time
            sys.path.insert(0, %r)
            import engine_end
            ending = engine_end.Ending()
            with ending._lock:
                os.kill(os.getpid(), signal.SIGTERM)
                for _ in range(1000):   # the handler runs between these steps
                    pass
            sys.exit(0 if ending.stop.wait(30) else 3)
            """) % ENGINE_DIR
        for attempt in range(5):
            proc = subprocess.Popen([sys.executable, "-c", program])
            try:
                code = proc.wait(END_LIMIT)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                self.fail("try %d: the handler waited on the lock its own thread holds" % attempt)
            self.assertEqual(code, 0, "try %d: the end was never asked" % attempt)


def idle_engine(data, idle, kokoro):
    env = dict(os.environ, QUORLINE_DATA_DIR=data, QUORLINE_HTTP_PORT="0", QUORLINE_IDLE_TIMEOUT=str(idle),
               QUORLINE_KOKORO_HOME=kokoro)
    return subprocess.Popen([sys.executable, ENGINE], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class EndsAtAnyMoment(unittest.TestCase):
    def one_moment(self, kokoro, delay, read, failures, left):
        with tempfile.TemporaryDirectory(prefix="quorline-engine-") as data:
            proc = idle_engine(data, 2, kokoro)
            socket_path = os.path.join(data, "tts.sock")
            try:
                if read:
                    # A reading the fake helper makes, asked once the engine answers.
                    if RunningEngine.wait_for(lambda: os.path.exists(socket_path) or proc.poll() is not None, 60):
                        threading.Thread(target=ask, args=(socket_path,), daemon=True).start()
                time.sleep(delay)
                kids = helpers_of(proc.pid)
                at = time.monotonic()
                if proc.poll() is None:
                    proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(END_LIMIT)
                except subprocess.TimeoutExpired:
                    failures.append("%s %.2f s in: still running %.0f s after SIGTERM" %
                                    ("reading" if read else "start", delay, time.monotonic() - at))
                    proc.kill()
                    proc.wait()
                    return
                if not RunningEngine.wait_for(lambda: not [k for k in kids if alive(k)], END_LIMIT):
                    left.extend(k for k in kids if alive(k))
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()

    def test_sigterm_at_a_few_hundred_moments_ends_the_engine_within_its_bound(self):
        folder = tempfile.TemporaryDirectory(prefix="quorline-kokoro-")
        self.addCleanup(folder.cleanup)
        kokoro = fake_kokoro(folder.name, [GOOD] * 1000)
        stop, procs = spinners(2 * (os.cpu_count() or 1))
        failures, left = [], []
        rng = random.Random(104)
        # Moments from the first instant to past the idle time-out's own end
        # (2 s idle after start): start, idle wait, the end it takes itself.
        moments = [(rng.uniform(0.0, 4.0), i % 3 == 0) for i in range(MOMENTS)]
        try:
            for first in range(0, len(moments), AT_ONCE):
                batch = [threading.Thread(target=self.one_moment, args=(kokoro, delay, read, failures, left))
                         for delay, read in moments[first:first + AT_ONCE]]
                for t in batch:
                    t.start()
                for t in batch:
                    t.join()
        finally:
            stop.set()
            for p in procs:
                p.join()
        self.assertEqual(failures, [], "%d of %d moments" % (len(failures), len(moments)))
        self.assertEqual(left, [], "helpers left behind")
        print("%d moments, each ended within %.0f s" % (len(moments), END_LIMIT))


def ask(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.settimeout(30)
        s.connect(path)
        s.sendall(json.dumps({"text": SENTENCES[0], "voice": "af_heart", "speed": "1.00",
                              "lang_code": "a"}).encode() + b"\n")
        s.recv(65536)
    except OSError:
        pass
    finally:
        s.close()


if __name__ == "__main__":
    unittest.main()
