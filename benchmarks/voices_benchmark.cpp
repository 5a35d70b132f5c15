// The engine's English voices side by side, in one run, on the same ten
// everyday sentences: six Kokoro voices, festival's HTS voice (what af_heart
// falls back to without the model) and piper's joe. For each: words wrong
// through the application's own recogniser (faster-whisper base, the
// WhisperEngine the dictation uses) and through pocketsphinx; the real-time
// factor (synthesis time over audio time); how long the voice takes to be
// ready from the engine's start; the first sound of a reading with the engine
// warm (read before the recognisers run) and cold (stopped, so the reading
// starts it and loads the voice); the peak memory of the engine and its
// helpers; the speech level. The model runs on its default threads, and
// af_heart also on one and two (QUORLINE_KOKORO_THREADS). Every sentence's log
// line is checked for the speaker that really spoke, so a voice whose backup
// stood in is marked.
//
// Each voice gets an engine of its own, started with the voice in its
// settings as the application's engine is; the voice is ready when the
// engine's log says so for that engine (the Kokoro model after its warm-up,
// festival's helper, piper's helper), and a voice that fails to load ends the
// wait at once rather than being timed later. In a private test home (the
// engine is installed there first); the output is SDL's disk driver.
//
//   voices_benchmark [sentences per voice]
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

#include "Level.h"
#include "ReadingFirstSound.h"
#include "RecognitionScoring.h"
#include "engine-voices/EverydaySentences.h"
#include "engine-voices/Recognizer.h"
#include "platform/audio/SampleRateConverter.h"
#include "platform/process/Processors.h"
#include "platform/queues/NotificationCenter.h"
#include "recognition/WhisperEngine.h"
#include "recognition/WhisperProcessBackend.h"

namespace {

struct Family {
    const char* label;
    const char* voice;    // the engine's id
    bool kokoro;          // the model installed; else its backups speak
    const char* threads;  // the model's threads, when not its default
    const char* ready;    // the engine's log line once the voice is ready
    const char* speaker;  // who must speak it, as the engine's log names it
};

const char* const kKokoroReady = "Kokoro ready: ";
const Family kFamilies[] = {
    {"Kokoro af_heart", "af_heart", true, nullptr, kKokoroReady, "kokoro/af_heart"},
    {"Kokoro af_heart, 1 thread", "af_heart", true, "1", kKokoroReady, "kokoro/af_heart"},
    {"Kokoro af_heart, 2 threads", "af_heart", true, "2", kKokoroReady, "kokoro/af_heart"},
    {"Kokoro af_bella", "af_bella", true, nullptr, kKokoroReady, "kokoro/af_bella"},
    {"Kokoro am_adam", "am_adam", true, nullptr, kKokoroReady, "kokoro/am_adam"},
    {"Kokoro am_michael", "am_michael", true, nullptr, kKokoroReady, "kokoro/am_michael"},
    {"Kokoro bf_emma", "bf_emma", true, nullptr, kKokoroReady, "kokoro/bf_emma"},
    {"Kokoro bm_george", "bm_george", true, nullptr, kKokoroReady, "kokoro/bm_george"},
    {"festival slt HTS (no model)", "af_heart", false, nullptr, "voice helpers ready after ",
     "festival/cmu_us_slt_arctic_hts"},
    {"piper joe (no model)", "am_joe", false, nullptr, "voice helper neural ", "neural/en_US-joe-medium"},
};

// A reading's opening: its first piece is cut at the comma.
const QString kOpening =
    QStringLiteral("Hello there, this is the first sentence of the reading, and it goes on a little.");

struct Rendering {
    std::vector<float> samples;  // mono, in [-1, 1]
    int rate = 0;
};

std::optional<Rendering> fromEngine(const QString& voice, const QString& text) {
    const auto r = TTSClient::synthesize(text, voice);
    if (!r) return std::nullopt;
    const auto audio = AudioFile::read(r->audioFile);
    QFile::remove(r->audioFile);
    if (!audio) return std::nullopt;
    return Rendering{audio->channelSamples(0), static_cast<int>(audio->sampleRate())};
}

// Peak resident memory of a process and all its descendants, in MiB.
double peakMiB(qint64 pid) {
    double kib = 0;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) kib += line.mid(6).trimmed().split(' ').front().toDouble();
    for (const QFileInfo& task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(task.filePath() + "/children");
        if (!children.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& child : children.readAll().split(' '))
            if (!child.trimmed().isEmpty()) kib += peakMiB(child.trimmed().toLongLong()) * 1024.0;
    }
    return kib / 1024.0;
}

