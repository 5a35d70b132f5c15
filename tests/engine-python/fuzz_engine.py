#!/usr/bin/env python3
"""A small mutation fuzzer for the engine's parsers of outside input: each
target takes bytes and may refuse them in its own way, never with anything
else (an exception of another kind, a hang, a crash of the process). The
suite runs every target on a fixed seed (test_fuzz_replay.py); by hand:

    PYTHONPATH=resources/engine:resources/recogniser python3 -X dev tests/engine-python/fuzz_engine.py \\
        --target socket_request --minutes 10 [--seed N] [--iterations N]

A failing input is written to the folder --keep names (default: the
temporary folder) and the run ends with status 1. The input being tried is
written there first too, so a crash of a library (libespeak-ng) leaves it.
"""

import argparse
import io
import json
import logging
import os
import random
import socket
import sys
import tempfile
import time
import traceback

import engine_files
import engine_http
import espeak_voice
import helper_protocol
import helper_voices
import json_input
import kokoro_model
import kokoro_tokens
import phoneme_process
import speaking
import text_prep
import tts_server
import voice_table
import whisper_protocol
import whisper_request
from renderer import RenderRequest
from test_kokoro_words import Vocab

logging.getLogger("tts").addHandler(logging.NullHandler())
logging.getLogger("tts").propagate = False

MAX_INPUT = 60000                  # below a pipe's buffer: a helper reply is written whole

# Bytes a mutation inserts: the pieces of JSON, HTTP and text that parsers trip on.
TOKENS = [b"[", b"]", b"{", b"}", b'"', b"\\", b"\\u", b"\\ud800", b"\\udfff", b"\\u0000", b"NaN", b"-Infinity",
          b"1e999", b"-1", b"0", b"true", b"null", b"9" * 30, b"\n", b"\r\n", b"\r\n\r\n", b":", b",", b"\x00",
          b"\xff", b"\xed\xa0\x80", b"[" * 70, b"{\"a\":" * 70, b'"text"', b'"voice"', b'"words"', b'"samples"',
          b'"rate"', b'"s"', b'"e"', b'"t"', b'"token"', b"Content-Length: ", b"Host: ", b"X-Quorline-Nonce: ",
          "-\u0928\u0924".encode(), ".-\u4e2d".encode(), '?-\u094d\u0938'.encode(), ")-\u6587".encode(),
          "\u200d".encode(), "\u0301".encode(), "\U0001F600".encode()]


def mutate(rng, data, pool):
    data = bytearray(data)
    for _ in range(rng.randint(1, 5)):
        op = rng.randrange(8)
        at = rng.randint(0, len(data))
        if op == 0 and data:
            i = rng.randrange(len(data))
            data[i] ^= 1 << rng.randrange(8)
        elif op == 1:
            data[at:at] = bytes([rng.randrange(256)])
        elif op == 2 and data:
            del data[at:at + rng.randint(1, 16)]
        elif op in (3, 4):
            data[at:at] = rng.choice(TOKENS)
        elif op == 5 and data:
            a = rng.randrange(len(data))
            data[at:at] = data[a:a + rng.randint(1, 64)] * rng.randint(1, 8)
        elif op == 6:
            other = rng.choice(pool)
            a = rng.randint(0, len(other))
            data[at:] = other[a:]
        elif op == 7 and data:
            data[rng.randrange(len(data))] = rng.choice(b'\x00\xff"[{\\\n 9-.')
    return bytes(data[:MAX_INPUT])


class Refused(Exception):
    """What a target may end with: its input refused in the target's own way."""


# ---------------------------------------------------------------------------
# Targets: each a class with `seeds` and `run(data)`.

class JsonInput:
    seeds = [b'{"text": "Hello there.", "voice": "af_heart", "speed": "1.00"}', b"[1, [2, [3]]]", b'"\\u00e9"']

    def run(self, data):
        value, problem = json_input.parse_json(data, "x")
        assert (value is None) or problem is None
        assert problem is None or isinstance(problem, str)


class FakeSpeech:
    """Speaks anything at once: the request's handling is what is under test."""

    def render(self, voice, text, speed, respellings=(), ahead=None, gone=None):
        text.encode("utf-8")                      # what reaches a voice can be encoded
        assert "\x00" not in text
        return 24000, b"\x00\x00" * 2400, [{"t": "x", "s": 0.0, "e": 0.1}], "fake", "fake"

    def problems(self):
        return {}

    def warm(self, voice):
        pass


