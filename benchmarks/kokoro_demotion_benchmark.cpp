// How often a busy minute after an engine start hands the Kokoro voices to
// their backups. Over several starts, each with the machine loaded to two
// busy loops per core for its first minute, then quiet: a 2-minute reading
// started in that minute, and one started after it, of a plain text with no
// sentence said twice (ReadAloudText.h). For each reading: the
// pieces the engine's log says Kokoro and the backups read, its verdict, and
// what whisper (the application's own recogniser) hears in the audio the
// reading really played (in takes of one recogniser window, cut at pauses),
// against the text it read: silence or garbage shows as words wrong, a
// backup voice as its pieces. Demoted: the log gave the Kokoro voices
// to the backups, or a backup read a piece. Beside it, in the same run and
// under the same load, Kokoro called directly (the helper's code and model in
// a process of its own, on the helper's threads) on the reading's first
// sentences: how often the median real-time factor of its first pieces was
// over the limit the engine judges by. In a private test home; the output is
// SDL's disk driver into a pipe this program reads, in real time.
//
//   kokoro_demotion_benchmark [starts]     (10)
#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "OutputGaps.h"
#include "ReadAloudText.h"
#include "ReadingFirstSound.h"
#include "RecognitionScoring.h"
#include "platform/audio/AudioFile.h"
#include "recognition/WhisperEngine.h"