// The sentences the engine spoke with someone other than `speaker`, from its
// "spoke N characters with <id> (<speaker>)" lines.
int spokenByOthers(const QString& speaker) {
    static const QRegularExpression spoke(QStringLiteral("spoke \\d+ characters with \\S+ \\(([^)]*)\\)"));
    int others = 0;
    for (auto it = spoke.globalMatch(bench::engineLog()); it.hasNext();)
        if (it.next().captured(1) != speaker) ++others;
    return others;
}

struct Errors {
    int wrong = 0, words = 0;
    QString text() const { return words ? QString::asprintf("%d/%d", wrong, words) : QStringLiteral("-"); }
};

// Adds a sentence's errors; what was heard goes into `misheard` when it was wrong.
void score(Errors& e, const QString& said, const QString& heard, const QString& who, QStringList& misheard) {
    const QStringList want = scoring::words(said);
    const int wrong = scoring::editDistance(want, scoring::words(heard));
    e.wrong += wrong;
    e.words += static_cast<int>(want.size());
    if (wrong > 0) misheard << QString("  %1: \"%2\" (%3 wrong)").arg(who, heard).arg(wrong);
}

double dbfs(double rms) { return rms > 0 ? 20 * std::log10(rms / 32768.0) : -INFINITY; }

QString ms(double seconds) {
    return std::isnan(seconds) || seconds < 0 ? QStringLiteral("-") : QString::asprintf("%.0f", seconds * 1000);
}

void useFamily(const Family& f) {
    bench::useKokoroModel(f.kokoro);
    if (f.threads)
        qputenv("QUORLINE_KOKORO_THREADS", f.threads);
    else
        qunsetenv("QUORLINE_KOKORO_THREADS");
}

}  // namespace

