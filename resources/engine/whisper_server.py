#!/usr/bin/env python3
"""The whisper recogniser process: one faster-whisper model, loaded once and
kept warm, answering the application over its standard input and output.

Only the parent holds the two pipes, so no other process can speak to it.
The messages are framed as whisper_protocol.py reads and writes them; a
stream holds at most 30 minutes of audio. A window's tries and the loop cut
are whisper_tries.py's.

Streams are the live decoder's: audio is fed while the key is held and
decoded in windows, so that at the end only the last window is left. When
the speech pauses, what the windows left is decoded too (the draft): a take
released in that pause needs no decode of its own.

Runs as a process of its own, started by the application (with the Python
of the recogniser's folder, scripts/setup-whisper); one thread reads the
requests and answers each in turn.
"""
import os
import sys
import time
from contextlib import nullcontext
from typing import Any, Literal, TypedDict, overload

# Started isolated (python -I), which leaves this folder off the path too:
# its own modules are found here, and only here.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from whisper_odds import WordOdds
from whisper_protocol import RATE, ProtocolError, read_message, write_message
from whisper_tries import (COMPRESSION_RATIO_LIMIT, LOGPROB_LIMIT, NO_SPEECH_LIMIT, BoundedTemperatures,
                           CappedGenerator, loop_start, needs_fallback, token_cap)

MAX_STREAM_SAMPLES = RATE * 1800
# A stream decodes its audio once this much is waiting, and keeps the last
# words (those ending within the margin) for the next window.
WINDOW_SECONDS = float(os.environ.get("QUORLINE_WHISPER_WINDOW", "6"))
MARGIN_SECONDS = 1.0
# A window ends on this grid of the stream's own samples, however the audio
# was batched when it came: a loaded machine sends it in larger pieces, and
# windows that fell where the pieces ended made another take of the same
# speech (one ended by saying a sentence again).
WINDOW_GRID_SECONDS = 0.5
# A stream behind its audio (on a busy machine) reads up to this much in one
# window: the model reads 30 s whatever a window holds, so a window of a few
# seconds costs about what a full one does, and a long take held there fell
# further behind at every window and left minutes to decode at the release.
CATCH_UP_SECONDS = 24.0
# A live hypothesis is decoded again after this much new audio.
HYPOTHESIS_SECONDS = 1.0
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
# No try of a window writes more tokens than speech of its length could hold
# Loudness is judged in 20 ms frames. A frame is quiet below a thirtieth of
# the loudest frame since the last window (-30 dB: under the softest end of
# a word, above a quiet room), or below the floor. The draft starts once the
# speech has been quiet this long (a key let go soon after the last word has
# often recorded little more), and stands at the end only when nothing but
# quiet came after it.
FRAME = RATE // 50
QUIET_RATIO = 1.0 / 30
QUIET_FLOOR = 0.002
DRAFT_AFTER_QUIET_SECONDS = 0.1
# A draft takes at most this many windows' worth of speech.
DRAFTED_WINDOWS = 2
# A draft stands for the take only where the model was sure of every word:
# the take's own decode sees more of the quiet, and where a draft held a
# word at less than this, that decode could write other words there ("is to
# be able to boast", a word of it at 0.20, for "is to be ill-disposed").
# The draft is decoded as the take would be, without word times, and its
# words' probabilities are read afterwards (whisper_odds.py).
DRAFT_WORD_LEAST = 0.35



def loud_limit(levels: list[float]) -> float:
    """The level a frame is heard at, among these frames' levels."""
    return max(QUIET_FLOOR, QUIET_RATIO * max(levels))


class Segment(TypedDict, total=False):
    """A decoded stretch of speech as the application reads it; "words" only
    when word times were asked for, "looped" only where the text was cut."""
    text: str
    start: float
    end: float
    noSpeech: float
    logprob: float
    tokens: int
    looped: bool
    words: list[dict[str, Any]]


# A live stream's state (Recogniser.begin has its keys).
Stream = dict[str, Any]


