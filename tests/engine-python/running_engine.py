"""The real engine (tts_server.py) as a child process on a data folder of
its own, asked over its real socket."""

import json
import os
import socket
import subprocess
import sys
import tempfile
import time

ENGINE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "engine", "tts_server.py")
# Limits that only bound a hang: a loaded machine takes what it takes.
START_LIMIT = 120.0
REPLY_LIMIT = 600.0


def ask_raw(path, line):
    """The reply line to one request line on the engine's socket at `path`,
    or None when the engine closed without one."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.settimeout(REPLY_LIMIT)
        s.connect(path)
        s.sendall(line)
        reply = b""
        while not reply.endswith(b"\n"):
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
        return reply or None
    except OSError:
        return None
    finally:
        s.close()


def ask(path, text, voice):
    """The reply to reading `text` in `voice`, or None."""
    reply = ask_raw(path, json.dumps({"text": text, "voice": voice, "speed": "1.00",
                                      "lang_code": voice[:1]}).encode("utf-8") + b"\n")
    return json.loads(reply) if reply else None


class RunningEngine:
    def __init__(self, env=None, prepare=None):
        self.dir = tempfile.TemporaryDirectory(prefix="quorline-engine-")
        self.data = self.dir.name
        if prepare:
            prepare(self.data)
        environment = dict(os.environ, QUORLINE_DATA_DIR=self.data, QUORLINE_HTTP_PORT="0",
                           QUORLINE_IDLE_TIMEOUT="600", **(env or {}))
        self.proc = subprocess.Popen([sys.executable, ENGINE], env=environment, stdin=subprocess.DEVNULL)
        self.socket = os.path.join(self.data, "tts.sock")
        self.ready = self.wait_for(lambda: self.answers() or self.proc.poll() is not None, START_LIMIT) \
            and self.proc.poll() is None

    @staticmethod
    def wait_for(condition, limit):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if condition():
                return True
            time.sleep(0.05)
        return condition()

    def answers(self):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.settimeout(2.0)
            s.connect(self.socket)
            return True
        except OSError:
            return False
        finally:
            s.close()

    def ask_raw(self, line):
        """The reply line to one request line, or None when the engine closed without one."""
        return ask_raw(self.socket, line)

    def ask(self, text, voice):
        return ask(self.socket, text, voice)

    def log(self):
        try:
            with open(os.path.join(self.data, "tts.log"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def spoken_by(self, voice):
        """Who spoke each request in `voice`, from the log, in order."""
        marker = "with %s (" % voice
        return [line.split(marker, 1)[1].split(")", 1)[0] for line in self.log().splitlines()
                if line.split("] ", 1)[-1].startswith("spoke ") and marker in line]

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.dir.cleanup()
