/*
 * Reads a text through the reader and judges the outcome: what played and in which order, which
 * words lit and when, and whether the kept audio says the text. run() settles the languages, then
 * the reader's callbacks fill one shared Seen record while the run loop spins. The step functions
 * work from that record, the text and its language runs, and each returns a count of failures that
 * run() adds up. The copied recordings live in a temporary folder that has to stay until those
 * steps have opened them.
 */
#include "devtools/ReadTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <utility>

#include "core/PrefsStore.h"
#include "devtools/ModeOutput.h"
#include "dictation/DictationController.h"
#include "platform/files/Folders.h"
#include "platform/queues/GlobalQueue.h"
#include "platform/queues/RunLoop.h"
#include "reading/Reader.h"
#include "recognition/HeardCheck.h"
#include "recognition/MixedSpeech.h"
#include "selfcheck/Describe.h"
#include "synthesis/LanguageRouter.h"
#include "synthesis/RunSynthesizer.h"
#include "synthesis/Supervisor.h"
#include "synthesis/VoiceDiscovery.h"

using Describe::quoted;
using ModeOutput::line;

namespace ReadTest {
namespace {

using Clock = std::chrono::steady_clock;

// Seconds allowed for the whole reading, from start() to its finish or error.
constexpr double kReadLimit = 180;
constexpr double kRunLimit = 120;      // one run rendered alone
constexpr double kShortWord = 0.05;    // words shorter than this are not expected to light
// A 60 Hz display ticks about every 17 ms, so 25 ms leaves room for jitter, while a clock at 30
// Hz, about 33 ms, fails.
constexpr double kDisplayGap = 0.025;  // the highlight must tick at the display rate
constexpr double kCoverage = 0.8;      // of each run's letters inside a timed word
// A reading whose highest sample stays below this level counts as silent.
constexpr double kSilence = 0.05;

// The path is that of the copy, and the word times count from the start of this one recording, not
// of the whole reading.
struct Recording {
    QString path;
    std::vector<Word> words;
};

// What the reader's callbacks saw.
struct Seen {
    // Indices into the reader's pieces(), added when a piece begins to play rather than when it
    // ends.
    std::vector<int> played;
    std::vector<Recording> recordings;
    int keptFailures = 0;
    // Ranges in the full text, in the order they lit; a range repeated by successive callbacks is
    // stored once.
    std::vector<TextRange> lit;
    // Seconds between successive word callbacks, including those that carry no range.
    std::vector<double> gaps;
    std::optional<Clock::time_point> lastWord;
    bool finished = false;
    std::optional<QString> error;
    // The sentence playing; its audio is kept once it has played, when the
    // pieces a first sentence opens with have become its whole audio.
    std::optional<int> playing;
};

// Ranges are half-open, so two that only touch, such as 0 to 5 and 5 to 8, do not overlap.
bool overlaps(const TextRange& a, const TextRange& b) { return a.location < b.end() && b.location < a.end(); }

QString textOf(const QString& text, const TextRange& r) { return text.mid(r.location, r.length); }

QString numbers(const std::vector<int>& values) {
    QStringList out;
    for (int v : values) out << QString::number(v);
    return Describe::list(out);
}

// The values go through printf-style varargs unchecked, so callers cast sizes to int and pass text
// as UTF-8 bytes with utf8(...).constData(); the temporary array lives until the full expression
// ends.
QString fmt(const char* format, auto... values) { return QString::asprintf(format, values...); }
QByteArray utf8(const QString& text) { return text.toUtf8(); }

// The code has to match exactly and the first match wins. A missing code gives nothing, which is
// how an undeclared run shows up in the callers.
std::optional<LanguagePref> firstWithCode(const std::vector<LanguagePref>& languages,
                                          const std::optional<QString>& code) {
    if (!code) return std::nullopt;
    for (const LanguagePref& l : languages)
        if (l.code == *code) return l;
    return std::nullopt;
}

// A surrogate is half of a character and tells no script by itself, so characters stored as pairs
// do not count as CJK here.
bool isCJK(QChar c) {
    if (c.isSurrogate()) return false;
    const auto s = LanguageRouter::charScript(c.unicode());
    return s == LanguageRouter::CharScript::han || s == LanguageRouter::CharScript::kana ||
           s == LanguageRouter::CharScript::hangul;
}

bool isLetterUnit(QChar c) { return !c.isSurrogate() && c.isLetter(); }

// Step 11: each sentence lit its words in order, and at least half of the
// words of each of its language runs.
int sentenceHighlights(const std::vector<SentencePtr>& sentences, const Seen& seen,
                       const std::vector<LanguageRun>& runs, const QString& text) {
    int failures = 0;
    for (size_t i = 0; i < sentences.size(); ++i) {
        const Sentence& s = *sentences[i];
        const TextRange range = s.range();
        std::vector<TextRange> lit;
        // A lit range belongs to a sentence when it overlaps it at all, so one that crosses a
        // boundary counts for both neighbours.
        for (const TextRange& r : seen.lit)
            if (overlaps(r, range)) lit.push_back(r);
        for (size_t k = 1; k < lit.size(); ++k)
            if (lit[k].location < lit[k - 1].location) {
                ++failures;
                line(fmt("FAIL: sentence %d lit its words out of order", int(i)));
                // One report per sentence is enough. Two ranges with the same start are still in
                // order, as only a step backwards fails.
                break;
            }
        // Words are matched to highlights by where they start; their ends need not agree.
        std::set<int> litStarts;
        for (const TextRange& r : lit) litStarts.insert(r.location);
        for (const LanguageRun& run : runs) {
            // Runs without a language code or without letters have no words that must light.
            if (!run.code || !overlaps(run.range, range) || !LanguageRouter::hasLetters(textOf(text, run.range)))
                continue;
            int expected = 0, litCount = 0;
            for (const Word& w : s.words)
                if (w.end - w.start >= kShortWord && overlaps(w.range, run.range)) {
                    ++expected;
                    if (litStarts.count(w.range.location)) ++litCount;
                }
            // Doubling keeps the half exact in integers: 3 of 6 passes, but 3 of 7 fails, since 6
            // is less than 7, where 7 / 2 would have rounded down to 3 and let it pass.
            if (expected == 0 || litCount * 2 >= expected) continue;
            ++failures;
            line(fmt("FAIL: sentence %d lit %d of %d words of ", int(i), litCount, expected) +
                 quoted(textOf(text, run.range)));
            // The listing also shows words too short to be expected, so it can hold more lines
            // than the count reported above it.
            for (const Word& w : s.words) {
                if (!overlaps(w.range, run.range)) continue;
                const bool on = litStarts.count(w.range.location) > 0;
                line(fmt("      %6.3f\u2013%6.3f  %s %s", w.start, w.end, on ? "lit " : "dark",
                         utf8(textOf(text, w.range)).constData()));
            }
        }
    }
    return failures;
}

// Step 13: the median time between word callbacks.
int highlightClock(const Seen& seen) {
    // Fewer than two callbacks leave no gap to measure, and that is not a failure of this step.
    if (seen.gaps.empty()) return 0;
    std::vector<double> gaps = seen.gaps;
    std::sort(gaps.begin(), gaps.end());
    // The median ignores a few long pauses that would spoil an average: gaps of 16, 17, 17 and 400
    // ms give 17. For an even count this takes the upper of the two middle values.
    const double median = gaps[gaps.size() / 2];
    // One more tick than gaps, because the first callback has none before it.
    line(fmt("highlight clock: %d ticks, median gap %.0f ms", int(gaps.size()) + 1, median * 1000));
    if (median <= kDisplayGap) return 0;
    line(fmt("FAIL: the highlight clock ran every %.0f ms, not every 17 ms", median * 1000));
    return 1;
}

// Step 14: every letter or digit of the text was inside a lit range.
int everyWordLit(const QString& text, const Seen& seen) {
    // Looks at a position in the full text, whichever sentence was playing when the range lit.
    auto isLit = [&](int p) {
        return std::any_of(seen.lit.begin(), seen.lit.end(), [p](const TextRange& r) { return r.contains(p); });
    };
    QStringList pieces;
    static const QRegularExpression token(QStringLiteral("\\S+"));
    for (auto it = token.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const int from = int(m.capturedStart()), to = int(m.capturedEnd());
        std::vector<int> dark;
        bool cjk = false;
        for (int p = from; p < to; ++p) {
            const QChar c = text.at(p);
            cjk = cjk || isCJK(c);
            // Punctuation and symbols may stay dark; only letters and digits are required, and
            // surrogates are passed over because a half cannot be classified.
            if (!c.isSurrogate() && c.isLetterOrNumber() && !isLit(p)) dark.push_back(p);
        }
        if (dark.empty()) continue;
        // A token without CJK is reported whole, even if a single letter stayed dark, because a
        // word is easier to find than a fragment.
        if (!cjk) {
            pieces << m.captured();
            continue;
        }
        // CJK text may have no spaces, which can make a token a whole sentence, so only its dark
        // stretches are listed: positions 4, 5 and 9 give one piece for 4 to 5 and another for 9.
        for (size_t k = 0; k < dark.size();) {
            size_t e = k + 1;
            while (e < dark.size() && dark[e] == dark[e - 1] + 1) ++e;
            pieces << text.mid(dark[k], dark[e - 1] - dark[k] + 1);
            k = e;
        }
    }
    if (pieces.isEmpty()) {
        line(QStringLiteral("every word lit"));
        return 0;
    }
    line("FAIL: never lit: " + pieces.join(' '));
    return 1;
}

// Step 15: each run rendered alone yields audio.
int audioPerRun(const QString& text, const std::vector<LanguageRun>& runs, const std::vector<LanguagePref>& languages) {
    int failures = 0;
    for (const LanguageRun& run : runs) {
        const QString runText = textOf(text, run.range);
        const std::optional<LanguagePref> pref = firstWithCode(languages, run.code);
        // Either the run has no code or its code is not among the languages. There is no voice to
        // render it with, so it fails without a try.
        if (!pref) {
            ++failures;
            line("FAIL: undeclared run " + quoted(runText));
            continue;
        }
        struct Outcome {
            std::atomic<bool> done{false};
            std::optional<AudioRun> audio;
        };
        // The task can outlast the wait below, so it shares ownership of the outcome and holds its
        // own copies of the text and the preference.
        auto outcome = std::make_shared<Outcome>();
        GlobalQueue::async([outcome, runText, pref = *pref] {
            outcome->audio = RunSynthesizer::synthesize(runText, 0, pref, true, std::nullopt, false);
            // Set after the audio is stored, so whoever sees done as true also sees the finished
            // audio.
            outcome->done.store(true);
        });
        RunLoop::spinUntil([&] { return outcome->done.load(); }, kRunLimit, 0.02);
        if (!outcome->audio || outcome->audio->buffer.frameLength() == 0) {
            ++failures;
            line("FAIL: no audio for run " + quoted(runText));
        }
    }
    return failures;
}

// Step 16: each sentence's recording, transcribed, says the sentence.
int heardBack(const QString& text, const std::vector<SentencePtr>& sentences, const Seen& seen,
              const std::vector<LanguagePref>& languages, const std::optional<QString>& readAs, const Prefs& prefs) {
    int failures = 0;
    // The text is routed again without readAs, so the languages found for a sentence can be
    // compared with readAs below.
    const std::vector<LanguageRun> routed = LanguageRouter::route(text, languages, std::nullopt);
    const QStringList dictation = prefs.dictationLanguages();
    WhisperEngine& whisper = Supervisor::shared().whisper();
    for (size_t i = 0; i < sentences.size(); ++i) {
        const Sentence& s = *sentences[i];
        // Copies are named with the piece's index and a hyphen. The hyphen keeps index 1 from
        // matching "12-13.wav".
        const QString head = QString::number(i) + "-";
        const auto recording = std::find_if(seen.recordings.begin(), seen.recordings.end(), [&](const Recording& r) {
            return QFileInfo(r.path).fileName().startsWith(head);
        });
        if (recording == seen.recordings.end()) continue;
        // The languages of this sentence by the first two letters of their codes, in text order
        // and without repeats, so en-US and en-GB count as one.
        QStringList present;
        for (const LanguageRun& r : routed)
            if (r.code && overlaps(r.range, s.range()) && !present.contains(r.code->left(2)))
                present << r.code->left(2);
        // One language has to be chosen for the transcription: Korean if the sentence has any,
        // otherwise the first one found, or English when none was. A sentence with an English run
        // and then a Korean one is transcribed as Korean.
        const QString language =
            present.contains(QStringLiteral("ko")) ? QStringLiteral("ko") : present.value(0, QStringLiteral("en"));
        // Only a sentence in a single language gives the comparison a language to judge by; a
        // mixed one, or one with none, passes nothing.
        const std::optional<QString> judging = present.size() == 1 ? std::optional<QString>(language) : std::nullopt;
        // True when the text was read in a language that routing does not find in this sentence. A
        // difference in what is heard is then only noted.
        const bool readAsMismatch = readAs && !present.contains(readAs->left(2));

        const std::optional<std::vector<float>> samples = WhisperEngine::pcm16k(recording->path);
        if (!samples) {
            ++failures;
            line(fmt("FAIL: sentence %d's audio could not be read for its content check", int(i)));
            continue;
        }
        QString heard;
        bool undecodable = false;
        // A failure for want of the language is remembered and handled below. Any other exception
        // leaves the heard text empty, and the comparison then judges that empty text.
        try {
            heard = whisper.transcribe(*samples, language, MixedSpeech::vocabulary({}, dictation, language),
                                       MixedSpeech::style(dictation, language));
        } catch (const WhisperEngine::Failure& failure) {
            undecodable = failure.kind() == WhisperEngine::Failure::Kind::languageUnavailable;
        } catch (const std::exception&) {
            heard.clear();
        }
        line(fmt("  heard %d: ", int(i)) + heard);
        // A sentence with nothing the comparison can match (an alphabet it
        // does not cover) would pass any hearing: it is noted, not passed.
        if (!HeardCheck::canCheck(s.text, judging)) {
            line(fmt("NOTE: sentence %d ", int(i)) + quoted(s.text) +
                 " cannot be checked: the comparison covers none of its letters");
            continue;
        }
        // A language the speech model cannot decode says nothing about the
        // audio: noted, neither passed nor failed.
        if (undecodable) {
            line(fmt("NOTE: sentence %d ", int(i)) + quoted(s.text) +
                 " cannot be heard back: the speech model does not decode " + language);
            continue;
        }
        const std::optional<QString> reason = HeardCheck::compare(s.text, heard, judging);
        if (!reason) continue;
        // Words spoken as another language can hardly be expected to come back as written, so this
        // does not count as a failure.
        if (readAsMismatch) {
            line("NOTE: read as " + *readAs + fmt(", sentence %d heard as ", int(i)) + quoted(heard) + ": " + *reason);
            continue;
        }
        ++failures;
        line(fmt("FAIL: sentence %d ", int(i)) + quoted(s.text) + ": " + *reason);
    }
    return failures;
}

// Step 17: the timed words cover most letters of each run.
int coverage(const QString& text, const std::vector<LanguageRun>& runs, const Seen& seen) {
    // Collected over the recordings as a whole, so a run that spans several sentences can be
    // covered by words from more than one.
    std::vector<TextRange> timed;
    for (const Recording& r : seen.recordings)
        for (const Word& w : r.words)
            if (w.end - w.start >= kShortWord) timed.push_back(w.range);
    int failures = 0;
    for (const LanguageRun& run : runs) {
        const QString runText = textOf(text, run.range);
        if (!run.code || !LanguageRouter::hasLetters(runText)) continue;
        int letters = 0, covered = 0;
        for (int p = run.range.location; p < run.range.end(); ++p) {
            // Spaces, digits and punctuation count neither as letters nor as covered. The letters
            // are counted in UTF-16 units.
            if (!isLetterUnit(text.at(p))) continue;
            ++letters;
            if (std::any_of(timed.begin(), timed.end(), [p](const TextRange& r) { return r.contains(p); })) ++covered;
        }
        // 8 of 10 letters just pass at 0.8, while 7 of 10 fail and are reported as 70%.
        if (letters == 0 || double(covered) / letters >= kCoverage) continue;
        ++failures;
        line(fmt("FAIL: the highlights cover %.0f%% of %s", 100.0 * covered / letters,
                 utf8(quoted(runText)).constData()));
    }
    return failures;
}

// Steps 18 to 20: the recordings as one reading.
int recordings(const QString& text, const Seen& seen, QString& lastReadable) {
    int failures = 0;
    double total = 0;
    float peak = 0;
    std::vector<Word> all;
    for (const Recording& r : seen.recordings) {
        const std::optional<PCMBuffer> audio = RunSynthesizer::readWAV(r.path);
        if (!audio) {
            ++failures;
            line("FAIL: unreadable " + r.path);
            // An unreadable recording adds neither words nor duration, so the times of those after
            // it still fit the audio that was read.
            continue;
        }
        lastReadable = r.path;
        line(fmt("  sentence: %.2fs @ %.0f Hz  %d words  %s", audio->duration(), audio->sampleRate(),
                 int(r.words.size()), utf8(r.path).constData()));
        if (audio->channelCount() > 0)
            for (float v : audio->channelSamples(0)) peak = std::max(peak, std::abs(v));
        // The word is copied because its times move from this recording to the whole reading:
        // after 2.0 s of earlier audio, a start at 0.3 s becomes 2.3 s. The times kept in seen
        // stay as they were.
        for (Word w : r.words) {
            w.start += total;
            w.end += total;
            all.push_back(w);
        }
        // Added only after this recording's words are shifted; earlier, they would be moved by
        // their own audio's length as well.
        total += audio->duration();
    }
    line(fmt("\ntotal: %.2fs  peak %.2f  %d words", total, double(peak), int(all.size())));
    for (size_t k = 0; k < all.size() && k < 12; ++k)
        line(fmt("  %5.2f\u2013%5.2f  %s", all[k].start, all[k].end, utf8(textOf(text, all[k].range)).constData()));
    if (all.size() >= 13) line("  \u2026 " + QString::number(all.size() - 12) + " more");

    const auto check = [&](bool bad, const char* what) {
        if (!bad) return;
        ++failures;
        line(QString::fromUtf8(what));
    };
    check(peak < kSilence, "FAIL: silence, not speech");
    check(all.empty(), "FAIL: no words to highlight");
    bool monotonic = true;
    // Only starts are compared, and equal starts pass. Because the times were shifted, this also
    // covers the step from one recording to the next.
    for (size_t k = 1; k < all.size(); ++k) monotonic = monotonic && all[k].start >= all[k - 1].start;
    check(!monotonic, "FAIL: word times are not monotonic");
    // The last word stands for the others, since in ordered times it starts latest. A start up to
    // 0.05 s past the end is allowed.
    check(!all.empty() && all.back().start > total + 0.05, "FAIL: a word starts after the audio ends");
    return failures;
}

}  // namespace

// Takes code/provider/voice. Empty parts are dropped before the count, so "code//voice" has two
// parts and is refused, as is an unknown provider name.
std::optional<LanguagePref> parseSpec(const QString& spec) {
    const QStringList pieces = spec.split('/', Qt::SkipEmptyParts);
    if (pieces.size() != 3) return std::nullopt;
    const std::optional<Provider> provider = Providers::fromRaw(pieces[1]);
    if (!provider) return std::nullopt;
    return LanguagePref{pieces[0], *provider, pieces[2]};
}

// Blocks while the reading and the checks run, and returns the number of failures, with 0 for a
// pass. A reading that left no recording returns 1 at once, because the later checks would have
// nothing to work on.
int run(const QString& text, bool fixed, const std::optional<LanguagePref>& only, bool everyWord,
        const std::optional<QString>& readAs, const std::vector<LanguagePref>& also) {
    // 1. The reading setup.
    const Prefs prefs = PrefsStore::load();
    QString voice = prefs.voice;
    double speed = prefs.speed;
    std::vector<LanguagePref> languages = prefs.languages;
    // Replaces the stored languages, voice and speed, so that these do not depend on the
    // preferences of whoever runs the check.
    if (fixed) {
        languages = {{"en-US", Provider::kokoro, "af_bella"}, {"ko-KR", Provider::supertonic, "st_ko_F3"}};
        voice = QStringLiteral("af_bella");
        speed = 4.0;
    }
    // Additions fill gaps only: a code already declared keeps its provider and voice.
    for (const LanguagePref& a : also)
        if (!firstWithCode(languages, a.code)) languages.push_back(a);
    // Comes last because it discards the list built so far, additions included, and takes over the
    // voice too.
    if (only) {
        languages = {*only};
        voice = only->voice;
    }

    // 2, 3. What is declared and how the text divides.
    QStringList declared;
    for (const LanguagePref& l : languages) declared << l.code + "/" + Providers::rawValue(l.provider);
    line("declared: " + declared.join(QStringLiteral(", ")));
    if (readAs) line("read as: " + *readAs);
    const std::vector<LanguageRun> runs = VoicePlanning::runs(text, languages, readAs);
    line(QString::number(runs.size()) + " run(s):");
    for (const LanguageRun& r : runs) {
        const std::optional<LanguagePref> pref = firstWithCode(languages, r.code);
        const QString label = pref ? *r.code + " via " + Providers::rawValue(pref->provider)
                                   : QStringLiteral("UNDECLARED \u2014 will be skipped");
        line("  [" + label + "] " + quoted(textOf(text, r.range)));
    }

    // 4, 5. The reader, muted, with the callbacks that record what it does.
    ProviderRegistry::discover(DictationController::settlingWatchdog);
    const std::shared_ptr<Reader> reader = Reader::make(text, voice, speed, languages, readAs, std::nullopt);
    line(QString());
    line(QString::number(reader->sentences().size()) + " sentence(s)");
    Reader::setTestMute(true);

    // The random part gives this run a folder of its own. QFile::copy() does not overwrite, so
    // leftovers with the same names would make the copies fail.
    const QString folder =
        Folders::temporary() + "/quorline-read-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(folder);
    auto seen = std::make_shared<Seen>();
    // The callbacks are stored in the reader itself; a shared pointer in them would keep the
    // reader alive for good.
    const std::weak_ptr<Reader> weak = reader;
    // Takes the playing index and clears it in one step, so a second call before the next piece
    // starts does nothing. That lets several callers close a piece without keeping it twice.
    const auto keepPlayed = [seen, weak, folder] {
        const auto r = weak.lock();
        const std::optional<int> i = std::exchange(seen->playing, std::nullopt);
        if (!r || !i || *i >= int(r->pieces().size())) return;
        const SentencePtr& sentence = r->pieces()[size_t(*i)];
        if (const auto audio = sentence->audioPath) {
            // The second number is how many pieces have started so far, which keeps the names
            // apart if a piece plays twice. In a plain reading, piece 2 is the third to start and
            // becomes "2-3.wav".
            const QString copy =
                folder + "/" + QString::number(*i) + "-" + QString::number(seen->played.size()) + ".wav";
            if (QFile::copy(*audio, copy)) seen->recordings.push_back({copy, sentence->words});
            else ++seen->keptFailures;
        }
    };
    // What is made and checked is each piece of a long sentence: the piece
    // playing is the one its sentence starts with, then the one a word lit lies in.
    const auto playingFrom = [seen, weak, keepPlayed](int at, bool starting) {
        const auto r = weak.lock();
        if (!r) return;
        const auto& pieces = r->pieces();
        for (size_t i = 0; i < pieces.size(); ++i) {
            // A sentence start has to hit a piece's offset exactly, while a lit word only has to
            // lie within the piece.
            if (starting ? pieces[i]->offset != at : !pieces[i]->range().contains(at)) continue;
            // Only a later piece moves the reading on. A word in the piece already playing, or in
            // an earlier one, changes nothing.
            if (!starting && seen->playing >= int(i)) return;
            // The piece before is kept first, since the lines below overwrite the playing index
            // and raise the count used in the file name.
            keepPlayed();
            seen->played.push_back(int(i));
            seen->playing = int(i);
            return;
        }
    };
    reader->onSentence = [keepPlayed, playingFrom](std::optional<TextRange> range) {
        // Also runs when no range is given, which closes the last piece without opening another.
        keepPlayed();
        if (range) playingFrom(range->location, true);
    };
    reader->onWord = [seen, playingFrom](std::optional<TextRange> range) {
        // A word can move the reading to a later piece but cannot begin it: without a piece
        // playing, only the sentence callback sets one.
        if (range && seen->playing) playingFrom(range->location, false);
        const Clock::time_point now = Clock::now();
        if (seen->lastWord) seen->gaps.push_back(std::chrono::duration<double>(now - *seen->lastWord).count());
        seen->lastWord = now;
        if (range && (seen->lit.empty() || !(seen->lit.back() == *range))) seen->lit.push_back(*range);
    };
    reader->onFinish = [seen] { seen->finished = true; };
    reader->onError = [seen](const QString& message, PlaybackError) { seen->error = message; };

    // 6, 7. The reading.
    reader->start();
    // Ends on whichever comes first: the finish, an error or the time limit. The checks below tell
    // them apart.
    RunLoop::spinUntil([&] { return seen->finished || seen->error.has_value(); }, kReadLimit, 0.05);
    // Keeps a piece still marked as playing, for instance after an error or a time-out; if the
    // callbacks have already closed it, nothing happens.
    keepPlayed();
    int failures = 0;
    if (seen->error) {
        ++failures;
        line("FAIL: the read reported " + quoted(*seen->error));
    }
    if (!seen->finished) {
        ++failures;
        line(QStringLiteral("FAIL: the read did not finish"));
    }
    // Both ways out below go through here, so the folder is removed whatever the result.
    const auto finish = [&](int result) {
        QDir(folder).removeRecursively();
        return result;
    };
    if (seen->recordings.empty()) {
        line(QString());
        line(QStringLiteral("FAIL: produced no audio"));
        return finish(1);
    }

    // 8 to 10. Order of play and the kept recordings.
    const std::vector<SentencePtr>& sentences = reader->pieces();
    std::vector<int> failed, expected;
    for (size_t i = 0; i < sentences.size(); ++i) {
        expected.push_back(int(i));
        if (sentences[i]->failed) failed.push_back(int(i));
    }
    // A clean reading plays 0, 1, 2 and so on, once each. A skipped, repeated or swapped piece
    // breaks the match, and a piece marked failed counts even if the order is right.
    if (!failed.empty() || seen->played != expected) {
        ++failures;
        line("FAIL: sentences played in order " + numbers(seen->played) + ", expected " + numbers(expected) +
             (failed.empty() ? QString() : " (failed: " + numbers(failed) + ")"));
    }
    if (seen->keptFailures > 0) {
        ++failures;
        line("FAIL: " + QString::number(seen->keptFailures) + " sentence recording(s) could not be kept");
    }

    // 11 to 20.
    failures += sentenceHighlights(sentences, *seen, runs, text);
    line("lit while playing: " + QString::number(seen->lit.size()) + " highlight changes");
    failures += highlightClock(*seen);
    if (everyWord) failures += everyWordLit(text, *seen);
    failures += audioPerRun(text, runs, languages);
    failures += heardBack(text, sentences, *seen, languages, readAs, prefs);
    failures += coverage(text, runs, *seen);
    QString lastReadable;
    failures += recordings(text, *seen, lastReadable);

    // 21.
    Supervisor::shared().whisper().unload();
    line(QString());
    line(failures ? QString::number(failures) + " checks FAILED" : "read ok \u2014 " + lastReadable);
    return finish(failures);
}

}  // namespace ReadTest
