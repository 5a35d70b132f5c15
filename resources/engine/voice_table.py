"""The engine's voice ids and who speaks each of them.

Every id keeps the name, gender and language the application lists; what
speaks it is the best synthesiser installed for its language: for English the
voices a recogniser understands well enough (festival's HTS slt and kal
diphone voices, flite's slt, rms and kal16), spread over the ids so that
neighbouring names sound different; festival's diphone voices for Italian and
Hindi; espeak-ng for the rest. Each id always maps to the same speaker, and
every id has an espeak-ng voice to fall back on. More ids than voices means
some share one: the language list names the real voice of every id, and the
picker shows it.

Left out for English: flite's awb (about 15% of its words missed), flite's
8 kHz kal and festival's ked (over 25%).

The helper voices are also ids of their own (af_slt, am_rms, ...: OWN_NAMES).

Where scripts/setup installed it, the neural voice (piper's joe) is one more
English id, am_joe, with rms standing in when it fails.

Where scripts/setup installed the Kokoro model, every Kokoro id whose language
it can phonemise is spoken by the model's voice of that name, with the voice
above as its backup (the model missing, failing to load, or too slow for the
machine); Japanese and Chinese are listed as needing their phonemiser.

The table is built as the engine imports it, on its main thread; the socket
and HTTP connection threads read it.
"""

from typing import Any

import kokoro_voice
import neural_voice
import sample_texts

SAMPLE_TEXT = sample_texts.SAMPLE_TEXT  # read as voice_table.SAMPLE_TEXT

# Kokoro language letter -> (locale code, espeak-ng voice)
KOKORO_LANGUAGES = {
    "a": ("en-US", "en-us"),
    "b": ("en-GB", "en-gb"),
    "e": ("es-ES", "es"),
    "f": ("fr-FR", "fr-fr"),
    "h": ("hi-IN", "hi"),
    "i": ("it-IT", "it"),
    "j": ("ja-JP", "ja"),
    "p": ("pt-BR", "pt-br"),
    "z": ("zh-CN", "cmn-latn-pinyin"),
}

KOKORO_VOICES = [
    "af_alloy", "af_aoede", "af_bella", "af_heart", "af_jessica", "af_kore", "af_nicole",
    "af_nova", "af_river", "af_sarah", "af_sky",
    "am_adam", "am_echo", "am_eric", "am_fenrir", "am_liam", "am_michael", "am_onyx",
    "am_puck", "am_santa",
    "bf_alice", "bf_emma", "bf_isabella", "bf_lily",
    "bm_daniel", "bm_fable", "bm_george", "bm_lewis",
    "ef_dora", "em_alex", "em_santa",
    "ff_siwis",
    "hf_alpha", "hf_beta", "hm_omega", "hm_psi",
    "if_sara", "im_nicola",
    "jf_alpha", "jf_gongitsune", "jf_nezumi", "jf_tebukuro", "jm_kumo",
    "pf_dora", "pm_alex", "pm_santa",
    "zf_xiaobei", "zf_xiaoni", "zf_xiaoxiao", "zf_xiaoyi",
    "zm_yunjian", "zm_yunxi", "zm_yunxia", "zm_yunyang",
]

# Supertonic language part -> (locale code, espeak-ng voice)
SUPERTONIC_LANGUAGES = {
    "en": ("en-US", "en-us"),
    "ko": ("ko-KR", "ko"),
    "ja": ("ja-JP", "ja"),
    "zh": ("zh-CN", "cmn-latn-pinyin"),
    "es": ("es-ES", "es"),
    "pt": ("pt-BR", "pt-br"),
    "fr": ("fr-FR", "fr-fr"),
    "de": ("de-DE", "de"),
}

SUPERTONIC_STYLES = {
    "F1": "Aria", "F2": "Luna", "F3": "Mira", "F4": "Iris", "F5": "Wren",
    "M1": "Kai", "M2": "Milo", "M3": "Theo", "M4": "Rune", "M5": "Bram",
}

FEMALE_VARIANTS = ["f1", "f2", "f3", "f4", "f5"]
MALE_VARIANTS = ["m1", "m2", "m3", "m4", "m5", "m6", "m7"]


