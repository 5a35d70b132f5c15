"""The Kokoro model's helper: Kokoro-82M run by onnxruntime in a program of its
own, with the Python of the model's folder (its venv). The engine starts it,
keeps it running and talks to it over standard input and output as to the
other voice helpers; onnxruntime and numpy never join the engine.

Request: one JSON line, {"voice", "text", "stretch", "level", "lean", "progress"} to speak
(progress: true has {"progress"} lines come before the reply, as
helper_protocol.Heartbeat writes them; n: its number, which a line on the
cancel pipe names to end it, replied {"ok": false, "cancelled": true}; lean: true makes it on the read-ahead session; waited: true says a listener
waits for it, and its silence before the first word is made only
LEAD_FRAMES long, as the reader starts it at that word) or {"load", "text"} to load
the model and the voice (the text's phonemes made once).
Reply: one JSON line, {"ok": true, "rate", "samples", "words": [{"t", "s", "e"}], "threads", "seconds",
"lean", "ahead_rtf", "others"} followed by `samples` 16-bit little-endian mono samples
when speaking (lean: whether the read-ahead session made it, as the quick one
does until that session is open; ahead_rtf: the read-ahead session's
real-time factor, once it has been timed; others: the cores' worth other
programs kept busy meanwhile), or {"ok": false, "message"}.

Phonemes come from libespeak-ng, a clause at a time; each written word's
phonemes are found among the clause's by their letters (the clause read
whole joins and links words), and its time comes from the model's own
length of each phoneme (the "durations" output setup-kokoro adds: frames of
600 samples, 25 ms), fitted to where its sound starts and ends.

Runs as a process of its own, started by the engine (kokoro_voice.py): its
main thread reads the requests and answers each in turn; a thread opens the
read-ahead session once the model has loaded. Run with "--phonemes" it is
the phonemes' process instead (phoneme_process.py), one thread; with
"--keep-copies HOME", the process that writes the model's optimised copies.
"""

import sys

# Run from the installed folder, by hand or by any program: no byte code is
# written beside it, whatever the command line or the environment says (the
# engine's folder is the package's, and its purge leaves nothing behind).
sys.dont_write_bytecode = True

import ctypes
import ctypes.util
import difflib
import hashlib
import json
import os
import re
import signal
import subprocess
import threading
import time
import weakref
from collections.abc import Iterable, Sequence
from typing import Any, BinaryIO

import helper_protocol
import kokoro_graph
import machine_load
import phoneme_process
import text_prep
from espeak_input import defused
from word_types import SaidWord, Word

HOME = helper_protocol.home("QUORLINE_KOKORO_HOME", "/opt/quorline/kokoro")
MODEL_FILE = "kokoro-v1.0.int8.onnx"
RATE = 24000
FRAME = 600                        # samples per duration frame
MAX_TOKENS = 510                   # the model's context, less its two pads
# Longer runs come out quieter and flatter from the int8 model: a text is
# made a sentence or two at a time.
RUN_TOKENS = 200
SPACE = " "
# Word times are fitted to the sound in windows of 5 ms; sound is what lies
# above ONSET of the run's speech level (about -26 dB).
WINDOW = RATE // 200
ONSET = 0.05
MIN_WORD_WINDOWS = 8

# Voice letter -> libespeak-ng voice.
ESPEAK_VOICES = {"a": "en-us", "b": "en", "e": "es", "f": "fr", "h": "hi", "i": "it", "p": "pt-br"}

# A clause: text up to and with its marks. The marks the model knows are
# kept as tokens; they shape its pauses and its tune.
CLAUSE = re.compile(r"[^,;:.!?\u2014\u2026\u3001\u3002]+[,;:.!?\u2014\u2026\u3001\u3002\s]*|[,;:.!?\u2014\u2026]+\s*")
MARKS = ",;:.!?\u2014\u2026"

# libespeak-ng's English phonemes, with ties, in the model's English spelling
# (diphthongs as one letter, affricates as one), longest first.
ENGLISH = sorted({
    "a^ɪ": "I", "a^ʊ": "W", "e^ɪ": "A", "o^ʊ": "O", "ə^ʊ": "Q", "ɔ^ɪ": "Y",
    "d^ʒ": "ʤ", "t^ʃ": "ʧ", "ə^l": "ᵊl", "ʔ": "t", "ɐ": "ə", "r": "ɹ", "x": "k", "ç": "k",
    "ɬ": "l", "ʲ": "", "ɚ": "əɹ", "e": "A", "^": "",
}.items(), key=lambda kv: -len(kv[0]))
OTHER = [("^", ""), ("ʲ", "j"), ("r", "ɹ"), ("x", "k"), ("ɬ", "l")]


