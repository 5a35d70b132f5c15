"""The Kokoro model's tokens: a text's phonemes from libespeak-ng, a clause
at a time, in the model's spelling; each written word's phonemes found among
the clause's by their letters (the clause read whole joins and links words);
and the runs of tokens a text is made in.

Runs in the Kokoro helper (kokoro_helper.py): Phonemes in its phonemes'
process (phoneme_process.py), one thread; tokenize and batches on the
helper's request thread.
"""

import ctypes
import ctypes.util
import difflib
import re
import threading

import phoneme_process
import text_prep
from espeak_input import defused

MAX_TOKENS = 510                   # the model's context, less its two pads
# Longer runs come out quieter and flatter from the int8 model: a text is
# made a sentence or two at a time.
RUN_TOKENS = 200
SPACE = " "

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
