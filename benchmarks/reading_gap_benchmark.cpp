// Gaps in a long reading through the real engine, as the application reads:
// the reader asks for each sentence ahead of playback while the output plays
// in real time (SDL's disk driver into a pipe this program reads). A gap is
// silence in the output beyond the text's own pauses (OutputGaps.h).
// With "sentence": one sentence of that many characters, read on a quiet
// machine and then on one loaded with two busy loops per core: the worst
// silence after its first word beside the longest pause of its own audio.
//
//   reading_gap_benchmark [words] [voice]                (5000 words, af_heart)
// With "minutes": a reading of that many minutes, quiet and then loaded, as
// the sentence is.
// With "stop": the first sound of a reading asked just after a 5,000-word
// reading was stopped (as Esc stops it) while its read-ahead was being
// made, beside a warm first sound of the same reading, round after round.
//
//   reading_gap_benchmark sentence [characters] [voice]  (3000 characters)
//   reading_gap_benchmark minutes [minutes] [voice]      (2 minutes)
//   reading_gap_benchmark stop [rounds] [voice]          (5 rounds)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "EngineBenchmarkSupport.h"
#include "OutputGaps.h"
#include "ReadingFirstSound.h"
#include "reading/SentencePieces.h"
#include "support/CutPause.h"
#include "synthesis/RunSynthesizer.h"

using bench::extraSilence;
using bench::Gaps;
using bench::kWindow;
using bench::outputLevels;
using bench::ownLevels;
using bench::Silence;
using bench::silences;

