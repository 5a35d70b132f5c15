#!/usr/bin/env python3
"""The whisper recogniser process: one faster-whisper model, loaded once and
kept warm, answering the application over its standard input and output.

Only the parent holds the two pipes, so no other process can speak to it.
The messages are framed as whisper_protocol.py reads and writes them; a
stream holds at most 30 minutes of audio. A window's tries and the loop cut
are whisper_tries.py's, a request's fields whisper_request.py's, and the
live streams (decoded in windows while the key is held, and in a pause, the
draft) whisper_stream.py's.

Runs as a process of its own, started by the application (with the Python
of the recogniser's folder, scripts/setup-whisper); one thread reads the
requests and answers each in turn.
"""
import os
import sys
import threading
import time
from contextlib import nullcontext
from typing import Any, Literal, overload

# The folder is the package's: nothing is written beside it, however the
# server is run (scripts/test asks it for its back end without -B).
sys.dont_write_bytecode = True
# Started isolated (python -I), which leaves this folder off the path too:
# its own modules are found here, and only here.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from whisper_odds import WordOdds
from whisper_protocol import RATE, ProtocolError, read_message, write_message
from whisper_request import Request, RequestError, parse_request
from whisper_stream import FRAME, Segment, Stream, frame_levels, loud_limit, without_words
from whisper_tries import (COMPRESSION_RATIO_LIMIT, LOGPROB_LIMIT, NO_SPEECH_LIMIT, BoundedTemperatures,
                           CappedGenerator, loop_start, needs_fallback, token_cap)

# The live text typed while the key is held encodes the speech and a little
# silence, at least 15 s, not a full 30 s window: it then costs a fraction
# and keeps up with the speech. Whatever lands (the windows, the draft, the
# tail, whole decodes) keeps the full window, as the model was trained: a
# shorter one dropped the end marks of short takes, with a prompt ended
# statements with "?", and on some int8 back ends wrote other words
# ("ill-sposed" for "ill-disposed").
SHORTEST_ENCODER_FRAMES = 1500
ENCODER_PADDING_FRAMES = 100
FULL_ENCODER_FRAMES = 3000
# Except audio cut while its speech goes on (a key let go mid-word): it has
# no end for the full window to mark, and its decode is what the release
# waits for, so it too is encoded in the shorter window when it fits.
CUT_SPEECH_SECONDS = 0.1
# A window whose text comes back repetitive or unlikely is decoded again at
# higher temperatures. No new try starts once the decode has run this long
# (plus a tenth of the audio's length), nor once its tries have written
# twice the tokens its audio can hold: a try that loops runs to its cap, and
# speech in a language the model is not told loops at every temperature.
FALLBACK_TEMPERATURES = (0.0, 0.2, 0.4, 0.6, 0.8, 1.0)
FALLBACK_SECONDS = 1.5
TRIED_TOKENS_IN_CAPS = 2
# A draft stands for the take only where the model was sure of every word:
# the take's own decode sees more of the quiet, and where a draft held a
# word at less than this, that decode could write other words there ("is to
# be able to boast", a word of it at 0.20, for "is to be ill-disposed").
# The draft is decoded as the take would be, without word times, and its
# words' probabilities are read afterwards (whisper_odds.py).
DRAFT_WORD_LEAST = 0.35