int main(int argc, char** argv) {
    bench::useEngineHome();
    QCoreApplication app(argc, argv);
    const int perVoice = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, int(everydaySentences().size())) : int(everydaySentences().size());
    if (!bench::startEngine()) return 1;

    Recognizer pocketsphinx;
    if (!pocketsphinx.ready()) std::fprintf(stderr, "pocketsphinx did not load: its words wrong are not measured\n");
    WhisperEngine whisper(NotificationCenter::shared(),
                          std::make_unique<WhisperProcessBackend>(WhisperProcessBackend::defaultModelFolder(), 4));
    const auto whisperFailure = whisper.warm();
    if (whisperFailure)
        std::fprintf(stderr, "whisper base did not load (%s): its words wrong are not measured\n",
                     qPrintable(whisperFailure->errorDescription()));

    std::printf("%d sentences per voice, %d cores; first sound: median of 3 warm readings, one cold\n", perVoice,
                Processors::usable());
    std::printf("%-28s %9s %9s %6s %8s %10s %10s %9s %7s\n", "voice", "whisper", "sphinx", "RTF", "ready s",
                "warm ms", "cold ms", "peak MiB", "dBFS");
    int failures = 0;
    QStringList misheardByWhisper, ignored;
    Errors kokoroWorst, festival;
    double heartWarm = std::nan(""), festivalWarm = std::nan("");
    for (const Family& f : kFamilies) {
        useFamily(f);
        const double ready = bench::setStartVoice(f.voice) ? bench::launchUntilReady(f.ready) : -1;
        if (ready < 0) {
            std::printf("%-28s not ready: %s\n", f.label,
                        qPrintable(bench::engineLog().right(300).simplified()));
            ++failures;
            continue;
        }
        // Read before the recognisers run: their threads, still busy for a
        // moment after a decode, would share the cores with the reading.
        std::vector<double> warm;
        for (int round = 0; round < 3; ++round) warm.push_back(bench::firstSound(f.voice, kOpening));
        Errors byWhisper, bySphinx;
        double synthSeconds = 0, audioSeconds = 0, energy = 0;
        int measured = 0;
        for (int i = 0; i < perVoice; ++i) {
            const QString& text = everydaySentences()[size_t(i)];
            const double t0 = bench::now();
            const auto r = fromEngine(f.voice, text);
            const double took = bench::now() - t0;
            if (!r || r->rate <= 0 || r->samples.empty()) {
                ++failures;
                continue;
            }
            synthSeconds += took;
            audioSeconds += double(r->samples.size()) / r->rate;
            std::vector<int16_t> pcm;
            pcm.reserve(r->samples.size());
            for (const float v : r->samples) pcm.push_back(static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)));
            const double level = speechRms(pcm, r->rate);
            energy += level * level;
            ++measured;
            const auto heard = SampleRateConverter::convert(PCMBuffer::mono(r->samples, r->rate), AudioFormat{16000, 1});
            if (!heard) continue;
            const auto samples16k = heard->channelSamples(0);
            if (!whisperFailure) {
                QString text16;
                try {
                    text16 = whisper.transcribe(samples16k, QStringLiteral("en"));
                } catch (const WhisperEngine::Failure&) {
                }
                score(byWhisper, text, text16, QString(f.label) + ", whisper", misheardByWhisper);
            }
            if (pocketsphinx.ready()) score(bySphinx, text, pocketsphinx.decode(samples16k), {}, ignored);
        }
        const int others = spokenByOthers(f.speaker);
        const auto pid = bench::enginePid();
        const double peak = pid ? peakMiB(*pid) : 0;
        // Cold: the engine stopped, so the reading starts it and waits for the voice.
        bench::stopEngineAndWait();
        const double cold = bench::firstSound(f.voice, kOpening);
        if (measured == 0) {
            std::printf("%-28s spoke nothing\n", f.label);
            continue;
        }
        const double warmMedian = bench::median(warm);
        std::printf("%-28s %9s %9s %6.3f %8.2f %10s %10s %9.0f %7.1f%s\n", f.label, qPrintable(byWhisper.text()),
                    qPrintable(bySphinx.text()), synthSeconds / audioSeconds, ready, qPrintable(ms(warmMedian)),
                    qPrintable(ms(cold)), peak, dbfs(std::sqrt(energy / measured)),
                    others ? qPrintable(QString::asprintf("  (%d sentences spoken by another voice)", others)) : "");
        std::fflush(stdout);
        if (f.kokoro && !f.threads && byWhisper.wrong >= kokoroWorst.wrong) kokoroWorst = byWhisper;
        if (!f.kokoro && std::string_view(f.voice) == "af_heart") {
            festival = byWhisper;
            festivalWarm = warmMedian;
        }
        if (f.kokoro && !f.threads && std::string_view(f.voice) == "af_heart") heartWarm = warmMedian;
    }
    bench::stopEngineAndWait();

    std::printf("\nwhat whisper base heard wrong:\n%s\n", qPrintable(misheardByWhisper.join('\n')));
    std::printf("\nwords wrong through whisper base: the worst Kokoro voice %s, festival %s: %s\n",
                qPrintable(kokoroWorst.text()), qPrintable(festival.text()),
                kokoroWorst.words && festival.words && kokoroWorst.wrong <= festival.wrong ? "Kokoro no worse"
                                                                                           : "Kokoro worse");
    std::printf("first sound, engine warm: af_heart %s ms, festival %s ms (bar: 400 ms)\n", qPrintable(ms(heartWarm)),
                qPrintable(ms(festivalWarm)));
    std::printf("ready: from the engine's start until its log says the voice is ready (the Kokoro model after its\n"
                "warm-up sentence); cold: a reading with the engine stopped; peak: the engine and its helpers\n"
                "(the cold engine's own not counted); target level %.1f dBFS\n",
                dbfs(3000.0));
    return failures == 0 ? 0 : 1;
}
