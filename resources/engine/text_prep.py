"""Text as each helper voice reads it, and its words placed back on the text.

`prepare` rewrites a text for one language's synthesiser and keeps, for every
character it produces, the index of the character it came from, so that the
words a synthesiser reports can be found again in the text the caller sent.

Runs in the engine, on the socket connection threads that render, and in the
model helpers (neural_helper.py, kokoro_helper.py) on their request loops.
"""

import bisect
import re
import unicodedata
from collections.abc import Iterable, Sequence
from typing import Any, cast


from word_types import SaidWord, Word

# (start, end, word) of a written word in its text: see word_chunks.
Chunk = tuple[int, int, str]
# A word's sound, (start, end) in seconds, once it has one.
Span = tuple[float, float]

# Typographic marks the festival and flite voices do not know, as plain ASCII.
PLAIN_MARKS = {
    "\u2018": "'", "\u2019": "'", "\u201a": "'", "\u201b": "'", "\u2032": "'",
    "\u201c": '"', "\u201d": '"', "\u201e": '"', "\u2033": '"', "\u00ab": '"', "\u00bb": '"',
    "\u2010": "-", "\u2011": "-", "\u2012": "-", "\u2013": "-", "\u2014": "-", "\u2015": "-",
    "\u2026": "...", "\u00a0": " ", "\u202f": " ", "\u2009": " ", "\u200b": "",
}

NUKTA = "\u093c"
DANDAS = {"\u0964": ".", "\u0965": "."}


def _strip_marks(c: str) -> str:
    return "".join(d for d in unicodedata.normalize("NFKD", c) if not unicodedata.combining(d))


def _english(c: str) -> str:
    if c in PLAIN_MARKS:
        return PLAIN_MARKS[c]
    if c < "\x80":
        return c if c.isprintable() or c in "\n\t" else " "
    plain = _strip_marks(c)
    return plain if plain and all(" " <= p < "\x7f" for p in plain) else " "


def _italian(c: str) -> str:
    if c in PLAIN_MARKS:
        return PLAIN_MARKS[c]
    if c < "\x80":
        return c if c.isprintable() or c in "\n\t" else " "
    composed = unicodedata.normalize("NFC", c)
    if all(p <= "\xff" for p in composed):
        return composed
    plain = _strip_marks(c)
    return plain if plain and all(p <= "\xff" for p in plain) else " "


def _hindi(c: str) -> str:
    """Nukta letters as their base letters and the danda as a full stop: the
    Hindi voice's letter rules know neither."""
    if c in DANDAS:
        return DANDAS[c]
    if c in PLAIN_MARKS:
        return PLAIN_MARKS[c]
    if c < "\x80" and not (c.isprintable() or c in "\n\t"):
        return " "
    return unicodedata.normalize("NFC", unicodedata.normalize("NFD", c).replace(NUKTA, ""))


RULES = {"en": _english, "it": _italian, "hi": _hindi}


def prepare(text: str, language: str) -> tuple[str, list[int]]:
    """(prepared text, origin): origin[i] is the index in `text` of prepared[i]."""
    rule = RULES.get(language)
    if rule is None:
        return text, list(range(len(text)))
    out: list[str] = []
    origin: list[int] = []
    for i, c in enumerate(text):
        piece = rule(c)
        out.append(piece)
        origin.extend([i] * len(piece))
    return "".join(out), origin


def is_devanagari_text(text: str) -> bool:
    """True when the letters are Devanagari (and none are Latin)."""
    deva = latin = 0
    for c in text:
        if "\u0900" <= c <= "\u097f":
            deva += 1
        elif c.isalpha() and c < "\u0250":
            latin += 1
    return deva > 0 and latin == 0


# Scripts written without spaces between words.
UNSPACED = ((0x0E00, 0x0EFF), (0x1000, 0x109F), (0x1780, 0x17FF), (0x2E80, 0x2FDF), (0x3000, 0x30FF),
            (0x31F0, 0x31FF), (0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF), (0xFF00, 0xFFEF))


def has_unspaced_script(text: str) -> bool:
    return any(lo <= ord(c) <= hi for c in text for lo, hi in UNSPACED)


def _is_word_char(c: str) -> bool:
    return unicodedata.category(c)[0] in "LMN"


WORD_EDGE = re.compile(r"\S+")


def word_chunks(text: str) -> list[Chunk]:
    """[(start, end, word)] for every run of non-space characters holding a
    letter or a digit; the word drops the punctuation around it."""
    chunks: list[Chunk] = []
    for m in WORD_EDGE.finditer(text):
        chunk = m.group(0)
        a, b = 0, len(chunk)
        while a < b and not _is_word_char(chunk[a]):
            a += 1
        while b > a and not _is_word_char(chunk[b - 1]):
            b -= 1
        if a < b:
            chunks.append((m.start(), m.end(), chunk[a:b]))
    return chunks


MIN_WORD = 0.02     # seconds, the least time a word placed between others gets