class KokoroError(Exception):
    pass


class Cancelled(Exception):
    """The request was cancelled while it was made."""


log = helper_protocol.logger("kokoro_helper")


class Phonemes:
    """libespeak-ng's phonemes, one clause at a time (the library is not
    thread-safe: one lock)."""

    IPA_WITH_TIES = 0x02 | 0x80 | (ord("^") << 8)

    def __init__(self) -> None:
        name = ctypes.util.find_library("espeak-ng") or "libespeak-ng.so.1"
        self.lib = ctypes.CDLL(name)
        self.lib.espeak_Initialize.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
        self.lib.espeak_SetVoiceByName.argtypes = [ctypes.c_char_p]
        self.lib.espeak_TextToPhonemes.restype = ctypes.c_char_p
        self.lib.espeak_TextToPhonemes.argtypes = [ctypes.POINTER(ctypes.c_char_p), ctypes.c_int, ctypes.c_int]
        if self.lib.espeak_Initialize(0x02, 0, None, 0x8000) <= 0:
            raise KokoroError("espeak-ng could not be initialised")
        self.lock = threading.Lock()
        self.voice: str | None = None
        self.cache: dict[tuple[str, str], list[str]] = {}

    def words(self, text: str, letter: str) -> list[str]:
        """The phoneme words libespeak-ng gives for `text`, in the model's spelling."""
        key = (letter, text)
        if key in self.cache:
            return self.cache[key]
        with self.lock:
            if self.voice != letter:
                if self.lib.espeak_SetVoiceByName(ESPEAK_VOICES[letter].encode("ascii")) != 0:
                    raise KokoroError("espeak-ng has no voice %s" % ESPEAK_VOICES[letter])
                self.voice = letter
            buf = ctypes.create_string_buffer(defused(text).encode("utf-8", "replace"))
            ptr = ctypes.c_char_p(ctypes.addressof(buf))
            out: list[str] = []
            while ptr.value:
                got = self.lib.espeak_TextToPhonemes(ctypes.byref(ptr), 1, self.IPA_WITH_TIES)
                if got:
                    out += got.decode("utf-8", "replace").split()
        spelled = [respell(w, letter) for w in out]
        if len(self.cache) > 20000:
            self.cache.clear()
        self.cache[key] = spelled
        return spelled


def respell(word: str, letter: str) -> str:
    table = ENGLISH if letter in "ab" else OTHER
    for a, b in table:
        word = word.replace(a, b)
    if letter == "a":
        # The American set writes the r-coloured vowel of "her" and "work"
        # with its r, and the vowel of "store" as the open o; it marks no length.
        word = re.sub("ɜːɹ?", "ɜɹ", word).replace("o", "ɔ").replace("ː", "")
    if letter in "ab" and word == "I":
        word = "ˈI"                        # unstressed, the pronoun is swallowed
    return word


STRESS = "ˈˌ"


def clause_owners(said: list[str], alone: list[list[str]]) -> list[list[int | None]]:
    """For the clause's phoneme words `said`, each letter's written word: the
    clause read whole joins and links words ("of the" is one phoneme word,
    "reader a" links its r), so its letters are matched against the words'
    phonemes read one by one; a letter that matches none goes with the
    letter before it (the first ones with the first word matched)."""
    clause = "".join(said)
    words, owner_of = [], []
    for k, phonemes in enumerate(alone):
        for ch in "".join(phonemes):
            if ch not in STRESS:
                words.append(ch)
                owner_of.append(k)
    plain = [i for i, ch in enumerate(clause) if ch not in STRESS]
    owners: list[int | None] = [None] * len(clause)
    matcher = difflib.SequenceMatcher(None, [clause[i] for i in plain], words, autojunk=False)
    for block in matcher.get_matching_blocks():
        for j in range(block.size):
            owners[plain[block.a + j]] = owner_of[block.b + j]
    known = [o for o in owners if o is not None]
    last = known[0] if known else 0
    for i, o in enumerate(owners):
        last = max(last, o) if o is not None else last     # in the written order
        owners[i] = last
    for i in range(len(clause) - 2, -1, -1):
        if clause[i] in STRESS:
            owners[i] = owners[i + 1]                       # a stress mark goes with what it stresses
    out, at = [], 0
    for word in said:
        out.append(owners[at:at + len(word)])
        at += len(word)
    return out