class Recogniser:
    # The seconds each of the last decodes took per second of its audio (at
    # least one second counted): the stream's end is given time by them.
    paces: tuple[float, ...] = ()
    PACES_KEPT = 8
    # The threads the model runs on, those of its copy for a stream behind
    # its audio (none where they are not more), and that copy once loaded.
    threads = 0
    catch_up_threads = 0
    catch_up_model: Any = None

    def __init__(self, model_dir: str, threads: int, compute_type: str, beam: int,
                 catch_up_threads: int = 0) -> None:
        import numpy  # noqa: F401  (fails here, before the model, when missing)
        import faster_whisper.transcribe
        from faster_whisper import WhisperModel

        self.np = numpy
        self.model = WhisperModel(model_dir, device="cpu", compute_type=compute_type,
                                  cpu_threads=threads, num_workers=1)
        self.model_dir, self.compute_type = model_dir, compute_type
        self.threads, self.catch_up_threads = threads, catch_up_threads
        self.generator = CappedGenerator(self.model.model)
        self.model.model = self.generator
        self.odds = WordOdds(self.model)
        self.short_window = False
        self._short_window(faster_whisper.transcribe)
        self.beam = beam
        self.streams: dict[int, Stream] = {}

    def _short_window(self, module: Any) -> None:
        full = module.pad_or_trim

        def fit(array: Any, length: int = FULL_ENCODER_FRAMES, *, axis: int = -1) -> Any:
            if self.short_window and length == FULL_ENCODER_FRAMES:
                if array.shape[axis] + ENCODER_PADDING_FRAMES <= SHORTEST_ENCODER_FRAMES:
                    length = SHORTEST_ENCODER_FRAMES
            return full(array, length, axis=axis)

        module.pad_or_trim = fit

    def audio(self, raw: bytes) -> Any:
        """The samples of a request, as the model takes them (a numpy array)."""
        return self.np.frombuffer(raw, dtype="<f4").astype(self.np.float32)

    def languages(self) -> list[str]:
        return list(self.model.supported_languages)

    @overload
    def decode(self, audio: Any, language: str | None, prompt: str | None, word_times: bool, offset: float = 0.0,
               first_pass_only: Literal[False] = False, held: bool = False,
               sure: Literal[False] = False, catch_up: bool = False) -> list[Segment]: ...

    @overload
    def decode(self, audio: Any, language: str | None, prompt: str | None, word_times: bool, offset: float = 0.0,
               first_pass_only: bool = False, held: bool = False, sure: bool = False,
               catch_up: bool = False) -> list[Segment] | None: ...

    def decode(self, audio: Any, language: str | None, prompt: str | None, word_times: bool, offset: float = 0.0,
               first_pass_only: bool = False, held: bool = False, sure: bool = False,
               catch_up: bool = False) -> list[Segment] | None:
        """The segments of `audio`, each ending where it starts to loop.
        `first_pass_only`: no fallback decode is made, and where one would
        have been, or the text loops, the answer is None. `held`: live text
        for while the key is held, in the shorter encoder window (as is
        a release's decode of audio cut mid-speech). `sure`: None too where
        the model held a word at less than DRAFT_WORD_LEAST. `catch_up`: on
        the copy with more threads, once it is loaded: a window of a stream
        behind its audio, and what the user waits for (a draft in a pause,
        the take's decode after the release)."""
        started = time.monotonic()
        cap = token_cap(len(audio) / RATE)
        self.generator.hold(cap)
        self.short_window = held or (not first_pass_only and not word_times and self.cut_in_speech(audio))
        deadline = time.monotonic() + FALLBACK_SECONDS + 0.1 * len(audio) / RATE
        temperatures = FALLBACK_TEMPERATURES[:1] if first_pass_only else FALLBACK_TEMPERATURES
        tried = BoundedTemperatures(temperatures, deadline, lambda: self.generator.written,
                                    TRIED_TOKENS_IN_CAPS * cap)
        least: float | None = 1.0
        faster = self._catch_up_model() if catch_up else None
        before = self.generator.run_on(faster) if faster is not None else None
        try:
            with self.odds.reading() if sure else nullcontext():
                segments, _ = self.model.transcribe(
                    audio, language=language or None, beam_size=self.beam, initial_prompt=prompt or None,
                    temperature=tried,
                    compression_ratio_threshold=COMPRESSION_RATIO_LIMIT, log_prob_threshold=LOGPROB_LIMIT,
                    no_speech_threshold=NO_SPEECH_LIMIT,
                    word_timestamps=word_times, vad_filter=False, condition_on_previous_text=True,
                    without_timestamps=False)
                # The segments are decoded as they are read.
                segments = list(segments)
                if sure:
                    least = self.odds.least()
        finally:
            self.generator.cap = None
            if faster is not None:
                self.generator.run_on(before)
            self.short_window = False
        spent = time.monotonic() - started
        self.paces = (self.paces + (spent / max(1.0, len(audio) / RATE),))[-self.PACES_KEPT:]
        out: list[Segment] = []
        heard = len(audio) / RATE
        if least is None or least < DRAFT_WORD_LEAST:
            return None
        for s in segments:
            if first_pass_only and needs_fallback(s):
                return None
            # A segment whose every try failed the rules loops where they
            # found it repetitive: what came before the loop stands, never
            # the loop.
            cut = loop_start(s.text, strict=s.compression_ratio > COMPRESSION_RATIO_LIMIT)
            if cut is not None and first_pass_only:
                return None
            text = s.text if cut is None else s.text[:cut].rstrip()
            # The last segment of a window the speech does not fill ends
            # where the window does: it is held to the audio's own end.
            seg: Segment = {"text": text, "start": min(s.start, heard) + offset, "end": min(s.end, heard) + offset,
                   "noSpeech": s.no_speech_prob, "logprob": s.avg_logprob,
                   "tokens": len(s.tokens)}
            if cut is not None:
                seg["looped"] = True
            if word_times:
                words, at = [], 0
                for w in s.words or []:
                    at += len(w.word)
                    if cut is not None and at > len(text) + 1:
                        break
                    words.append({"text": w.word, "start": w.start + offset, "end": w.end + offset,
                                  "p": w.probability})
                seg["words"] = words
            out.append(seg)
        return out

    def _catch_up_model(self) -> Any:
        """The copy with more threads; None where none are more, or while it
        is still loading. A stream a window or more behind its audio decodes
        on it: a busy machine gives each thread a share of a core, so the
        stream gets more of it while it catches up (at load 95 on 15 cores, a
        6 s window took 8.5 s on 2 threads and 3.5 s on 8). So does what the
        user waits for. The words are the same on either copy."""
        return self.catch_up_model

    def load_catch_up_copy(self, beside: bool = True) -> None:
        """Loads the copy with more threads beside the requests, which use the
        first copy until it is there: loaded at the first decode that asks,
        it would cost that decode (a release's) the load. Not `beside`: now,
        before any request (a take waits for its decode)."""
        if self.catch_up_threads <= self.threads:
            return
        import ctranslate2

        def load() -> None:
            try:
                self.catch_up_model = ctranslate2.models.Whisper(
                    self.model_dir, device="cpu", compute_type=self.compute_type,
                    intra_threads=self.catch_up_threads, inter_threads=1)
            except Exception as e:  # the first copy serves on
                print("whisper: the copy with more threads did not load: %s" % e, file=sys.stderr)

        if not beside:
            load()
            return
        threading.Thread(target=load, name="catch-up copy", daemon=True).start()

    def cut_in_speech(self, audio: Any) -> bool:
        """Whether the audio ends while its speech goes on: one of its last
        frames is loud by the rule the stream's pauses are judged by."""
        levels = frame_levels(self.np, audio)
        tail = max(1, int(CUT_SPEECH_SECONDS * RATE) // FRAME)
        if len(levels) <= tail:
            return False
        limit = loud_limit(levels)
        return any(level >= limit for level in levels[-tail:])

    def detect(self, audio: Any, brief: bool = False) -> dict[str, float]:
        """The probability of each language; a `brief` clip (the watch's
        few seconds) is read in the shorter window, at about a third of the
        cost, which leaves the recogniser to the take's own stream."""
        self.short_window = brief
        try:
            _, _, probs = self.model.detect_language(audio)
        finally:
            self.short_window = False
        return {code: p for code, p in probs}

    def count(self, text: str) -> int:
        return len(self.model.hf_tokenizer.encode(text, add_special_tokens=False).ids)

    # --- streams -------------------------------------------------------
    def begin(self, sid: int, language: str | None, prompt: str | None) -> None:
        self.streams[sid] = Stream(language, prompt or "", carry=self.np.zeros(0, self.np.float32))

    def feed(self, sid: int, audio: Any) -> dict[str, Any]:
        stream = self.streams[sid]
        before = len(stream.committed)
        stream.feed(self, audio)
        # What the end has left to decode, and how fast this machine does it;
        # and what this feed's windows committed, which the application keeps:
        # should this process fail before the stream's end, a fresh one
        # decodes only the audio after them.
        return {"headSamples": stream.windows_end, "pace": max(self.paces, default=0.0),
                "committed": without_words(stream.committed[before:])}

    def text(self, sid: int) -> str:
        return self.streams[sid].text(self)

    def end(self, sid: int, word_times: bool, decode_tail: bool = True) -> dict[str, Any]:
        return self.streams.pop(sid).end(self, word_times, decode_tail)


def int8_back_end() -> str:
    """The matrix library CTranslate2 runs the int8 model on: Intel's MKL on
    Intel processors, oneDNN on every other, unless CT2_USE_MKL chooses (its
    own reading: "1", "true" or "TRUE" is MKL, any other value oneDNN). The
    two give other numbers, and now and then other words."""
    chosen = os.environ.get("CT2_USE_MKL")
    if chosen is not None:
        return "MKL" if chosen in ("1", "true", "TRUE") else "oneDNN"
    try:
        with open("/proc/cpuinfo", encoding="ascii", errors="replace") as f:
            intel = any(line.startswith("vendor_id") and "GenuineIntel" in line for line in f)
    except OSError:
        intel = False
    return "MKL" if intel else "oneDNN"


def answer(rec: Recogniser, req: Request) -> dict[str, Any]:
    audio = rec.audio(req.samples) if req.samples else None
    if req.op == "decode":
        # A take's own decode comes once the key is up: the user waits for it.
        return {"segments": rec.decode(audio, req.language, req.prompt, req.word_times, req.offset, catch_up=True)}
    if req.op == "detect":
        return {"probabilities": rec.detect(audio, req.brief)}
    if req.op == "count":
        return {"tokens": rec.count(req.text)}
    assert req.stream is not None  # parse_request holds every stream request to one
    if req.op == "begin":
        rec.begin(req.stream, req.language, req.prompt)
        return {}
    if req.op == "feed":
        return rec.feed(req.stream, audio if audio is not None else rec.audio(b""))
    if req.op == "text":
        return {"text": rec.text(req.stream)}
    return rec.end(req.stream, req.word_times, req.tail)


def serve(args: dict[str, Any]) -> int:
    stdin, stdout = sys.stdin.buffer, sys.stdout.buffer
    # Nothing but messages may reach the parent on this pipe.
    sys.stdout = sys.stderr
    started = time.monotonic()
    try:
        rec = Recogniser(args["model"], args["threads"], args["compute"], args["beam"], args["catch_up_threads"])
    except Exception as e:  # the parent reports the load failure
        write_message(stdout, {"ok": False, "error": "load: %s" % e})
        return 1
    # Started for a take that waits for its decode: that decode runs on the
    # copy with more threads, loaded first.
    if args["copy_first"]:
        rec.load_catch_up_copy(beside=False)
    write_message(stdout, {"ok": True, "ready": True, "languages": rec.languages(),
                           "seconds": time.monotonic() - started, "backEnd": int8_back_end()})
    if not args["copy_first"]:
        rec.load_catch_up_copy()
    while True:
        try:
            header, raw = read_message(stdin)
        except EOFError:
            return 0
        except ProtocolError as e:
            write_message(stdout, {"ok": False, "error": str(e)})
            return 2
        try:
            reply = answer(rec, parse_request(header, raw))
            reply["ok"] = True
        except RequestError as e:
            reply = {"ok": False, "error": str(e)}
        except KeyError as e:
            reply = {"ok": False, "error": "no such stream or field: %s" % e}
        except Exception as e:  # one bad request fails alone
            reply = {"ok": False, "error": "%s: %s" % (type(e).__name__, e)}
        write_message(stdout, reply)


def main(argv: list[str]) -> int:
    args: dict[str, Any] = {"model": None, "threads": 4, "compute": "int8", "beam": 1, "catch_up_threads": 0,
                            "copy_first": False}
    it = iter(argv[1:])
    for a in it:
        if a == "--model":
            args["model"] = next(it, None)
        elif a == "--threads":
            args["threads"] = int(next(it, "4"))
        elif a == "--catch-up-threads":
            args["catch_up_threads"] = int(next(it, "0"))
        elif a == "--copy-first":
            args["copy_first"] = True
        elif a == "--compute":
            args["compute"] = next(it, "int8")
        elif a == "--beam":
            args["beam"] = int(next(it, "1"))
        elif a == "--int8-back-end":  # what the model would run on here, and nothing else
            print(int8_back_end())
            return 0
        else:
            print("whisper_server: unknown argument %s" % a, file=sys.stderr)
            return 2
    if not args["model"]:
        print("whisper_server: usage: whisper_server.py --model DIR [--threads N]", file=sys.stderr)
        return 2
    return serve(args)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