class SocketRequest:
    seeds = [b'{"text": "Hello there.", "voice": "af_heart", "speed": "1.00", "lang_code": "a"}\n',
             b'{"text": "Guten Tag.", "voice": "st_de_F1", "speed": "1.00", "lang_code": "s", "romanize": "x"}\n',
             b'{"voice": "bf_emma", "text": "\\ud800 a", "speed": 2}\n']

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="quorline-fuzz-")
        self.engine = tts_server.Engine(self.dir.name, FakeSpeech())
        self.engine.remove_old_output = lambda *a, **k: None

    def run(self, data):
        request, problem = json_input.parse_json(data.split(b"\n", 1)[0], "the request")
        if problem:
            raise Refused(problem)
        reply = self.engine.synthesize(request)
        assert isinstance(reply, dict) and reply.get("status") in ("ok", "error"), reply
        json.dumps(reply).encode("utf-8")
        if reply["status"] == "ok":
            for key in ("audio_file", "words_file"):
                os.unlink(reply[key])


class EngineSettings:
    seeds = [b'{"voice": "af_heart", "speed": 1.25, "pronunciations": [{"term": "GIF", "say": "jif", "lang": ""}]}',
             b'{"speed": 1}', b"[" * 100 + b"]" * 100]

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="quorline-fuzz-")
        self.path = os.path.join(self.dir.name, "engine-settings.json")

    def run(self, data):
        with open(self.path, "wb") as f:
            f.write(data)
        settings = engine_files.load_settings(self.path, tts_server.validate_settings)
        assert isinstance(settings, dict)
        assert tts_server.validate_settings(settings) == settings, settings
        assert not (settings and os.path.exists(self.path + ".bad")), settings
        for path in (self.path, self.path + ".bad"):
            if os.path.exists(path):
                os.unlink(path)


class HelperProtocol:
    seeds = [b'{"voice": "af_heart", "text": "Hello.", "stretch": 1.0, "level": 3000}',
             b'{"load": "af_heart", "text": "Ready."}', b'{"voice": "x", "text": "y", "stretch": 0.2}']

    def run(self, data):
        request, problem = helper_protocol.parse_request(data)
        if problem:
            assert request is None and isinstance(problem, str)
            raise Refused(problem)
        assert isinstance(request, dict)
        options, problem = helper_protocol.speaking_options(request)
        if options:
            stretch, level = options
            assert 0.2 <= stretch <= 10 and 0 < level <= 32767


class HttpHeaders:
    seeds = [b"GET /settings HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nX-Quorline-Nonce: " + b"a" * 32 +
             b"\r\nX-Quorline-Time: 1700000000\r\nX-Quorline-Auth: 00\r\n\r\n",
             b"PUT /settings HTTP/1.1\r\nHost: localhost:PORT\r\nContent-Length: 12\r\n\r\n{\"speed\": 1}",
             b"GET /hello HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nX-Quorline-Challenge: " + b"0f" * 16 + b"\r\n\r\n",
             b"POST /languages/de-DE/install HTTP/1.0\r\nContent-Length: -5\r\n\r\n"]

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="quorline-fuzz-")
        with open(os.path.join(self.dir.name, engine_http.SECRET_FILE), "w") as f:
            f.write("ab" * 32)
        os.chmod(os.path.join(self.dir.name, engine_http.SECRET_FILE), 0o600)
        self.engine = tts_server.Engine(self.dir.name, FakeSpeech())
        self.server = engine_http.ApiServer(0, self.engine, 2)
        self.errors = []
        self.server.handle_error = lambda request, address: self.errors.append(traceback.format_exc())
        self.port = str(self.server.server_address[1]).encode()

    def run(self, data):
        data = data.replace(b"PORT", self.port)
        ours, theirs = socket.socketpair()
        try:
            theirs.settimeout(5)
            theirs.sendall(data)
            theirs.shutdown(socket.SHUT_WR)
            self.server.finish_request(ours, ("127.0.0.1", 1))
        finally:
            ours.close()
        reply = b""
        while True:
            chunk = theirs.recv(65536)
            if not chunk:
                break
            reply += chunk
        theirs.close()
        assert not self.errors, self.errors.pop()