class Speaker:
    """One synthesiser voice: family "festival", "flite" or "espeak", and its name."""

    def __init__(self, family: str, name: str, language: str, label: str | None = None) -> None:
        self.family = family
        self.name = name
        self.language = language      # how its text is prepared: "en", "it", "hi" or "" (as given)
        self.label = label or ("espeak-ng " + name if family == "espeak" else family + " " + name)

    @property
    def key(self) -> str:
        return self.family + "/" + self.name

    def __repr__(self) -> str:
        return "Speaker(%s)" % self.key


SLT_HTS = Speaker("festival", "cmu_us_slt_arctic_hts", "en", "festival slt")
SLT = Speaker("flite", "cmu_us_slt", "en", "flite slt")
RMS = Speaker("flite", "cmu_us_rms", "en", "flite rms")
KAL16 = Speaker("flite", "cmu_us_kal16", "en", "flite kal16")
KAL = Speaker("festival", "kal_diphone", "en", "festival kal")
LP = Speaker("festival", "lp_diphone", "it", "festival lp")
PC = Speaker("festival", "pc_diphone", "it", "festival pc")
NSK = Speaker("festival", "hindi_NSK_diphone", "hi", "festival nsk")

# English ids spoken by a voice other than their gender's first (HTS slt for
# women, rms for men); the rest keep those two.
ENGLISH_SPEAKERS = {
    "af_aoede": SLT, "af_bella": SLT, "af_nicole": SLT, "af_nova": SLT, "af_sky": SLT,
    "bf_alice": SLT, "bf_lily": SLT, "st_en_F2": SLT, "st_en_F4": SLT,
    "am_echo": KAL16, "am_liam": KAL16, "am_onyx": KAL16, "bm_fable": KAL16, "st_en_M2": KAL16,
    "am_eric": KAL, "am_puck": KAL, "bm_lewis": KAL, "st_en_M4": KAL,
}
JOE = Speaker("neural", neural_voice.MODEL, "en", "piper joe")

# The neural voice's id and the name the picker shows for it.
NEURAL_ID = "am_joe"
NEURAL_NAME = "Joe (neural)"

# The backup voices under names of their own, in the ids' pattern (language
# letter, gender letter, name): chosen outright, they start at once and ask
# little of the machine. flite's slt is the same speaker as festival's: it
# stays only the backup of that one.
OWN_NAMES = [
    ("af_slt", "SLT", SLT_HTS), ("am_rms", "RMS", RMS), ("am_kal", "KAL", KAL), ("am_kal16", "KAL16", KAL16),
    ("if_lp", "LP", LP), ("im_pc", "PC", PC), ("hm_nsk", "NSK", NSK),
]

# What speaks instead when a voice fails, before espeak-ng.
BACKUPS = {SLT_HTS.key: SLT, RMS.key: KAL16, KAL.key: KAL16, SLT.key: SLT_HTS, KAL16.key: RMS,
           JOE.key: RMS}

# The Debian packages each helper voice needs, for the setup check's message,
# and a file each of them installs.
PACKAGE_FILES = {
    "festival": "/usr/share/festival/init.scm",
    "festvox-us-slt-hts": "/usr/share/festival/voices/us/cmu_us_slt_arctic_hts",
    "festvox-kallpc16k": "/usr/share/festival/voices/english/kal_diphone",
    "festvox-italp16k": "/usr/share/festival/voices/italian/lp_diphone",
    "festvox-itapc16k": "/usr/share/festival/voices/italian/pc_diphone",
    "festvox-hi-nsk": "/usr/share/festival/voices/hindi/hindi_NSK_diphone",
    "festival-hi": "/usr/share/festival/hindi_scm",
}
PACKAGES = {
    SLT_HTS.key: ["festival", "festvox-us-slt-hts"],
    KAL.key: ["festival", "festvox-kallpc16k"],
    LP.key: ["festival", "festvox-italp16k"],
    PC.key: ["festival", "festvox-itapc16k"],
    NSK.key: ["festival", "festvox-hi-nsk", "festival-hi"],
    SLT.key: ["flite"], RMS.key: ["flite"], KAL16.key: ["flite"],
}