def place_words(text: str, prepared: str, origin: Sequence[int], spoken: Iterable[SaidWord],
                duration: float) -> list[Word]:
    """The words file for `text` from a synthesiser's spoken words.

    `spoken` holds, in spoken order, {"token", "text", "s", "e"}: the ordinal
    and text of the written token (as found in `prepared`) and the sound's
    span. Every word of the text gets an entry, in order, with increasing
    times; words the synthesiser did not report share the time around them."""
    chunks = word_chunks(text)
    if not chunks:
        return []
    starts = [c[0] for c in chunks]
    spans: list[Span | None] = [None] * len(chunks)
    cursor: int = 0
    last_token: int | None = None
    k: int | None = None
    for w in spoken:
        if w.get("token") != last_token:
            last_token = w.get("token")
            k = None
            name = w.get("text") or ""
            at = prepared.find(name, cursor) if name else -1
            if at >= 0:
                cursor = at + len(name)
                j = bisect.bisect_right(starts, origin[at]) - 1
                if j >= 0 and origin[at] < chunks[j][1]:
                    k = j
        if k is None:
            continue
        s = min(max(float(w["s"]), 0.0), duration)
        e = min(max(float(w["e"]), s), duration)
        had = spans[k]
        spans[k] = (s, e) if had is None else (min(had[0], s), max(had[1], e))
    _fill_gaps(spans, chunks, duration)
    return _ordered(chunks, cast("list[Span]", spans), duration)      # every word has its span now


def _fill_gaps(spans: list[Span | None], chunks: list[Chunk], duration: float) -> None:
    n = len(spans)

    def known(x: int) -> Span:
        span = spans[x]
        assert span is not None             # the words either side of a gap have theirs
        return span

    i = 0
    while i < n:
        if spans[i] is not None:
            i += 1
            continue
        j = i
        while j < n and spans[j] is None:
            j += 1
        first, last = i, j                  # the words [first, last) share [lo, hi]
        lo = known(i - 1)[1] if i > 0 else 0.0
        hi = known(j)[0] if j < n else duration
        if hi - lo < MIN_WORD * (j - i):
            if i > 0:                       # too little room: share the word before
                first, lo = i - 1, known(i - 1)[0]
            elif j < n:                     # or the word after
                last, hi = j + 1, known(j)[1]
            else:
                lo, hi = 0.0, duration
        weights = [len(chunks[x][2]) for x in range(first, last)]
        total = float(sum(weights))
        at = lo
        for x, wgt in zip(range(first, last), weights):
            nxt = at + (hi - lo) * wgt / total
            spans[x] = (at, nxt)
            at = nxt
        i = last


def _ordered(chunks: list[Chunk], spans: list[Span], duration: float) -> list[Word]:
    """Whole milliseconds, each word after the one before and never empty."""
    words: list[Word] = []
    prev_s, prev_e = -1, 0
    end_ms = max(int(duration * 1000), 1)
    for (_, _, t), (s, e) in zip(chunks, spans):
        s_ms = max(int(round(s * 1000)), prev_e, prev_s + 1)
        e_ms = max(int(round(e * 1000)), s_ms + 1)
        if s_ms >= end_ms:                  # squeezed out at the very end
            s_ms, e_ms = s_ms, s_ms + 1
        words.append({"t": t, "s": s_ms / 1000.0, "e": min(e_ms, max(end_ms, s_ms + 1)) / 1000.0})
        prev_s, prev_e = s_ms, min(e_ms, max(end_ms, s_ms + 1))
    return words


# ---------------------------------------------------------------------------
# The vocabulary's spoken forms

def _is_ascii_alnum(c: str) -> bool:
    return c < "\x80" and c.isalnum()


def _term_pattern(term: str) -> "re.Pattern[str]":
    """A term that starts or ends with an ASCII letter or digit matches only as
    a whole word (not inside an address); other edges have no boundary test."""
    lead = r"(?<![A-Za-z0-9@/.])" if _is_ascii_alnum(term[0]) else ""
    tail = r"(?![A-Za-z0-9])(?!\.[A-Za-z])" if _is_ascii_alnum(term[-1]) else ""
    return re.compile(lead + re.escape(term) + tail, re.IGNORECASE)


def respellings_for(entries: Iterable[dict[str, Any]] | None, code: str | None) -> list[tuple[str, str]]:
    """[(term, say)] of the pronunciation entries that apply to a voice of the
    language `code` ("en-US"), longest term first. An entry with an empty
    language applies to every voice; a later entry for the same term (in any
    case) replaces an earlier one."""
    base = (code or "")[:2].lower()
    chosen: list[tuple[str, str]] = []
    for e in entries or []:
        term, say, lang = e.get("term") or "", e.get("say") or "", (e.get("lang") or "").lower()
        if not term.strip() or not say.strip():
            continue
        if lang and lang != base and lang != (code or "").lower():
            continue
        chosen = [p for p in chosen if p[0].lower() != term.lower()]
        chosen.insert(0, (term, say))
    return sorted(chosen, key=lambda p: -len(p[0]))


def respell(text: str, respellings: Iterable[tuple[str, str]]) -> tuple[str, list[int]]:
    """(spoken text, origin): the text with each term's matches replaced by its
    spoken form (longer terms first, no overlaps), and for every character of
    the spoken text the index in `text` it stands for."""
    accepted: list[tuple[int, int, str]] = []
    for term, say in respellings:
        for m in _term_pattern(term).finditer(text):
            if any(m.start() < b and a < m.end() for a, b, _ in accepted):
                continue
            accepted.append((m.start(), m.end(), say))
    if not accepted:
        return text, list(range(len(text)))
    accepted.sort()
    out: list[str] = []
    origin: list[int] = []
    cursor = 0
    for a, b, say in accepted:
        out.append(text[cursor:a])
        origin.extend(range(cursor, a))
        out.append(say)
        origin.extend([a] * len(say))
        cursor = b
    out.append(text[cursor:])
    origin.extend(range(cursor, len(text)))
    return "".join(out), origin
