"""Every fuzz target of fuzz_engine.py on a fixed seed, each in a process of
its own: a crash of a library (libespeak-ng) fails its target and leaves
the input that did it."""

import os
import subprocess
import sys
import tempfile
import unittest

import fuzz_engine

SEED = 72
# Inputs per target: a few seconds each.
ITERATIONS = {"kokoro_tokenize": 600, "espeak_text": 300, "http_headers": 800}
DEFAULT_ITERATIONS = 1500


class FuzzReplay(unittest.TestCase):
    def test_every_target_refuses_or_takes_its_inputs_and_nothing_else(self):
        keep = tempfile.TemporaryDirectory(prefix="quorline-fuzz-")
        self.addCleanup(keep.cleanup)
        for target in sorted(fuzz_engine.TARGETS):
            with self.subTest(target):
                run = subprocess.run(
                    [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fuzz_engine.py"),
                     "--target", target, "--seed", str(SEED), "--keep", keep.name,
                     "--iterations", str(ITERATIONS.get(target, DEFAULT_ITERATIONS))],
                    capture_output=True, text=True, errors="replace", timeout=600)
                trying = os.path.join(keep.name, "fuzz-%s-trying" % target)
                left = open(trying, "rb").read() if os.path.exists(trying) else b""
                self.assertEqual(run.returncode, 0, "%s%s\nthe input being tried: %r"
                                 % (run.stdout[-3000:], run.stderr[-3000:], left[:500]))
                self.assertIn("no failure", run.stdout)


if __name__ == "__main__":
    unittest.main()