namespace {

// A text of `words` words in sentences of changing lengths, long ones after
// short ones (where synthesis has least time to get ahead), some with commas.
QString readingText(int words) {
    static const char* const pool[] = {"the",     "reading", "panel",  "lights", "each",  "word",     "as",
                                       "it",      "is",      "spoken", "aloud",  "while", "a",        "long",
                                       "text",    "goes",    "on",     "and",    "every", "sentence", "follows",
                                       "without", "waiting", "for",    "its",    "turn"};
    static const int lengths[] = {6, 14, 31, 4, 9, 45, 12, 3, 22, 17, 38, 8};
    QString text;
    int k = 0;
    for (int s = 0; k < words; ++s) {
        const int n = std::min(lengths[s % 12], words - k);
        for (int i = 0; i < n; ++i, ++k) {
            QString word = QString::fromLatin1(pool[(k * 7 + s) % 26]);
            if (i == 0) word[0] = word[0].toUpper();
            text += word;
            if (i == n - 1) text += QStringLiteral(". ");
            else text += (i % 11 == 10) ? QStringLiteral(", ") : QStringLiteral(" ");
        }
    }
    return text.trimmed();
}

// One sentence of about `characters` characters, a clause every dozen words
// or so, as a long sentence of a book or a contract has.
QString longSentence(int characters) {
    static const char* const pool[] = {"the",     "reading", "panel",  "lights", "each",  "word",   "as",
                                       "it",      "is",      "spoken", "aloud",  "while", "a",      "long",
                                       "text",    "goes",    "on",     "and",    "every", "clause", "follows",
                                       "without", "waiting", "for",    "its",    "turn"};
    QString text = QStringLiteral("When");
    for (int k = 0; text.size() < characters; ++k) {
        text += (k % 13 == 12) ? QStringLiteral(", ") : QStringLiteral(" ");
        text += QString::fromLatin1(pool[(k * 7) % 26]);
    }
    return text + QStringLiteral(".");
}

// The pause heard at each cut between two pieces of the sentence (the two
// pieces' audio as played, one after the other), against the voice's own
// there: the model reading as much of the sentence around it at once as the
// engine does (the whole sentence when it fits in one of the engine's pieces).
struct Cut {
    int at;
    double pieces, model;
};
std::vector<Cut> cutPauses(const Reader& reader, const QString& text, const LanguagePref& voice) {
    std::vector<Cut> out;
    const auto& s = reader.pieces();
    for (size_t k = 0; k + 1 < s.size(); ++k) {
        if (!s[k]->continues || !s[k]->audioPath || !s[k + 1]->audioPath) continue;
        const int cut = s[k + 1]->offset;
        auto a = AudioFile::readMono(*s[k]->audioPath, int(bench::kDeviceRate));
        const auto b = AudioFile::readMono(*s[k + 1]->audioPath, int(bench::kDeviceRate));
        if (!a || !b) continue;
        const double first = double(a->size()) / bench::kDeviceRate;
        a->insert(a->end(), b->begin(), b->end());
        std::vector<Word> words = s[k]->words;
        for (Word w : s[k + 1]->words) words.push_back({w.range, w.start + first, w.end + first});
        const auto [from, to] = cutpause::stretchAround(text, cut, SentencePieces::kLongest);
        const auto whole = RunSynthesizer::synthesize(text.mid(from, to - from), from, voice);
        double model = -1;
        if (whole) {
            const auto path = RunSynthesizer::writeWAV(whole->buffer);
            const auto samples = path ? AudioFile::readMono(*path, int(bench::kDeviceRate)) : std::nullopt;
            if (path) Reader::removeAudio(*path);
            if (samples) model = cutpause::pauseAt(*samples, int(bench::kDeviceRate), whole->words, cut);
        }
        out.push_back({cut, cutpause::pauseAt(*a, int(bench::kDeviceRate), words, cut), model});
    }
    return out;
}

struct Reading {
    Gaps gaps;
    double heard = 0, span = 0, firstSound = -1, ownLongest = 0;
    size_t sentences = 0;
    QString error, loadBefore, loadAfter;
    std::vector<Cut> cuts;
};

// Reads `text` in `voice` in real time with the output into `pipe`.
Reading read(const QString& text, const QString& voice, const QString& pipe, double limit) {
    const LanguagePref english{"en-US", Provider::kokoro, voice};
    Reading r;
    bench::PipeListener listener(pipe, kWindow);
    auto reader = Reader::make(text, voice, 1.0, {english}, std::nullopt, false);
    bool finished = false;
    reader->onFinish = [&] { finished = true; };
    reader->onError = [&](const QString& message, PlaybackError) {
        r.error = message;
        finished = true;
    };
    reader->onWord = [&](std::optional<TextRange>) {
        if (r.firstSound < 0) r.firstSound = bench::now();
    };
    std::printf("reading %lld characters (%zu requests) in %s in real time...\n", static_cast<long long>(text.size()),
                reader->pieces().size(), qPrintable(voice));
    std::fflush(stdout);
    r.loadBefore = bench::loadAverage();
    const double started = bench::now();
    reader->start();
    RunLoop::spinUntil([&] { return finished; }, limit, 0.01);
    r.span = bench::now() - started;
    if (r.firstSound >= 0) r.firstSound -= started;
    r.loadAfter = bench::loadAverage();
    RunLoop::spin(0.3);
    const auto own = ownLevels(*reader);
    const std::vector<float> out = outputLevels(listener.take());
    if (own) {
        const std::vector<Silence> ownSilences = silences(*own);
        r.gaps = extraSilence(silences(out), ownSilences);
        r.heard = double(own->size()) * kWindow / bench::kDeviceRate;
        for (const Silence& s : ownSilences) r.ownLongest = std::max(r.ownLongest, s.seconds);
    }
    r.sentences = reader->sentences().size();
    r.cuts = cutPauses(*reader, text, english);
    reader->stop();
    reader->deleteAudio();
    if (!own) std::printf("a sentence had no audio\n");
    return r;
}

void printGaps(const Gaps& gaps) {
    std::printf(
        "silence beyond the text's own pauses: worst %.1f ms (after %.1f s of sound; target: none over 30 ms), "
        "%d over 30 ms, %.0f ms in all, %d silences not in the audio\n",
        gaps.worst * 1000, gaps.worstAt, gaps.over30, gaps.total * 1000, gaps.unmatched);
    for (const Silence& g : gaps.longOnes)
        std::printf("  %.0f ms after %.1f s of sound\n", g.seconds * 1000, g.soundBefore);
}

// A text read quiet and then loaded, one after the other: the worst silence
// at the output, and the pause at each cut of a long sentence against the
// model's own there.
void quietAndLoaded(const QString& text, const QString& what, const QString& voice, const QString& pipe) {
    struct Row {
        const char* label;
        Reading r;
    };
    std::vector<Row> rows;
    for (const bool loaded : {false, true}) {
        std::optional<bench::BusyCores> busy;
        if (loaded) busy.emplace(2);
        rows.push_back({loaded ? "loaded" : "quiet", read(text, voice, pipe, text.size() * 0.5)});
        busy.reset();
        if (!rows.back().r.error.isEmpty()) std::printf("the reading failed: %s\n", qPrintable(rows.back().r.error));
        printGaps(rows.back().r.gaps);
        const Reading& r = rows.back().r;
        double worst = -1e9, shortest = 1e9;
        for (const Cut& c : r.cuts) {
            std::printf("  cut at %5d \"...%s|%s...\": heard %4.0f ms, the model's own %4.0f ms, %+4.0f ms\n", c.at,
                        qPrintable(text.mid(c.at - 18, 18)), qPrintable(text.mid(c.at, 12)), c.pieces * 1000,
                        c.model * 1000, (c.pieces - c.model) * 1000);
            if (c.pieces >= 0 && c.model >= 0) {
                worst = std::max(worst, c.pieces - c.model);
                shortest = std::min(shortest, c.pieces - c.model);
            }
        }
        if (!r.cuts.empty())
            std::printf(
                "  pause at the cuts against the model's own: %+.0f to %+.0f ms (target: at most +50, and "
                "within 50 either way), load %s\n",
                shortest * 1000, worst * 1000, qPrintable(bench::loadAverage()));
        std::fflush(stdout);
    }
    std::printf("\n%s in %s, read in real time\n", qPrintable(what), qPrintable(voice));
    std::printf("%-7s %9s %8s %8s %9s %10s %9s %6s  %s\n", "machine", "requests", "audio s", "first s", "worst ms",
                "at s", "own ms", ">30ms", "load average");
    for (const Row& row : rows)
        std::printf("%-7s %9zu %8.0f %8.2f %9.0f %10.1f %9.0f %6d  %s -> %s\n", row.label, row.r.sentences, row.r.heard,
                    row.r.firstSound, row.r.gaps.worst * 1000, row.r.gaps.worstAt, row.r.ownLongest * 1000,
                    row.r.gaps.over30, qPrintable(row.r.loadBefore), qPrintable(row.r.loadAfter));
    std::printf(
        "worst: the longest silence after the first word beyond the audio's own pause there (target: at most\n"
        " 300 ms loaded); at s: after how many seconds of sound; own ms: the longest pause in the\n"
        " audio's own; loaded: two busy loops per core of this program's own; first s: start to first word\n");
}

// Warm first sounds and first sounds just after a stop, one of each a round.
void stopRuns(int rounds, const QString& voice, const QString& pipe) {
    const QString opening = QStringLiteral("The panel lights each word as it is spoken aloud, while the text goes on.");
    const QString book = readingText(5000);
    const LanguagePref english{"en-US", Provider::kokoro, voice};
    bench::PipeListener listener(pipe, kWindow);
    std::vector<double> warm, afterStop, playedFor;
    for (int r = 0; r < rounds; ++r) {
        warm.push_back(bench::firstSound(voice, opening));
        auto reader = Reader::make(book, voice, 1.0, {english}, std::nullopt, false);
        bool playing = false;
        reader->onState = [&](bool on) { playing = playing || on; };
        reader->start();
        const double started = bench::now();
        RunLoop::spinUntil([&] { return playing; }, 120, 0.005);
        // A few seconds into its sound, with the pieces ahead of it being made.
        RunLoop::spin(3.0 + r * 1.7);
        playedFor.push_back(bench::now() - started);
        reader->stop();
        afterStop.push_back(bench::firstSound(voice, opening));
        reader->deleteAudio();
        listener.take();
        std::printf("  round %d: warm %.0f ms, after the stop %.0f ms (stopped %.1f s after its start; load %s)\n",
                    r + 1, warm.back() * 1000, afterStop.back() * 1000, playedFor.back(),
                    qPrintable(bench::loadAverage()));
        std::fflush(stdout);
    }
    const double w = bench::median(warm), a = bench::median(afterStop);
    std::printf(
        "\nfirst sound of \"%s\" in %s, median of %d rounds: warm %.0f ms; just after a 5,000-word reading\n"
        "was stopped %.0f ms (%.2fx warm; target: at most 1.3x)\n",
        qPrintable(opening), qPrintable(voice), rounds, w * 1000, a * 1000, a / w);
}

double warmUpRtf() {
    QFile log(kSupportDir() + "/tts.log");
    if (!log.open(QIODevice::ReadOnly)) return -1;
    const QByteArray all = log.readAll();
    const qsizetype at = all.lastIndexOf("real-time factor ");
    return at < 0 ? -1 : all.mid(at + 17, 4).toDouble();
}

}  // namespace