def tokenize(text: str, letter: str, phonemes: phoneme_process.Phonemiser,
             vocab: dict[str, int]) -> tuple[list[int], list[tuple[int, int, int]]]:
    """(tokens, [(first token, end token, written word index)]) for `text`."""
    chunks = text_prep.word_chunks(text)
    tokens: list[int] = []
    spans: list[tuple[int, int, int]] = []
    for m in CLAUSE.finditer(text):
        a, b = m.span()
        body = text[a:b].rstrip(MARKS + " \t\r\n\u3001\u3002")
        marks = "".join(c for c in text[a + len(body):b] if c in vocab and c != SPACE)
        mine = [(k, c) for k, c in enumerate(chunks) if a <= c[0] < b]
        if body.strip():
            said = phonemes.words(body, letter)
            alone = [phonemes.words(text[c[0]:c[1]], letter) for _, c in mine]
            owners: list[list[int | None]] = clause_owners(said, alone) if mine else [[None] * len(w) for w in said]

            placed: dict[int, list[int]] = {}         # written word -> [first token, end token]
            for word, letters in zip(said, owners):
                kept = [(vocab[ch], o) for ch, o in zip(word, letters) if ch in vocab]
                if not kept:
                    continue
                if tokens and tokens[-1] != vocab[SPACE]:
                    tokens.append(vocab[SPACE])
                for token, owner in kept:
                    if owner is not None:
                        span = placed.setdefault(mine[owner][0], [len(tokens), len(tokens) + 1])
                        span[1] = len(tokens) + 1
                    tokens.append(token)
            spans += [(first, end, k) for k, (first, end) in sorted(placed.items())]
        if marks:
            tokens += [vocab[c] for c in marks]
            tokens.append(vocab[SPACE])
    while tokens and tokens[-1] == vocab[SPACE]:
        tokens.pop()
    return tokens, spans


class Cuts:
    """The tokens a run is cut after (a mark, else a space), known once the
    model's vocabulary is read."""
    marks: set[int] = set()
    space: int | None = None


def batches(tokens: list[int], spans: list[tuple[int, int, int]],
            limit: int = RUN_TOKENS) -> list[tuple[int, int, list[tuple[int, int, int]]]]:
    """Runs of at most `limit` tokens, cut after a mark or a space."""
    out, at = [], 0
    while len(tokens) - at > limit:
        window = tokens[at:at + limit]
        cut = max((i for i, t in enumerate(window) if t in Cuts.marks), default=-1)
        if cut <= 0:
            cut = max((i for i, t in enumerate(window) if t == Cuts.space), default=limit - 1)
        out.append((at, at + cut + 1))
        at += cut + 1
    out.append((at, len(tokens)))
    return [(a, b, [(s - a, e - a, k) for s, e, k in spans if a <= s < b]) for a, b in out if b > a]


def levelled(audio: Any, target: float) -> bytes:
    """16-bit samples with the speech at the level every voice is brought to."""
    import numpy
    step = RATE // 50
    n = len(audio) - len(audio) % step
    if n <= 0:
        return numpy.zeros(0, dtype=numpy.int16).tobytes()
    energies = (audio[:n].reshape(-1, step) ** 2).mean(axis=1)
    loudest = float(energies.max())
    gain = 1.0
    if loudest > 0:
        speech = energies[energies >= loudest / 1000.0]
        gain = target / (32768.0 * float(numpy.sqrt(speech.mean())))
    return numpy.clip(numpy.round(audio * gain * 32768.0), -32768, 32767).astype(numpy.int16).tobytes()