class WhisperMessages:
    seeds = [(4).to_bytes(4, "big") + b'{"a"', (21).to_bytes(4, "big") + b'{"samples": 1, "x":1}' + b"\0" * 4,
             (12).to_bytes(4, "big") + b'{"type":"x"}']

    def run(self, data):
        stream = io.BytesIO(data)
        while True:
            try:
                header, samples = whisper_protocol.read_message(stream)
            except EOFError:
                return
            except whisper_protocol.ProtocolError as e:
                raise Refused(str(e))
            assert isinstance(header, dict) and isinstance(samples, bytes)
            count = header.get("samples", 0)
            assert len(samples) == count * 4
            # Each request read is parsed as the server parses it: refused
            # alone, or a value of the kinds its answer reads.
            try:
                request = whisper_request.parse_request(header, samples)
            except whisper_request.RequestError:
                continue
            assert request.op in whisper_request.OPS and isinstance(request.offset, float)
            assert request.stream is None or type(request.stream) is int


class FakeProc:
    """A helper process whose reply is already written to a pipe."""

    def __init__(self, reply):
        r, w = os.pipe()
        os.write(w, reply)
        os.close(w)
        self.stdout = os.fdopen(r, "rb")
        self.stdin = io.BytesIO()
        self.pid = 0

    def poll(self):
        return None

    def kill(self):
        pass

    def wait(self, timeout=None):
        return 0


def helper_reply(header, samples):
    return json.dumps(header).encode() + b"\n" + b"\x01\x00" * samples


class HelperReplies:
    """A helper's reply as the engine reads it, then as its renderer uses it."""
    TEXT = "Hello there, my friend. It is 5 o'clock."
    seeds = [helper_reply({"ok": True, "rate": 24000, "samples": 2400,
                           "words": [{"t": "Hello", "s": 0.0, "e": 0.04}, {"t": "there", "s": 0.05, "e": 0.09}]}, 2400),
             helper_reply({"ok": True, "rate": 16000, "samples": 1600,
                           "words": [{"token": 0, "text": "Hello", "s": 0.0, "e": 0.04},
                                     {"token": 1, "text": "there", "s": 0.05, "e": 0.09}]}, 1600),
             helper_reply({"ok": False, "message": "no"}, 0)]

    def run(self, data):
        for family, speaker in (("kokoro", voice_table.Speaker("kokoro", "af_heart", "en", "Kokoro")),
                                ("festival", voice_table.SLT_HTS)):
            helper = helper_voices.Helper(family, [], os.devnull, command=["/nonexistent"])
            helper.proc = proc = FakeProc(data)
            try:
                rendering = self.render(family, speaker, helper)
            finally:
                proc.stdout.close()
            if isinstance(rendering, tuple):
                rate, pcm, words = rendering
                seconds = len(pcm) / 2.0 / rate
                for w in words:
                    assert isinstance(w["t"], str) and 0 <= w["s"] <= w["e"] <= seconds + 1e-6, (w, seconds)

    def render(self, family, speaker, helper):
        spoken, origin = text_prep.respell(self.TEXT, [("o'clock", "oclock")])
        if family == "kokoro":
            class Kokoro:
                def speak(self, vid, text, speed, ahead=None, gone=None):
                    try:
                        return helper.speak(vid, text, 1.0 / speed, 0.5)
                    except helper_voices.HelperError as e:
                        raise speaking.kokoro_voice.KokoroError(str(e))
            return speaking.KokoroRenderer(Kokoro()).render(RenderRequest(speaker, self.TEXT, spoken, origin, 1.0))

        class Helpers:
            def get(self, s):
                return helper
        return speaking.HelperRenderer(Helpers()).render(RenderRequest(speaker, self.TEXT, spoken, origin, 1.0))


class KokoroTokenize:
    """The Kokoro helper's tokens, with libespeak-ng's real phonemes from their process."""
    seeds = ["aHello there, my friend.".encode(), "h\u0928\u092e\u0938\u094d\u0924\u0947 .-\u4e2d".encode(),
             "eHola, \u00bfqu\u00e9 tal?".encode(), "fBonjour \u2014 \u00e7a va\u2026".encode(),
             "pOl\u00e1 \"-\u0928\u0924".encode(), "iCiao ?-\u094d\u0938".encode()]

    def __init__(self):
        self.phonemes = phoneme_process.PhonemeProcess(kokoro_model.PROGRAM)
        self.letters = sorted(kokoro_tokens.ESPEAK_VOICES)

    def survived(self):
        return "%d texts asked again after the phonemes' process failed" % self.phonemes.restarts

    def run(self, data):
        letter = chr(data[0]) if data and chr(data[0]) in self.letters else self.letters[len(data) % len(self.letters)]
        # Bytes that are not UTF-8 become lone surrogates, as a JSON request's "\ud800" does.
        text = data[1:].decode("utf-8", "replace").replace("\ufffd", "\ud800")
        vocab = Vocab({" ": 1})
        try:
            tokens, spans = kokoro_tokens.tokenize(text[:2000], letter, self.phonemes, vocab)
        except phoneme_process.PhonemeError as e:
            raise Refused(str(e))
        assert all(isinstance(t, int) for t in tokens)
        for first, end, k in spans:
            assert 0 <= first < end <= len(tokens), (first, end, len(tokens))
        kokoro_tokens.Cuts.space = 1
        for a, b, run_spans in kokoro_tokens.batches(tokens, spans):
            assert 0 <= a < b <= len(tokens)