namespace {

constexpr double kLoadedSeconds = 60;
constexpr double kReadingSeconds = 120;
constexpr double kSlowRtf = 0.7;  // the engine's own limit (kokoro_judgement.py)

struct Reading {
    double began = -1;  // seconds after the engine's start
    int kokoroPieces = 0, backupPieces = 0;
    QString verdict;
    std::vector<float> played;   // the output's first channel, the device's closed spells as silence
    QStringList text;            // the words of the sentences reached
    qsizetype surelyPlayed = 0;  // of those, the words before the sentence playback was in
    scoring::PrefixScore heard{-1, 0};
    QString transcript;
    QString loadBefore, loadAfter;
    bool demoted() const { return !verdict.isEmpty() || backupPieces > 0; }
};

struct Start {
    bool ready = false;
    Reading loaded, quiet;
};

// The output's sessions as one stream of samples, the time between two
// openings of the device as silence.
std::vector<float> joined(const std::vector<bench::Session>& sessions) {
    std::vector<float> out;
    for (size_t k = 0; k < sessions.size(); ++k) {
        if (k > 0) {
            const bench::Session& p = sessions[k - 1];
            const double closed = sessions[k].firstAt - (p.lastAt + double(p.lastFrames) / bench::kDeviceRate);
            out.insert(out.end(), size_t(std::clamp(closed, 0.0, 30.0) * bench::kDeviceRate), 0.0f);
        }
        out.insert(out.end(), sessions[k].left.begin(), sessions[k].left.end());
    }
    return out;
}

// Counts the pieces each voice read and the verdict in the engine's log from `from` on.
void countPieces(Reading& r, qsizetype from) {
    for (const QString& line : bench::engineLog().mid(from).split('\n')) {
        if (line.contains(QStringLiteral("the backup voices read"))) r.verdict = line.section(QStringLiteral("] "), 1);
        if (!line.contains(QStringLiteral("] spoke "))) continue;
        if (line.contains(QStringLiteral("(kokoro/"))) ++r.kokoroPieces;
        else ++r.backupPieces;
    }
}

// Reads `text` for kReadingSeconds, calling `tick` as it goes, and keeps
// what played.
Reading read(const QString& text, double engineStarted, bench::PipeListener& listener,
             const std::function<void()>& tick) {
    Reading r;
    listener.take();
    const qsizetype logFrom = bench::engineLog().size();
    r.loadBefore = bench::loadAverage();
    r.began = bench::now() - engineStarted;
    const LanguagePref english{"en-US", Provider::kokoro, "af_heart"};
    auto reader = Reader::make(text, "af_heart", 1.0, {english}, std::nullopt, false);
    reader->start();
    const double until = bench::now() + kReadingSeconds;
    RunLoop::spinUntil(
        [&] {
            tick();
            return bench::now() >= until;
        },
        kReadingSeconds + 1, 0.05);
    r.loadAfter = bench::loadAverage();
    const int at = reader->currentIndex();
    reader->stop();
    RunLoop::spin(0.3);
    r.played = joined(listener.take());
    for (int k = 0; k <= at && k < int(reader->sentences().size()); ++k) {
        if (k == at) r.surelyPlayed = r.text.size();
        r.text << scoring::words(reader->sentences()[size_t(k)]->text);
    }
    reader->deleteAudio();
    bench::waitForEngineIdle();
    countPieces(r, logFrom);
    return r;
}

Start engineStart(const QString& text, bench::PipeListener& listener) {
    Start s;
    bench::stopEngineAndWait();
    QFile::remove(kSupportDir() + "/tts.log");
    qunsetenv("QUORLINE_KOKORO_SLOW_RTF");  // the engine judges as on a user's machine
    qunsetenv("QUORLINE_KOKORO_HOME");
    bench::setStartVoice(QStringLiteral("af_heart"));
    const double from = bench::now();
    std::optional<bench::BusyCores> busy(std::in_place, 2);
    const auto quietAfterTheMinute = [&] {
        if (busy && bench::now() - from >= kLoadedSeconds) busy.reset();
    };
    s.ready = enginetest::inBackground([] { return Supervisor::shared().prepareReading(); });
    if (s.ready) s.loaded = read(text, from, listener, quietAfterTheMinute);
    busy.reset();
    if (s.ready) s.quiet = read(text, from, listener, [] {});
    return s;
}

// 16 kHz audio cut at its quietest moment before each kTakeSeconds into
// takes of one recogniser window each: decoded whole, a long recording has
// the recogniser write its earlier words again where the speech goes on.
std::vector<std::vector<float>> takes(const std::vector<float>& audio) {
    constexpr size_t rate = 16000, most = 28 * rate, least = 10 * rate, window = rate / 5, step = rate / 50;
    std::vector<std::vector<float>> out;
    size_t from = 0;
    while (audio.size() - from > most) {
        size_t cut = from + most;
        double quietest = INFINITY;
        for (size_t at = from + least; at + window <= from + most; at += step) {
            double energy = 0;
            for (size_t k = at; k < at + window; ++k) energy += double(audio[k]) * audio[k];
            if (energy < quietest) {
                quietest = energy;
                cut = at + window / 2;
            }
        }
        out.emplace_back(audio.begin() + long(from), audio.begin() + long(cut));
        from = cut;
    }
    out.emplace_back(audio.begin() + long(from), audio.end());
    return out;
}

// What whisper hears in a reading's audio, scored against its text.
void hear(Reading& r, WhisperEngine* whisper, const QString& folder) {
    if (!whisper || r.played.empty()) return;
    const QString wav = folder + "/reading.wav";
    if (!AudioFile::writeWAV(wav, PCMBuffer::mono(std::move(r.played), bench::kDeviceRate))) return;
    r.played = {};
    const auto samples = WhisperEngine::pcm16k(wav);
    QFile::remove(wav);
    if (!samples) return;
    QStringList heard;
    for (const std::vector<float>& take : takes(*samples)) {
        try {
            heard << whisper->transcribe(take, QStringLiteral("en"));
        } catch (const WhisperEngine::Failure& f) {
            if (f.kind() != WhisperEngine::Failure::Kind::tooShort) heard << "[" + f.errorDescription() + "]";
        }
    }
    r.transcript = heard.join(u' ');
    r.heard = scoring::prefixScore(scoring::words(r.transcript), r.text, r.surelyPlayed);
}

// The median real-time factor of Kokoro's first pieces of at least a second
// of audio, called directly under the same load; negative when it did not run.
double kokoroDirect(const QString& text) {
    static const QByteArray code = QByteArray(bench::kKokoroRuns) + R"(
factors = []
for line in sys.stdin:
    t = time.monotonic()
    audio = run(line.strip())
    if audio >= 1.0:
        factors.append((time.monotonic() - t) / audio)
    if len(factors) >= 3:
        break
factors.sort()
print("%.3f" % factors[len(factors) // 2], flush=True)
)";
    const bench::BusyCores busy(2);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORLINE_DATA_DIR", kSupportDir());  // the engine's folder, where its copies are
    p.setProcessEnvironment(env);
    bench::startKokoroPython(p, code);
    for (const QString& sentence : text.split(QStringLiteral(". "), Qt::SkipEmptyParts))
        p.write((sentence.trimmed() + ".\n").toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(300000) || p.exitCode() != 0) return -1;
    bool ok = false;
    const double rtf = QString::fromLatin1(p.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? rtf : -1;
}

void printReading(int start, const char* label, const Reading& r, const QString& direct) {
    const QString heard = r.heard.wrong < 0 ? QStringLiteral("-")
                                            : QString::asprintf("%d/%d %.1f%%", r.heard.wrong, r.heard.words,
                                                                100.0 * r.heard.wrong / std::max(1, r.heard.words));
    std::printf("%5d %-7s %6.0f %8s %6d %6d %16s %18s  %s (load %s -> %s)\n", start, label, r.began,
                r.demoted() ? "demoted" : "Kokoro", r.kokoroPieces, r.backupPieces, qPrintable(heard),
                qPrintable(direct), r.verdict.isEmpty() ? "-" : qPrintable(r.verdict), qPrintable(r.loadBefore),
                qPrintable(r.loadAfter));
    // What whisper made of a reading it heard badly, to tell a backup from silence or garbage.
    if (r.heard.wrong > 0 && r.heard.wrong * 10 > r.heard.words)
        std::printf("      heard: %s\n", qPrintable(r.transcript.simplified().left(300)));
}

struct Tally {
    int measured = 0, demoted = 0, wrong = 0, words = 0;
    void add(const Reading& r) {
        ++measured;
        demoted += r.demoted() ? 1 : 0;
        if (r.heard.wrong < 0) return;
        wrong += r.heard.wrong;
        words += r.heard.words;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QString folder = bench::scratchFolder("demotion");
    const auto pipe = bench::outputThroughPipe(folder);
    if (!pipe) return 1;
    qputenv("QUORLINE_WHISPER_IDLE_SECONDS", "100000");
    QCoreApplication app(argc, argv);
    if (!bench::startEngine()) return 1;
    Reader::setTestMute(false);  // played in real time, as a user hears it
    auto listener = std::make_unique<bench::PipeListener>(*pipe);
    std::unique_ptr<WhisperEngine> whisper;
    if (WhisperEngine::defaultRecogniser() == QLatin1String("whisper")) {
        whisper = std::make_unique<WhisperEngine>(NotificationCenter::shared());
        if (const auto failure = whisper->warm()) {
            std::printf("whisper does not load: %s\n", qPrintable(failure->errorDescription()));
            whisper.reset();
        }
    } else {
        std::printf("whisper is not installed (scripts/setup-whisper): no words heard\n");
    }
    const QString text = bench::readAloudText();
    std::printf(
        "%d engine starts, the machine loaded with two busy loops per core for the first %.0f s; "
        "two %.0f s readings each\n",
        starts, kLoadedSeconds, kReadingSeconds);
    std::printf("%5s %-7s %6s %8s %6s %6s %16s %18s  %s\n", "start", "reading", "at s", "engine", "Kokoro", "backup",
                "heard wrong", "direct rtf", "verdict / load average");
    Tally loaded, quiet;
    int directDemoted = 0, directMeasured = 0;
    for (int k = 0; k < starts; ++k) {
        Start s = engineStart(text, *listener);
        const double rtf = kokoroDirect(text);
        if (rtf >= 0) {
            ++directMeasured;
            directDemoted += rtf > kSlowRtf ? 1 : 0;
        }
        const QString direct =
            rtf < 0 ? QStringLiteral("-") : QString::asprintf("%.2f %s", rtf, rtf > kSlowRtf ? "too slow" : "keeps up");
        if (!s.ready) {
            std::printf("%5d the engine did not start %18s\n", k + 1, qPrintable(direct));
            continue;
        }
        hear(s.loaded, whisper.get(), folder);
        hear(s.quiet, whisper.get(), folder);
        loaded.add(s.loaded);
        quiet.add(s.quiet);
        printReading(k + 1, "loaded", s.loaded, direct);
        printReading(k + 1, "quiet", s.quiet, QString());
        std::fflush(stdout);
    }
    bench::stopEngineAndWait();
    whisper.reset();
    listener.reset();  // before its pipe goes
    QDir(folder).removeRecursively();
    std::printf(
        "\ndemoted: the reading started in the loaded minute %d of %d, the one after it %d of %d; "
        "Kokoro direct over the limit of %.1f %d of %d\n",
        loaded.demoted, loaded.measured, quiet.demoted, quiet.measured, kSlowRtf, directDemoted, directMeasured);
    std::printf("words wrong as whisper heard them: loaded %d of %d, quiet %d of %d\n", loaded.wrong, loaded.words,
                quiet.wrong, quiet.words);
    std::printf(
        "(at s: the reading's start, seconds after the engine's; Kokoro, backup: pieces the engine read with\n"
        " each; heard wrong: words whisper got wrong in the audio played, against the text up to where it\n"
        " stopped; direct rtf: the median real-time factor of Kokoro's first three pieces of a second or more\n"
        " called directly, two busy loops per core beside it; load average as each reading started and ended)\n");
    return 0;
}