def cores() -> int:
    """The cores this process may run on (fewer than the machine's in a
    container or under taskset)."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


# Cores a run leaves to the application's playback and the user's other programs.
SPARE_CORES = 2
# How long a spinning thread waits for its next step before it sleeps: the
# runtime's own wait, in thousands of spins, cost a quarter more CPU for each
# second of audio and gained nothing measurable over 200 us, on a first piece
# or a long one; a loaded machine loses less to threads waiting on a core.
SPIN_MICROSECONDS = 200


def spinning(count: int, free: int, load: float, wanted: str) -> bool:
    """Whether `count` threads may spin, with `free` cores and a load average
    of `load` from the machine's other work: a spinning thread put off its
    core by another program costs the CPU and saves nothing."""
    return wanted != "0" and free >= count + SPARE_CORES + load


def threads() -> int:
    wanted = os.environ.get("QUORLINE_KOKORO_THREADS", "")
    if wanted.isdigit() and int(wanted) > 0:
        return int(wanted)
    # At most eight: on eight cores, six and seven threads were as quick,
    # so more would mostly wait.
    return max(2, min(8, cores() - SPARE_CORES))


# Read-ahead runs on as few threads as keep it ahead of playback, which
# never spin: made well before it plays, it needs only to keep ahead, and
# spinning threads cost about twice the CPU; one thread costs the least for
# each second of audio (two cost a quarter more). It starts on LEAN_THREADS
# and takes one more while its real-time factor is above LEAN_RTF: a tenth
# below real time keeps it ahead, as the engine sends a piece that would
# come late on it to the quick session (QUORLINE_KOKORO_LEAN_THREADS sets a
# count that stays).
LEAN_THREADS = 1
LEAN_RTF = 0.9
MOST_LEAN_THREADS = 4
# Once opened, the read-ahead session times itself on these phonemes (two
# seconds of audio) while no request has come for QUIET_SECONDS: until the
# engine knows its speed it takes it to be as slow as real time, and leaves
# a reading's first dozen seconds to the spinning threads, at half as much
# CPU again.
# A timing that shared the machine with a request is not counted.
TIMED_PHONEMES = "ðə lˈɔŋ tˈɛkst ɪz ɹˈɛd əlˈaʊd, wˈʌn wˈɜːd ɐt ɐ tˈaɪm."
QUIET_SECONDS = 0.5
TIMING_TRIES = 3


def lean_threads() -> int:
    wanted = os.environ.get("QUORLINE_KOKORO_LEAN_THREADS", "")
    if wanted.isdigit() and int(wanted) > 0:
        return min(int(wanted), threads())
    return min(LEAN_THREADS, threads())


def more_lean_threads(count: int, rtf: float) -> int | None:
    """The read-ahead session's next thread count when `count` threads made
    audio at real-time factor `rtf`: None while they keep ahead with a margin,
    or when no more would help (as many as the quick session, or the most)."""
    if rtf <= LEAN_RTF or os.environ.get("QUORLINE_KOKORO_LEAN_THREADS", "").isdigit():
        return None
    more = count + 1
    return more if more < threads() and more <= MOST_LEAN_THREADS else None


LIBC = ctypes.CDLL(None)


def few_heaps() -> None:
    """Two malloc heaps for the whole process: with one per busy thread,
    a run on eight threads left the helper holding twice the memory."""
    try:
        LIBC.mallopt(-8, 2)                       # M_ARENA_MAX
    except AttributeError:
        pass


def give_back() -> None:
    """Hands the memory a run freed back to the system, so the helper holds
    the same between pieces however long the reading."""
    try:
        LIBC.malloc_trim(0)
    except AttributeError:
        pass


# The first pieces' copy of the graph (kokoro_graph.py), named for the
# rewrite's revision: on every thread it makes a first piece in six tenths
# of the time, on one or two a long run in more, as its steps each read and
# write the whole tensor. Read-ahead's copy has only its STFT rewritten.
QUICK_GRAPH = "quick4"
AHEAD_GRAPH = "ahead1"
# The frames of the opening pad the first pieces' graph makes for a piece a
# listener waits for (of its 14-18): 0.15 s, the decoder's reach before the
# first sound.
LEAD_FRAMES = 6


def optimised_path(source: str, version: str, graph: str = "") -> str | None:
    """Where the model is kept as onnxruntime leaves it once it has optimised
    its graph (`graph`: rewritten first, by that revision): in the engine's
    own folder, named for the model file and the runtime it was made for;
    None without that folder."""
    folder = os.environ.get("QUORLINE_DATA_DIR")
    try:
        st = os.stat(source)
    except OSError:
        return None
    if not folder:
        return None
    return os.path.join(folder, "kokoro-cache", "model-%s-%d-%d%s.ort" % (
        version, st.st_size, int(st.st_mtime), "-" + graph if graph else ""))


def sha256_of(path: str) -> str:
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def stamp(path: str) -> str:
    """The file's size and times, which any write to it changes."""
    st = os.stat(path)
    return "%d %d %d" % (st.st_size, st.st_mtime_ns, st.st_ctime_ns)