class Recogniser:
    # The seconds each of the last decodes took per second of its audio (at
    # least one second counted): the stream's end is given time by them.
    paces: tuple[float, ...] = ()
    PACES_KEPT = 8

    def __init__(self, model_dir: str, threads: int, compute_type: str, beam: int) -> None:
        import numpy  # noqa: F401  (fails here, before the model, when missing)
        import faster_whisper.transcribe
        from faster_whisper import WhisperModel

        self.np = numpy
        self.model = WhisperModel(model_dir, device="cpu", compute_type=compute_type,
                                  cpu_threads=threads, num_workers=1)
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
               sure: Literal[False] = False) -> list[Segment]: ...

    @overload
    def decode(self, audio: Any, language: str | None, prompt: str | None, word_times: bool, offset: float = 0.0,
               first_pass_only: bool = False, held: bool = False, sure: bool = False) -> list[Segment] | None: ...

    def decode(self, audio: Any, language: str | None, prompt: str | None, word_times: bool, offset: float = 0.0,
               first_pass_only: bool = False, held: bool = False, sure: bool = False) -> list[Segment] | None:
        """The segments of `audio`, each ending where it starts to loop.
        `first_pass_only`: no fallback decode is made, and where one would
        have been, or the text loops, the answer is None. `held`: live text
        for while the key is held, in the shorter encoder window (as is
        a release's decode of audio cut mid-speech). `sure`: None too where
        the model held a word at less than DRAFT_WORD_LEAST."""
        started = time.monotonic()
        cap = token_cap(len(audio) / RATE)
        self.generator.hold(cap)
        self.short_window = held or (not first_pass_only and not word_times and self.cut_in_speech(audio))
        deadline = time.monotonic() + FALLBACK_SECONDS + 0.1 * len(audio) / RATE
        temperatures = FALLBACK_TEMPERATURES[:1] if first_pass_only else FALLBACK_TEMPERATURES
        tried = BoundedTemperatures(temperatures, deadline, lambda: self.generator.written,
                                    TRIED_TOKENS_IN_CAPS * cap)
        least: float | None = 1.0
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

    def cut_in_speech(self, audio: Any) -> bool:
        """Whether the audio ends while its speech goes on: one of its last
        frames is loud by the rule the stream's pauses are judged by."""
        levels = self._levels(audio)
        tail = max(1, int(CUT_SPEECH_SECONDS * RATE) // FRAME)
        if len(levels) <= tail:
            return False
        limit = loud_limit(levels)
        return any(level >= limit for level in levels[-tail:])

    def _levels(self, audio: Any) -> list[float]:
        """The RMS level of each whole frame of the audio."""
        n = len(audio) // FRAME
        frames = self.np.asarray(audio[:n * FRAME], dtype=self.np.float64).reshape(n, FRAME)
        return self.np.sqrt((frames * frames).mean(axis=1)).tolist()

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
        self.streams[sid] = {"language": language, "prompt": prompt or "", "audio": [],
                             "length": 0, "from": 0, "tried": None, "committed": [], "hypothesis": "",
                             "hypothesisAt": 0, "draft": None, "levels": [],
                             "carry": self.np.zeros(0, self.np.float32)}

    def _pending(self, st: Stream) -> Any:
        joined = self.np.concatenate(st["audio"]) if st["audio"] else self.np.zeros(0, self.np.float32)
        st["audio"] = [joined]
        return joined[st["from"]:]

    def _prompt(self, st: Stream) -> str:
        said = "".join(w["text"] for s in st["committed"] for w in s.get("words", [s]))
        return (st["prompt"] + " " + said.strip()).strip()

    def _measure(self, st: Stream, audio: Any) -> None:
        """Adds the RMS level of each whole frame the audio completes."""
        data = self.np.concatenate([st["carry"], audio]) if len(st["carry"]) else audio
        st["levels"].extend(self._levels(data))
        st["carry"] = data[len(data) // FRAME * FRAME:]

    def _spoken_to(self, st: Stream) -> int | None:
        """Where the last loud frame after the windows ends, in samples from
        the stream's start; None when all of it is quiet."""
        levels = st["levels"][st["from"] // FRAME:]
        if not levels:
            return None
        limit = loud_limit(levels)
        for i in range(len(levels) - 1, -1, -1):
            if levels[i] >= limit:
                return (st["from"] // FRAME + i + 1) * FRAME
        return None

    def _paused(self, st: Stream) -> bool:
        """Whether the speech since the windows has paused, with little
        enough of it for the draft to take."""
        if st["length"] - st["from"] >= DRAFTED_WINDOWS * WINDOW_SECONDS * RATE:
            return False
        spoken = self._spoken_to(st)
        return spoken is not None and st["length"] - spoken >= DRAFT_AFTER_QUIET_SECONDS * RATE

    def _draft(self, st: Stream) -> None:
        """Decodes what the windows left once its speech has paused, unless
        the draft there already holds all of that speech."""
        spoken = self._spoken_to(st)
        if spoken is None or st["length"] - spoken < DRAFT_AFTER_QUIET_SECONDS * RATE:
            return
        draft = st["draft"]
        if draft and draft["from"] == st["from"] and draft["end"] >= spoken:
            return
        prompt = self._prompt(st)
        # A draft is the take's own decode only while its first pass stands:
        # speech the recogniser would decode again (another language, say),
        # or a word it doubts, gets no draft, and the take is decoded instead.
        segs = self.decode(self._pending(st), st["language"], prompt, False, st["from"] / RATE,
                           first_pass_only=True, sure=True)
        st["draft"] = {"from": st["from"], "end": st["length"], "prompt": prompt, "segments": segs}

    def _standing_draft(self, st: Stream) -> dict[str, Any] | None:
        """The draft when it starts where the windows ended and only quiet
        came after it."""
        draft = st["draft"]
        if not draft or draft["from"] != st["from"] or draft["segments"] is None:
            return None
        spoken = self._spoken_to(st)
        return draft if spoken is not None and spoken <= draft["end"] else None

    def feed(self, sid: int, audio: Any) -> dict[str, float]:
        st = self.streams[sid]
        if st["length"] + len(audio) > MAX_STREAM_SAMPLES:
            raise ProtocolError("the stream is too long")
        st["audio"].append(audio)
        st["length"] += len(audio)
        self._measure(st, audio)
        # The windows fall where they would without drafts: a window decoded
        # later, in a pause, commits other words and reads worse. In a pause
        # the window waits (the same audio, decoded later if the speech goes
        # on): the draft decodes all the speech since the last window in one,
        # and a take let go in the pause needs nothing more.
        while not self._paused(st):
            end = self._window_end(st)
            if end > st["length"]:
                break
            self._window(st, end)
        if st["length"] - st["from"] < DRAFTED_WINDOWS * WINDOW_SECONDS * RATE:
            self._draft(st)
        # What the end has left to decode, and how fast this machine does it.
        return {"headSamples": st["from"], "pace": max(self.paces, default=0.0)}

    def _window_end(self, st: Stream) -> int:
        """Where the next window ends: the first point of the grid a whole
        window after the committed words, or the next one after a window that
        committed nothing."""
        grid = int(WINDOW_GRID_SECONDS * RATE)
        if st["tried"] is not None:
            return st["tried"] + grid
        end = -(-(st["from"] + int(WINDOW_SECONDS * RATE)) // grid) * grid
        if st["length"] - st["from"] >= DRAFTED_WINDOWS * WINDOW_SECONDS * RATE:
            # Behind: what waits, up to a longer window, still on the grid.
            end = max(end, min(st["length"], st["from"] + int(CATCH_UP_SECONDS * RATE)) // grid * grid)
        return end

    def _window(self, st: Stream, end: int) -> None:
        pending = self._pending(st)[:end - st["from"]]
        offset = st["from"] / RATE
        # A window the first pass is unsure of is decoded again with its
        # tries while the key is held, and the windows go on: a take of any
        # length is decoded as it is recorded, at the recogniser's pace. The
        # tries are bounded (time and tokens), and a loop they leave is cut
        # where it starts, its audio decoded again by the next window.
        segs = self.decode(pending, st["language"], self._prompt(st), True, offset)
        words = [w for s in segs for w in s.get("words", [])]
        keep_after = (end / RATE) - MARGIN_SECONDS
        done = [w for w in words if w["end"] <= keep_after]
        # Words that end where the committed ones did (a word timed to no
        # length at the window's start) move nothing: the next window goes
        # on, as after one that committed nothing, or this one comes again.
        if not done or int(round(done[-1]["end"] * RATE)) <= st["from"]:
            st["tried"] = end
            return
        st["tried"] = None
        # The window's settled words become one committed segment.
        logprob = sum(s["logprob"] for s in segs) / max(1, len(segs))
        st["committed"].append({
            "text": "".join(w["text"] for w in done), "start": done[0]["start"], "end": done[-1]["end"],
            "noSpeech": max(s["noSpeech"] for s in segs), "logprob": logprob,
            "tokens": max(1, round(sum(s["tokens"] for s in segs) * len(done) / max(1, len(words)))),
            "words": done})
        st["from"] = min(end, int(round(done[-1]["end"] * RATE)))
        st["hypothesis"] = "".join(w["text"] for w in words[len(done):])
        st["hypothesisAt"] = st["length"]

    def text(self, sid: int) -> str:
        st = self.streams[sid]
        if (st["length"] - st["hypothesisAt"] >= HYPOTHESIS_SECONDS * RATE
                and st["length"] > st["from"]):
            pending = self._pending(st)
            segs = self.decode(pending, st["language"], self._prompt(st), False, held=True)
            st["hypothesis"] = "".join(s["text"] for s in segs)
            st["hypothesisAt"] = st["length"]
        said = "".join(s["text"] for s in st["committed"])
        return (said + st["hypothesis"]).strip()

    def end(self, sid: int, word_times: bool, decode_tail: bool = True) -> dict[str, Any]:
        st = self.streams.pop(sid)
        tail = []
        draft = None if word_times else self._standing_draft(st)
        if decode_tail and draft:
            tail = draft["segments"]
        elif decode_tail and st["length"] - st["from"] >= RATE // 10:
            tail = self.decode(self._pending(st), st["language"], self._prompt(st), word_times, st["from"] / RATE)
        head = st["committed"]
        if not word_times:
            head = [{k: v for k, v in s.items() if k != "words"} for s in head]
        reply = {"segments": head + tail, "committed": len(head), "headSamples": st["from"],
                 "samples": st["length"]}
        if draft:
            # The rest of the stream, decoded with this prompt: the take's own
            # decode of it, when it would be given the same prompt.
            reply["rest"] = {"segments": draft["segments"], "prompt": draft["prompt"]}
        return reply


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


def serve(args: dict[str, Any]) -> int:
    stdin, stdout = sys.stdin.buffer, sys.stdout.buffer
    # Nothing but messages may reach the parent on this pipe.
    sys.stdout = sys.stderr
    started = time.monotonic()
    try:
        rec = Recogniser(args["model"], args["threads"], args["compute"], args["beam"])
    except Exception as e:  # the parent reports the load failure
        write_message(stdout, {"ok": False, "error": "load: %s" % e})
        return 1
    write_message(stdout, {"ok": True, "ready": True, "languages": rec.languages(),
                           "seconds": time.monotonic() - started, "backEnd": int8_back_end()})
    while True:
        try:
            header, raw = read_message(stdin)
        except EOFError:
            return 0
        except ProtocolError as e:
            write_message(stdout, {"ok": False, "error": str(e)})
            return 2
        op = header.get("op")
        reply: dict[str, Any]
        try:
            audio = rec.audio(raw) if raw else None
            if op == "decode":
                reply = {"segments": rec.decode(audio, header.get("language"), header.get("prompt"),
                                                bool(header.get("wordTimes")), float(header.get("offset", 0)))}
            elif op == "detect":
                reply = {"probabilities": rec.detect(audio, header.get("brief") is True)}
            elif op == "count":
                reply = {"tokens": rec.count(str(header.get("text", "")))}
            elif op == "begin":
                rec.begin(int(header["stream"]), header.get("language"), header.get("prompt"))
                reply = {}
            elif op == "feed":
                reply = rec.feed(int(header["stream"]), audio if audio is not None else rec.audio(b""))
            elif op == "text":
                reply = {"text": rec.text(int(header["stream"]))}
            elif op == "end":
                reply = rec.end(int(header["stream"]), bool(header.get("wordTimes")), header.get("tail", True) is not False)
            else:
                raise ProtocolError("unknown request %r" % (op,))
            reply["ok"] = True
        except KeyError as e:
            reply = {"ok": False, "error": "no such stream or field: %s" % e}
        except Exception as e:  # one bad request fails alone
            reply = {"ok": False, "error": "%s: %s" % (type(e).__name__, e)}
        write_message(stdout, reply)


def main(argv: list[str]) -> int:
    args: dict[str, Any] = {"model": None, "threads": 4, "compute": "int8", "beam": 1}
    it = iter(argv[1:])
    for a in it:
        if a == "--model":
            args["model"] = next(it, None)
        elif a == "--threads":
            args["threads"] = int(next(it, "4"))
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