class EspeakText:
    """What the espeak-ng helper is given to speak, in this process's library."""
    seeds = KokoroTokenize.seeds
    VOICES = ["de", "ko", "ru", "hi", "en-us", "fr", "es", "ja", "cmn"]

    def __init__(self):
        self.espeak = espeak_voice.Espeak()

    def run(self, data):
        voice = self.VOICES[data[0] % len(self.VOICES)] if data else "de"
        text = data[1:200].decode("utf-8", "replace").replace("\ufffd", "\ud800")
        pcm, marks = self.espeak.speak(text, voice, 1.0)
        assert len(pcm) % 2 == 0


class TextPrep:
    """The text a voice is given: prepared for its language, respelt, cut into
    words, and the words file placed on it from spoken words the input names
    (the first byte picks the language, the rest up to a NUL is the text,
    after it JSON spoken words)."""
    LANGUAGES = ["en", "it", "hi", "de", "ja", "zh"]
    seeds = [b"\x00Hello there, my friend.\x00[{\"token\": 0, \"text\": \"Hello\", \"s\": 0.0, \"e\": 0.3}]",
             "\x02\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e\u0964".encode(),
             "\x01Perch\u00e9 no? Caff\u00e8 alle 5.\x00[]".encode(), "\x04\u65e5\u672c\u8a9e\u306e\u6587\u3002".encode()]

    def run(self, data):
        language = self.LANGUAGES[data[0] % len(self.LANGUAGES)] if data else "en"
        text_part, _, said_part = data[1:].partition(b"\x00")
        text = text_part.decode("utf-8", "replace")
        prepared, origin = text_prep.prepare(text, language)
        assert len(origin) == len(prepared), (len(origin), len(prepared))
        assert all(0 <= o <= len(text) for o in origin)
        spoken, spoken_origin = text_prep.respell(text, [("o'clock", "oclock"), ("Dr.", "Doctor")])
        assert len(spoken_origin) == len(spoken)
        chunks = text_prep.word_chunks(text)
        for a, b, word in chunks:
            assert 0 <= a < b <= len(text) and word, (a, b, word)
        said, problem = json_input.parse_json(said_part, "x") if said_part else ([], None)
        if problem or not isinstance(said, list):
            raise Refused(problem or "not a list")
        words = [w for w in said if isinstance(w, dict) and isinstance(w.get("s"), (int, float))
                 and isinstance(w.get("e"), (int, float)) and not isinstance(w.get("s"), bool)
                 and not isinstance(w.get("e"), bool) and all(v == v for v in (w["s"], w["e"]))]
        placed = text_prep.place_words(text, prepared, origin or [0], words, 2.0) if prepared else []
        last = -1.0
        for i, w in enumerate(placed):
            # Whole milliseconds, each word after the one before: words squeezed
            # out at the very end get a millisecond each past it.
            assert isinstance(w["t"], str) and last < w["s"] < w["e"] <= 2.0 + 0.001 * (i + 1) + 1e-9, w
            last = w["s"]


class NeuralHelperRequests:
    """The neural voice's helper given a request line, as the engine sends
    them; without the model installed here its voice does not load, so each
    request ends with a reply saying why, never with anything else."""
    seeds = [b'{"load": "en_US-joe-medium", "text": "Ready."}\n',
             b'{"voice": "en_US-joe-medium", "text": "Hello there.", "stretch": 1.0, "level": 3000}\n',
             b'{"voice": "x", "text": 5}\n', b"[]\n"]

    def run(self, data):
        import neural_helper
        out = io.BytesIO()
        server = neural_helper.Server(out)
        server.serve(data.split(b"\n", 1)[0])
        reply = out.getvalue()
        head, _, rest = reply.partition(b"\n")
        header = json.loads(head)
        assert isinstance(header, dict) and isinstance(header.get("ok"), bool), header
        if not header["ok"]:
            assert isinstance(header.get("message"), str) and rest == b"", header
        # Its sentences cover the text in order.
        text = data.decode("utf-8", "replace")
        last = 0
        for a, b in neural_helper.sentences(text):
            assert last <= a < b <= len(text), (a, b)
            last = b