def speaker_for(vid: str, language: str, female: bool) -> Speaker | None:
    if language == "en":
        if vid in ENGLISH_SPEAKERS:
            return ENGLISH_SPEAKERS[vid]
        return SLT_HTS if female else RMS
    if language == "it":
        return LP if female else PC
    if language == "hi":
        return NSK
    return None


class Voice:
    def __init__(self, vid: str, name: str, gender: str, provider: str, code: str, espeak: str,
                 speaker: Speaker | None) -> None:
        self.id = vid
        self.name = name
        self.gender = gender
        self.provider = provider
        self.code = code
        self.espeak = espeak
        self.speaker = speaker        # a helper Speaker, or None for espeak-ng alone
        self.model_missing: str | None = None   # why the Kokoro model does not speak this id, when it is absent

    @property
    def spoken_by(self) -> str:
        """The real voice's name, as the picker shows it."""
        return (self.speaker or Speaker("espeak", self.espeak, "")).label

    def spoken_by_now(self, problems: dict[str, str]) -> str:
        """The name the picker shows: the backup's while the model does not
        serve, and while `problems` (speaker key -> why it does not speak)
        stand, the backup that speaks instead, and why."""
        s = self.speaker
        espeak = Speaker("espeak", self.espeak, "")
        # Asked as the list is: a model removed under the running engine is named so at once.
        why = KOKORO.files_missing() or KOKORO.why_not_now() if s is not None and s.family == "kokoro" else None
        if s is not None and why:
            return "%s (%s)" % ((BACKUPS.get(s.key) or espeak).label, why)
        if self.model_missing:
            return "%s (%s)" % ((s or espeak).label, self.model_missing)
        if s is not None and s.key in problems:
            return "%s (%s)" % ((BACKUPS.get(s.key) or espeak).label, problems[s.key])
        return (s or espeak).label

    def named_as(self, spoke: Speaker, problem: str | None) -> str:
        """The name of `spoke` reading this voice, as the picker gives it:
        a backup's with why it reads (the first that did not speak's reason)."""
        if spoke is self.speaker or (self.speaker is None and spoke.family == "espeak"):
            return "%s (%s)" % (spoke.label, self.model_missing) if self.model_missing else spoke.label
        return "%s (%s)" % (spoke.label, problem) if problem else spoke.label

    def speakers(self) -> list[Speaker]:
        """Who to ask, in order; espeak-ng last."""
        chain: list[Speaker] = []
        s = self.speaker
        while s is not None and s not in chain:
            chain.append(s)
            s = BACKUPS.get(s.key)
        chain.append(Speaker("espeak", self.espeak, ""))
        return chain


def kokoro_speaker(vid: str, backup: Speaker | None) -> Speaker:
    """The model's voice `vid`, with `backup` speaking when it cannot."""
    s = Speaker("kokoro", vid, "en" if vid[0] in "ab" else vid[0], "Kokoro")
    if backup is not None:
        BACKUPS[s.key] = backup
    return s