int main(int argc, char** argv) {
    const QByteArray mode = argc > 1 && !std::isdigit(argv[1][0]) ? QByteArray(argv[1]) : QByteArray();
    const bool sentence = mode == "sentence", stop = mode == "stop", minutes = mode == "minutes";
    const int arg = mode.isEmpty() ? 1 : 2;
    const int size = argc > arg ? std::max(1, std::atoi(argv[arg])) : sentence ? 3000 : stop ? 5 : minutes ? 2 : 5000;
    const QString voice = argc > arg + 1 ? QString::fromLocal8Bit(argv[arg + 1]) : QStringLiteral("af_heart");
    const QString folder = bench::scratchFolder("reading-gap");
    const auto pipe = bench::outputThroughPipe(folder);
    if (!pipe) return 1;
    QCoreApplication app(argc, argv);
    if (!bench::startEngine()) return 1;
    Reader::setTestMute(false);  // the output is what is measured
    const bool kokoro = voice.size() > 2 && voice[2] == '_';
    if (!bench::useVoice(voice.toLatin1().constData(), true,
                         kokoro ? "Kokoro ready: " : "voice helpers ready after ")) {
        std::printf("the voice %s did not become ready\n", qPrintable(voice));
        return 1;
    }
    std::printf("warm-up real-time factor %.2f\n", warmUpRtf());
    if (sentence) {
        const QString text = longSentence(size);
        quietAndLoaded(text, QStringLiteral("one sentence of %1 characters").arg(text.size()), voice, *pipe);
    } else if (minutes) {
        // About 150 words a minute.
        quietAndLoaded(readingText(150 * size), QStringLiteral("a reading of %1 minutes").arg(size), voice, *pipe);
    } else if (stop) {
        stopRuns(size, voice, *pipe);
    } else {
        const Reading r = read(readingText(size), voice, *pipe, size * 2.0);
        if (!r.error.isEmpty()) std::printf("the reading failed: %s\n", qPrintable(r.error));
        std::printf("%zu sentences, %.0f s of audio, read in %.0f s\n", r.sentences, r.heard, r.span);
        printGaps(r.gaps);
    }
    bench::stopEngineAndWait();
    QDir(folder).removeRecursively();
    return 0;
}