class PiperReplies(HelperReplies):
    """The neural (piper) voice's helper reply as the engine reads it, then as
    its renderer places the words."""
    seeds = [helper_reply({"ok": True, "rate": 22050, "samples": 2205,
                           "words": [{"t": "Hello", "s": 0.0, "e": 0.04}, {"t": "there", "s": 0.05, "e": 0.09}]}, 2205),
             helper_reply({"ok": False, "message": "the neural voice does not load"}, 0),
             helper_reply({"ok": True, "rate": 22050, "samples": 10, "words": []}, 10)]

    def run(self, data):
        import neural_voice
        helper = helper_voices.Helper("neural", [], os.devnull, command=["/nonexistent"])
        helper.proc = proc = FakeProc(data)

        class Neural:
            problem = None

            def speak(self, text, speed):
                try:
                    return helper.speak(neural_voice.MODEL, text, 1.0 / speed, 0.5)
                except helper_voices.HelperError as e:
                    raise neural_voice.NeuralError(str(e))
        try:
            spoken, origin = text_prep.respell(self.TEXT, [("o'clock", "oclock")])
            rendering = speaking.NeuralRenderer(Neural()).render(
                RenderRequest(voice_table.JOE, self.TEXT, spoken, origin, 1.0))
        finally:
            proc.stdout.close()
        if isinstance(rendering, tuple):
            rate, pcm, words = rendering
            seconds = len(pcm) / 2.0 / rate
            # Whole milliseconds, none empty: words squeezed out at the very
            # end get a millisecond each past it.
            for i, w in enumerate(words):
                assert isinstance(w["t"], str) and 0 <= w["s"] <= w["e"] <= seconds + 0.001 * (i + 1) + 1e-9, \
                    (w, seconds)


TARGETS = {"json_input": JsonInput, "socket_request": SocketRequest, "engine_settings": EngineSettings,
           "helper_protocol": HelperProtocol, "http_headers": HttpHeaders, "whisper_read_message": WhisperMessages,
           "helper_replies": HelperReplies, "kokoro_tokenize": KokoroTokenize, "espeak_text": EspeakText,
           "text_prep": TextPrep, "neural_helper": NeuralHelperRequests, "piper_replies": PiperReplies}


def fuzz(name, seed, iterations=None, seconds=None, keep=None):
    """Runs target `name`: (None, the inputs tried), or (the failing input, its traceback)."""
    target = TARGETS[name]()
    rng = random.Random(seed)
    pool = list(target.seeds)
    keep = keep or tempfile.gettempdir()
    trying = os.path.join(keep, "fuzz-%s-trying" % name)
    end = time.monotonic() + seconds if seconds else None
    done = 0
    while (iterations is None or done < iterations) and (end is None or time.monotonic() < end):
        data = pool[done % len(pool)] if done < len(target.seeds) else mutate(rng, rng.choice(pool), pool)
        done += 1
        with open(trying, "wb") as f:
            f.write(data)
        try:
            target.run(data)
        except Refused:
            continue
        except Exception:
            failed = os.path.join(keep, "fuzz-%s-failure-%d" % (name, done))
            with open(failed, "wb") as f:
                f.write(data)
            return data, traceback.format_exc() + "(kept as %s)" % failed
        if len(pool) < 400:
            pool.append(data)
        elif rng.random() < 0.1:
            pool[rng.randrange(len(target.seeds), len(pool))] = data
    os.unlink(trying)
    if hasattr(target, "survived"):
        print(target.survived())
    return None, done


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target", choices=sorted(TARGETS), required=True)
    parser.add_argument("--minutes", type=float, default=1.0)
    parser.add_argument("--iterations", type=int, help="this many inputs, however long they take")
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--keep")
    args = parser.parse_args()
    started = time.monotonic()
    failure, done = fuzz(args.target, args.seed, iterations=args.iterations,
                         seconds=None if args.iterations else args.minutes * 60, keep=args.keep)
    if failure is not None:
        print("%s: failed (seed %d):\n%s" % (args.target, args.seed, done))
        return 1
    print("%s: %d inputs in %.1f minutes, no failure (seed %d)"
          % (args.target, done, (time.monotonic() - started) / 60, args.seed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