def whole_copy(path: str) -> bool:
    """Whether the optimised copy at `path` is the one written: its sha256
    is the one kept beside it. Checked once; the file's stamp then stands
    for it, so a launch does not read the whole copy again."""
    try:
        with open(path + ".sha256", encoding="ascii") as f:
            kept = f.read().split()
        if len(kept) == 4 and " ".join(kept[1:]) == stamp(path):
            return True
        if not kept or sha256_of(path) != kept[0]:
            return False
        keep_checked(path, kept[0])
        return True
    except OSError:
        return False


def keep_checked(path: str, sha: str) -> None:
    """Keeps beside the copy at `path` its sha256 and its stamp as it stands."""
    scratch = "%s.sha256.%d.tmp" % (path, os.getpid())
    try:
        with open(scratch, "w", encoding="ascii") as f:
            f.write("%s %s\n" % (sha, stamp(path)))
        os.replace(scratch, path + ".sha256")
    finally:
        if os.path.exists(scratch):
            os.unlink(scratch)


def quick_graph(source: str) -> bytes:
    """The model at `source` with its graph rewritten for the first pieces."""
    return rewritten(source, kokoro_graph.quicker)


def ahead_graph(source: str) -> bytes:
    """The model at `source` with its graph rewritten for read-ahead."""
    return rewritten(source, kokoro_graph.leaner)


def rewritten(source: str, rewrite: Any) -> bytes:
    import onnx
    model = onnx.load(source)
    rewrite(model)
    return bytes(model.SerializeToString())