def build_voices(neural_installed: bool | None = None,
                 kokoro: kokoro_voice.KokoroVoice | None = None) -> dict[str, Voice]:
    if neural_installed is None:
        neural_installed = neural_voice.NeuralVoice().available() is None
    if kokoro is None:
        kokoro = kokoro_voice.KokoroVoice()
    missing = kokoro.available()
    kokoro_installed = missing is None
    voices: dict[str, Voice] = {}
    seen: dict[tuple[str, str], int] = {}

    def kokoro_id(vid: str, name: str, speaker: Speaker | None) -> Voice:
        """A voice under an id of the Kokoro pattern: its language and gender
        from its letters, and the next espeak-ng variant of that pair."""
        letter, sex = vid[0], vid[1]
        code, espeak = KOKORO_LANGUAGES[letter]
        variants = FEMALE_VARIANTS if sex == "f" else MALE_VARIANTS
        n = seen.get((letter, sex), 0)
        seen[(letter, sex)] = n + 1
        voices[vid] = Voice(vid, name, "Female" if sex == "f" else "Male", "kokoro", code,
                            espeak + "+" + variants[n % len(variants)], speaker)
        return voices[vid]

    for vid in KOKORO_VOICES:
        letter = vid[0]
        speaker = speaker_for(vid, KOKORO_LANGUAGES[letter][0][:2], vid[1] == "f")
        if kokoro_installed and letter in kokoro_voice.PHONEMISED and kokoro.has_voice(vid):
            speaker = kokoro_speaker(vid, speaker)
        voice = kokoro_id(vid, vid.split("_", 1)[1].capitalize(), speaker)
        if missing and letter in kokoro_voice.PHONEMISED:
            voice.model_missing = missing
    for vid, name, speaker in OWN_NAMES:
        kokoro_id(vid, name, speaker)
    if neural_installed:
        voices[NEURAL_ID] = Voice(NEURAL_ID, NEURAL_NAME, "Male", "kokoro", "en-US",
                                  "en-us+" + MALE_VARIANTS[-1], JOE)
    for lang, (code, espeak) in SUPERTONIC_LANGUAGES.items():
        for style, name in SUPERTONIC_STYLES.items():
            vid = "st_%s_%s" % (lang, style)
            female = style[0] == "F"
            variant = ("f" if female else "m") + style[1]
            voices[vid] = Voice(vid, name, "Female" if female else "Male", "supertonic",
                                code, espeak + "+" + variant,
                                speaker_for(vid, lang, female))
    return voices


KOKORO = kokoro_voice.KokoroVoice()
VOICES = build_voices(kokoro=KOKORO)


def helper_speakers() -> list[Speaker]:
    """Every helper voice some id uses, the most used first (the order they are loaded in)."""
    counts: dict[str, list[Any]] = {}
    for v in VOICES.values():
        for s in v.speakers()[:-1]:
            if s.family not in ("festival", "flite"):
                continue
            counts.setdefault(s.key, [0, s])[0] += 1
    return [s for _, s in sorted(counts.values(), key=lambda c: -c[0])]


def language_list(problems: dict[str, str] | None = None) -> list[dict[str, Any]]:
    """The languages and their voices, as the picker lists them; `problems`:
    the speakers that fail for now (key -> why). The neural voice's id is
    listed only while its model is installed: removed under the running
    engine, it is not offered as that voice."""
    problems = problems or {}
    entries = []
    gone = {NEURAL_ID} if NEURAL_ID in VOICES and neural_voice.NeuralVoice().available() else set()
    for letter, (code, _) in KOKORO_LANGUAGES.items():
        voices = [v for v in VOICES.values() if v.provider == "kokoro" and v.id[0] == letter and v.id not in gone]
        entry: dict[str, Any] = {
            "code": code,
            "provider": "kokoro",
            "romanize": False,
            "voices": [{"id": v.id, "name": v.name, "gender": v.gender, "fetched": True,
                        "spoken_by": v.spoken_by_now(problems)} for v in voices],
        }
        if letter in kokoro_voice.EXTRAS:
            entry["needs_extra"] = kokoro_voice.EXTRAS[letter]
            # Nothing is downloaded at run time: a pack this installation
            # lacks can never be had, and the app must not offer it.
            entry["extra_installable"] = letter not in kokoro_voice.WHY_NOT
        entries.append(entry)
    for lang, (code, _) in SUPERTONIC_LANGUAGES.items():
        voices = [v for v in VOICES.values() if v.provider == "supertonic" and v.id.split("_")[1] == lang]
        entries.append({
            "code": code,
            "provider": "supertonic",
            "voices": [{"id": v.id, "name": v.name, "gender": v.gender, "spoken_by": v.spoken_by_now(problems)}
                       for v in voices],
        })
    return entries


SERVED_CODES = sorted({code for code, _ in KOKORO_LANGUAGES.values()} |
                      {code for code, _ in SUPERTONIC_LANGUAGES.values()})


def missing_phonemiser(code: str) -> str | None:
    """Why the Kokoro voices of the language `code` cannot be installed here, or None."""
    for letter, (kokoro_code, _) in KOKORO_LANGUAGES.items():
        if kokoro_code == code and letter in kokoro_voice.EXTRAS:
            return kokoro_voice.WHY_NOT[letter]
    return None