def write_optimised(ort: Any, source: str, path: str, rewrite: Any = None, keep: Sequence[str] = ()) -> None:
    """Writes the optimised copy of `source` to `path` (its sha256 beside it),
    on one thread: the next launch loads it in a third of the time, its
    graph already fused (the runtime's CPU-specific layout is still made
    at load). `rewrite(source)` gives the graph to optimise in place of the
    model's own; copies other than `path` and `keep` are removed."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = "%s.%d.tmp" % (path, os.getpid())
    try:
        options = ort.SessionOptions()
        options.intra_op_num_threads = 1
        options.graph_optimization_level = ort.GraphOptimizationLevel.ORT_ENABLE_EXTENDED
        options.optimized_model_filepath = tmp
        # In the runtime's own format: a launch loads it 0.2 s sooner, no
        # protobuf to parse (it is kept for one runtime version only).
        options.add_session_config_entry("session.save_model_format", "ORT")
        ort.InferenceSession(rewrite(source) if rewrite else source, sess_options=options,
                             providers=["CPUExecutionProvider"])
        sha = sha256_of(tmp)
        os.replace(tmp, path)
        # Checked as it is written: the next launch need not read it whole.
        keep_checked(path, sha)
        # Copies for another model or runtime are never loaded again.
        folder = os.path.dirname(path)
        mine = [os.path.basename(p) for p in [path, *keep]]
        for name in os.listdir(folder):
            if name.startswith("model-") and not name.endswith(".tmp") and \
                    not any(name in (m, m + ".sha256") for m in mine):
                os.unlink(os.path.join(folder, name))
    finally:
        try:
            os.unlink(tmp)
        except OSError:
            pass


def keep_copies(home: str) -> int:
    """The "--keep-copies" process: writes the optimised copies of the model
    in `home` that are not there. It ends with the helper that started it."""
    try:
        LIBC.prctl(1, signal.SIGTERM)              # PR_SET_PDEATHSIG
    except AttributeError:
        pass
    if os.getppid() == 1:
        return 0
    os.nice(10)
    import onnxruntime
    source = os.path.join(home, "model", MODEL_FILE)
    copies = [("optimised model", optimised_path(source, onnxruntime.__version__, AHEAD_GRAPH), ahead_graph),
              ("quick graph", optimised_path(source, onnxruntime.__version__, QUICK_GRAPH), quick_graph)]
    for what, path, rewrite in copies:
        if not path or whole_copy(path):
            continue
        try:
            write_optimised(onnxruntime, source, path, rewrite, keep=[c[1] for c in copies if c[1]])
            log("%s kept for the next launch" % what)
        except Exception as e:                     # the model itself still serves
            log("no %s kept: %r" % (what, e))
    return 0


class Model:
    """The model in two sessions of one process: a quick one on every thread
    for what a listener waits for (a reading's first piece), and a lean one
    for read-ahead, on as few threads as keep it ahead."""

    def __init__(self, home: str = HOME) -> None:
        self.phonemes = phoneme_process.PhonemeProcess(os.path.abspath(__file__))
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
        with open(os.path.join(home, "model", "vocab.json"), encoding="utf-8") as f:
            self.vocab = json.load(f)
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
        self.threads: dict[Any, int] = {self.session: quick}
        self.shrink = self.run_options()
        self.lean: Any = None
        self.lean_ready = threading.Event()
        self.lean_rtf: float | None = None
        self.reopening = False
        self.requests = 0                          # the speaking requests served so far
        self.quiet = threading.Event()             # set while none is
        self.quiet.set()
        self.timing: Any = None                    # the read-ahead timing's run, while it runs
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
            subprocess.run([sys.executable, "-B", "-E", "-s", os.path.abspath(__file__), "--keep-copies", self.home],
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

    def open_lean(self, warm_style: Any, count: int | None = None) -> None:
        """Opens the read-ahead session on `count` threads (in the background,
        after the quick one serves), in place of the one before, and times
        it; until it is there the quick one, or the one before, makes it."""
        opened = self.opened_lean(warm_style, count or lean_threads())
        if opened is not None:
            self.time_lean(opened, warm_style)

    def opened_lean(self, warm_style: Any, count: int) -> Any:
        """The read-ahead session opened on `count` threads, held weakly."""
        try:
            if count < self.threads[self.session]:
                # The session it replaces goes first, and the quick one makes
                # read-ahead meanwhile: opening one holds twice its 120 MB for
                # a moment, and the two side by side, with a run on the old
                # one, took the helper 360 MB above its usual.
                old, self.lean, self.lean_rtf = self.lean, None, None
                self.threads.pop(old, None)
                del old
                give_back()
                lean = self.open_session(count, False)
                self.threads[lean] = count
                self.run_on(lean, [self.vocab[SPACE]], warm_style, 1.0)
                self.lean = lean
                give_back()                        # and what the opening took, at once
                log("read-ahead session ready on %d thread%s" % (count, "" if count == 1 else "s"))
                return weakref.ref(lean)
        except Exception as e:                     # the quick session still serves
            log("no read-ahead session on %d threads: %r" % (count, e))
        finally:
            self.lean_ready.set()
            self.reopening = False
        return None

    def run_options(self) -> Any:
        # Each run gives back what it grew the arena by: a reading's runs of
        # every length would otherwise grow it for good.
        options = self.ort.RunOptions()
        options.add_run_config_entry("memory.enable_memory_arena_shrinkage", "cpu:0")
        return options

    def time_lean(self, opened: Any, style: Any) -> None:
        """Notes the read-ahead session's speed on TIMED_PHONEMES, made while
        the helper is quiet, unless a reading has shown it already. A request
        that comes meanwhile ends the timing's run, which is not counted.
        `opened` (a weak reference) holds the session only while it is
        timed: a reading goes on with no quiet moment, and the session it
        replaces meanwhile, held by a timing that waits, kept its 120 MB."""
        tokens = [self.vocab[c] for c in TIMED_PHONEMES if c in self.vocab]
        for _ in range(TIMING_TRIES):
            begun = self.quiet_since()
            if self.timed(opened(), tokens, style, begun):
                return

    def timed(self, session: Any, tokens: list[int], style: Any, begun: int) -> bool:
        """One timing of `session` once `begun` requests were served: whether
        it is done with (timed, replaced, or timed by a reading)."""
        if session is None or session is not self.lean or self.lean_rtf is not None:
            return True
        timing = self.timing = self.run_options()
        started = time.monotonic()
        try:
            if self.requests != begun:
                return False
            log("timing the read-ahead session")
            wave, _ = self.run_on(session, tokens, style, 1.0, run_options=timing)
        except Exception as e:                     # ended by a request, or a reading will time it
            if timing.terminate:
                log("read-ahead timing ended by a request")
                return False
            log("read-ahead not timed: %r" % e)
            return True
        finally:
            self.timing = None
        seconds, audio = time.monotonic() - started, len(wave) / RATE
        if self.requests == begun and self.quiet.is_set() and session is self.lean:
            log("read-ahead timed at real-time factor %.2f" % (seconds / audio))
            self.note_lean(seconds, audio, style)
            return True
        return False

    def quiet_since(self) -> int:
        """Waits until no request has come for QUIET_SECONDS; the count of
        those served by then."""
        while True:
            self.quiet.wait()
            begun = self.requests
            time.sleep(QUIET_SECONDS)
            if self.requests == begun and self.quiet.is_set():
                return begun

    def note_lean(self, seconds: float, audio: float, style: Any) -> None:
        """Notes a read-ahead run's speed; one too slow to keep ahead with a
        margin has the session opened again on a thread more."""
        if audio < 1.0 or self.lean is None:
            return
        rtf = seconds / audio
        self.lean_rtf = rtf if self.lean_rtf is None else self.lean_rtf + 0.5 * (rtf - self.lean_rtf)
        more = more_lean_threads(self.threads[self.lean], self.lean_rtf)
        if more is not None and not self.reopening:
            self.reopening = True
            log("read-ahead at real-time factor %.2f on %d thread%s: opening it on %d" % (
                self.lean_rtf, self.threads[self.lean], "" if self.threads[self.lean] == 1 else "s", more))
            threading.Thread(target=self.open_lean, args=(style, more), name="lean", daemon=True).start()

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
              waited: bool = False, number: Any = None) -> tuple[Any, list[SaidWord], int, bool]:
        """(float samples, words, threads used, made on the read-ahead
        session?) for `text` in voice `vid`; `lean`:
        on the read-ahead session when it is there; `waited`: a listener
        waits for it, from its first word on. `number`: the request's, which
        cancel() names; Cancelled when it is cancelled meanwhile."""
        self.requests += 1
        self.quiet.clear()
        timing = self.timing
        if timing is not None:                     # its core is this request's now
            timing.terminate = True
        with self.cancelling:
            self.current, self.cancelled = number, False
            self.current_run = self.run_options()
        try:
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


def on_sound(wave: Any, times: list[tuple[int, int, int]]) -> list[tuple[int, int, int]]:
    """Each word's (first sample, end, word) moved onto its sound: the model
    gives a phrase's last sound the frames of the pause after it, and a word's
    first frames can start after its onset. A word that ends in silence ends
    where its sound does; one after a pause whose onset comes before its
    frames starts there, and the first one where it is first heard."""
    import numpy as np
    n = len(wave) // WINDOW
    if n == 0 or not times:
        return times
    level = np.sqrt((wave[:n * WINDOW].reshape(n, WINDOW) ** 2).mean(axis=1))
    loudest = float(level.max())
    speech = level[level >= loudest / 1000.0] if loudest > 0 else level
    audible = level > float(np.sqrt((speech ** 2).mean())) * ONSET if loudest > 0 else level > 1.0
    out: list[tuple[int, int, int]] = []
    floor = 0
    for first, last, k in times:
        a, b = min(int(first) // WINDOW, n), min(int(last) // WINDOW, n)
        shortest = a + MIN_WORD_WINDOWS
        while b > shortest and not audible[b - 1]:
            b -= 1
        onset = a
        while onset > floor and audible[onset - 1]:
            onset -= 1
        if not out:
            # The run's first sound fades in over its first frames: the word
            # starts where it is heard, so that what is cut before it is quiet.
            while onset < shortest and onset < b and not audible[onset]:
                onset += 1
            first = onset * WINDOW
        # Sound running on from the word before is theirs to share: the model's own boundary stands.
        elif onset > floor:
            first = min(int(first), onset * WINDOW)
        last = max(first + WINDOW, min(int(last), b * WINDOW))
        out.append((first, last, k))
        floor = b
    return lasting(out, MIN_WORD_WINDOWS * WINDOW, len(wave))


def lasting(times: Sequence[tuple[int, int, int]], least: int, length: int) -> list[tuple[int, int, int]]:
    """Words of a frame or two ("à", "a") last `least` samples, taken from the
    gap after them or from a next word that can spare it: lit for less than
    a tick of the panel's clock they would not be seen at all."""
    out = list(times)
    for i, (first, last, k) in enumerate(out):
        if last - first >= least:
            continue
        want = min(first + least, length)
        if i + 1 < len(out) and want > out[i + 1][0]:
            start, end, word = out[i + 1]
            shift = max(0, min(want - start, end - start - least))
            out[i + 1] = (start + shift, end, word)
            want = min(want, start + shift)
        out[i] = (first, max(last, want), k)
    return out


def words_file(text: str, said: Iterable[SaidWord], duration: float) -> list[Word]:
    """Every written word with its time: the model's where it has one."""
    chunks = text_prep.word_chunks(text)
    spoken: list[SaidWord] = [{"token": w["token"], "text": chunks[w["token"]][2], "s": w["s"], "e": w["e"]}
                              for w in said]
    return text_prep.place_words(text, text, list(range(len(text))), spoken, duration)


class Server(helper_protocol.Replies):
    def __init__(self, out: BinaryIO) -> None:
        super().__init__(out)
        self.model: Model | None = None
        helper_protocol.cancels(self.cancel)

    def cancel(self, number: int) -> None:
        if self.model is not None:
            self.model.cancel(number)

    def loaded(self) -> Model:
        if self.model is None:
            try:
                self.model = Model()
            except KokoroError:
                raise
            except Exception as e:                # an import or a model that does not load
                raise KokoroError("the Kokoro model does not load: %s" % e) from e
        return self.model

    def serve(self, line: bytes) -> None:
        try:
            self.answer(line)
        except Exception as e:                    # keep serving whatever one request did
            log("a request failed: %r" % e)
            self.fail("internal error: %s" % type(e).__name__)
        give_back()                               # once the reply is out

    def answer(self, line: bytes) -> None:
        request, problem = helper_protocol.parse_request(line)
        if problem:
            return self.fail(problem)
        text = request.get("text")
        try:
            if "load" in request:
                vid = request["load"] if isinstance(request["load"], str) else ""
                model = self.loaded()
                style = model.style(vid)
                if text:
                    # Its phonemes only: a fresh session's first run is as quick as
                    # the next, and a reading asked meanwhile would wait for it.
                    tokenize(text, vid[0], model.phonemes, model.vocab)
                if model.lean is None and not model.lean_ready.is_set():
                    threading.Thread(target=model.open_lean, args=(style,), name="lean", daemon=True).start()
                    threading.Thread(target=model.keep_optimised, name="optimise", daemon=True).start()
                return self.reply({"ok": True})
            vid = request.get("voice")
            if not isinstance(vid, str) or text is None:
                return self.fail("voice and text must be strings")
            options, problem = helper_protocol.speaking_options(request)
            if problem:
                return self.fail(problem)
            heartbeat = helper_protocol.Heartbeat(self) if request.get("progress") is True else None
            try:
                made = self.spoken(vid, text, options, request)
            finally:
                if heartbeat is not None:
                    heartbeat.stop()
        except Cancelled:
            return self.reply({"ok": False, "message": "cancelled", "cancelled": True})
        except (KokoroError, phoneme_process.PhonemeError) as e:
            return self.fail(str(e))
        if made is None:
            return self.fail("the model gave no audio")
        self.reply(*made)

    def spoken(self, vid: str, text: str, options: tuple[float, float],
               request: dict[str, Any]) -> tuple[dict[str, Any], bytes] | None:
        """The reply's header and samples for `text`, None without audio."""
        stretch, level = options
        model = self.loaded()
        started = time.monotonic()
        meanwhile = machine_load.Others()
        samples, said, used, ahead = model.speak(vid, text, 1.0 / stretch, request.get("lean") is True,
                                          request.get("waited") is True, request.get("n"))
        seconds = time.monotonic() - started
        others = meanwhile.others()
        if not len(samples):
            return None
        pcm = levelled(samples, level)
        words = words_file(text, said, len(pcm) / 2.0 / RATE)
        reply = {"ok": True, "rate": RATE, "samples": len(pcm) // 2, "words": words, "threads": used,
                 "seconds": seconds, "lean": ahead}
        if others is not None:
            reply["others"] = round(others, 2)
        if model.lean_rtf is not None:
            reply["ahead_rtf"] = model.lean_rtf
        return reply, pcm


if __name__ == "__main__":
    if sys.argv[1:] == ["--phonemes"]:
        sys.exit(phoneme_process.serve(Phonemes(), (KokoroError,)))
    if sys.argv[1:2] == ["--keep-copies"] and len(sys.argv) == 3:
        sys.exit(keep_copies(sys.argv[2]))
    few_heaps()
    helper_protocol.run(Server)
