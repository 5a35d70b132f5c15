// The engine's voice families side by side, the neural candidate among them:
// for each, words wrong through a recogniser (pocketsphinx, on the English
// voices), the real-time factor (synthesis time over audio time), how long
// its helper takes to load once the voice is chosen, the time from its first
// sentence's request to the audio, the peak memory of the engine and its
// helpers, and the speech level, with espeak-ng in the same run (its English
// as the engine spoke English before, and its Spanish through the engine).
// Each family gets an engine of its own, so its load and memory are its own.
// The Kokoro voices run on the model's default threads and on one and two;
// the backup families run with the model absent, as where it is not installed.
//
//   voices_benchmark [sentences per family]
#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string_view>
#include <thread>

#include "Level.h"
#include "core/Constants.h"
#include "engine-voices/Recognizer.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/PCMBuffer.h"
#include "platform/audio/SampleRateConverter.h"
#include "platform/audio/SystemSynthesizer.h"
#include "synthesis/EngineHttp.h"
#include "synthesis/EngineSecret.h"
#include "synthesis/TTSClient.h"

namespace {

using Clock = std::chrono::steady_clock;

// What says a family's voice is ready: its festival or flite helper, the
// neural voice's helper, or the Kokoro model after its warm-up.
enum class Ready { helpers, neural, kokoro };

struct Family {
    const char* label;
    const char* voice;  // an engine id, or none for espeak-ng's own English
    std::vector<QString> sentences;
    Ready ready = Ready::helpers;
    const char* threads = nullptr;  // the Kokoro model's threads, when not its default
};

struct Rendering {
    std::vector<int16_t> samples;
    int rate = 0;
};

std::optional<Rendering> fromEngine(const QString& voice, const QString& text) {
    const auto r = TTSClient::synthesize(text, voice);
    if (!r) return std::nullopt;
    const auto audio = AudioFile::read(r->audioFile);
    QFile::remove(r->audioFile);
    if (!audio) return std::nullopt;
    Rendering out;
    out.rate = static_cast<int>(audio->sampleRate());
    for (const float f : audio->channelSamples(0)) out.samples.push_back(static_cast<int16_t>(std::lround(f * 32767.0f)));
    return out;
}

// espeak-ng's en-us voice through the system synthesiser, at its own level.
std::optional<Rendering> fromEspeak(const QString& text) {
    Rendering out;
    SystemSynthesizer::Callbacks cb;
    cb.onAudio = [&](const int16_t* pcm, int frames, int sampleRate) {
        out.rate = sampleRate;
        out.samples.insert(out.samples.end(), pcm, pcm + frames);
    };
    if (!SystemSynthesizer::render(text, "gmw/en-US", SystemSynthesizer::kDefaultRate, cb)) return std::nullopt;
    return out;
}

// The lines of the engine's log that say a voice is ready.
int readyLines(Ready ready) {
    QFile log(kSupportDir() + "/tts.log");
    if (!log.open(QIODevice::ReadOnly)) return 0;
    const QString text = QString::fromUtf8(log.readAll());
    switch (ready) {
    case Ready::helpers: return static_cast<int>(text.count("voice helpers ready after "));
    case Ready::neural: return static_cast<int>(text.count(QRegularExpression("voice helper neural \\d+ ready with ")));
    case Ready::kokoro: return static_cast<int>(text.count("Kokoro ready: "));
    }
    return 0;
}

// The voice the engine warms as it starts (its settings' default).
constexpr const char* kStartVoice = "af_heart";

// Chooses the voice in the engine's settings, as the application does, and
// waits until the engine has it ready: the seconds that took from the
// engine's start. The engine's start voice is warmed as it starts, so its
// ready line is not yet there when it is chosen, or is already.
double chooseVoice(const char* voice, Ready ready, Clock::time_point engineStarted) {
    const bool startVoice = std::string_view(voice) == kStartVoice;
    const int before = startVoice ? 0 : readyLines(ready);
    const auto t0 = startVoice ? engineStarted : Clock::now();
    Http::Request put;
    put.method = "PUT";
    put.url = EngineHttp::url("/settings");
    put.headers = {{"Content-Type", "application/json"}};
    put.body = QByteArray(R"({"voice":")") + voice + "\"}";
    if (EngineHttp::perform(put).status != 200) return -1;
    while (readyLines(ready) == before && Clock::now() - t0 < std::chrono::seconds(120))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::chrono::duration<double>(Clock::now() - t0).count();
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

bool startEngine(QProcess& engine, const Family& f) {
    QFile::remove(kSupportDir() + "/tts.log");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (f.ready == Ready::kokoro) {
        // Measured however slow this machine is: the engine would hand a slow
        // model's voices to their backups.
        env.insert("QUORLINE_KOKORO_SLOW_RTF", "1000");
        if (f.threads) env.insert("QUORLINE_KOKORO_THREADS", f.threads);
    } else {
        env.insert("QUORLINE_KOKORO_HOME", kSupportDir() + "/no-kokoro");
    }
    env.insert("QUORLINE_DATA_DIR", kSupportDir());
    env.insert("QUORLINE_HTTP_PORT", QString::number(kEnginePort()));
    env.insert("QUORLINE_IDLE_TIMEOUT", "600");
    engine.setProcessEnvironment(env);
    engine.start("/usr/bin/python3", {kServerScript()});
    const auto started = Clock::now();
    while (!TTSClient::isUp() && Clock::now() - started < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return TTSClient::isUp();
}

void stopEngine(QProcess& engine) {
    engine.terminate();
    if (!engine.waitForFinished(5000)) {
        engine.kill();
        engine.waitForFinished(2000);
    }
    const auto t0 = Clock::now();
    while (TTSClient::isUp() && Clock::now() - t0 < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

double dbfs(double rms) { return rms > 0 ? 20 * std::log10(rms / 32768.0) : -INFINITY; }

}  // namespace

int main(int argc, char** argv) {
    const QString home = QDir::tempPath() + "/ql-voices-bench-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    qputenv("QUORLINE_TEST_HOME", home.toLocal8Bit());
    qputenv("QUORLINE_TEST_PORT", "18797");
    QCoreApplication app(argc, argv);
    const int perFamily = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    // The engine-voices test's everyday sentences.
    const std::vector<QString> english = {
        "Thank you for your message, I will call you tomorrow morning.",
        "The meeting has been moved to next Tuesday at ten.",
        "Please remember to bring your passport to the airport.",
        "The weather will be cold and windy for the rest of the week.",
        "She opened the door and walked into the kitchen.",
        "We need to buy bread, milk and a dozen eggs.",
        "The children played in the park until it was dark.",
        "He reads the newspaper every day before breakfast.",
        "Our train leaves from the central station at noon.",
        "The doctor said that I should drink more water.",
    };
    const std::vector<QString> italian = {
        QString::fromUtf8("La citt\u00e0 \u00e8 bella, perch\u00e9 no?"), "Domani andiamo al mare con gli amici.",
        "Il treno parte alle nove dalla stazione centrale.", "Ho comprato il pane e il latte stamattina.",
        "La riunione \u00e8 stata spostata a marted\u00ec."};
    const std::vector<QString> hindi = {
        QString::fromUtf8("नमस्ते दोस्तों, आज मौसम बहुत अच्छा है।"), QString::fromUtf8("कल हम बाज़ार जाएंगे।"),
        QString::fromUtf8("यह किताब बहुत रोचक है।"), QString::fromUtf8("मुझे चाय पसंद है।"),
        QString::fromUtf8("ट्रेन सुबह नौ बजे चलती है।")};
    const std::vector<QString> spanish = {
        QString::fromUtf8("\u00bfD\u00f3nde est\u00e1 la biblioteca municipal?"), "Mañana vamos a la playa con los amigos.",
        "El tren sale a las nueve de la estación central.", "Compré pan y leche esta mañana.",
        "La reunión se ha movido al martes."};
    const std::vector<Family> families = {
        {"espeak-ng en-us (unlevelled)", nullptr, english},
        {"Kokoro af_heart", "af_heart", english, Ready::kokoro},
        {"Kokoro af_heart, 1 thread", "af_heart", english, Ready::kokoro, "1"},
        {"Kokoro af_heart, 2 threads", "af_heart", english, Ready::kokoro, "2"},
        {"Kokoro af_bella", "af_bella", english, Ready::kokoro},
        {"Kokoro am_adam", "am_adam", english, Ready::kokoro},
        {"Kokoro am_michael", "am_michael", english, Ready::kokoro},
        {"Kokoro bf_emma", "bf_emma", english, Ready::kokoro},
        {"Kokoro bm_george", "bm_george", english, Ready::kokoro},
        {"Kokoro ef_dora", "ef_dora", spanish, Ready::kokoro},
        {"festival cmu_us_slt_arctic_hts", "af_heart", english},
        {"flite cmu_us_rms", "am_adam", english},
        {"piper en_US-joe-medium (neural)", "am_joe", english, Ready::neural},
        {"festival lp_diphone", "if_sara", italian},
        {"festival pc_diphone", "im_nicola", italian},
        {"festival hindi_NSK_diphone", "hf_alpha", hindi},
        {"espeak-ng es (engine)", "ef_dora", spanish},
    };

    QDir().mkpath(kSupportDir());
    EngineSecret::ensure();
    Recognizer recognizer;
    if (!recognizer.ready()) std::fprintf(stderr, "no recogniser: words wrong are not measured\n");
    std::printf("%-32s %11s %8s %7s %16s %10s %12s\n", "voice family", "words wrong", "load (s)", "RTF", "first audio (s)",
                "peak (MiB)", "level (dBFS)");

    int failures = 0;
    for (const Family& f : families) {
        QProcess engine;
        const auto engineStarted = Clock::now();
        if (!startEngine(engine, f)) {
            std::fprintf(stderr, "the engine did not start\n");
            return 1;
        }
        const double load = f.voice ? chooseVoice(f.voice, f.ready, engineStarted) : 0;
        double synthSeconds = 0, audioSeconds = 0, first = -1, energy = 0;
        int measured = 0, errors = 0, words = 0;
        const bool isEnglish = f.sentences == english;
        for (int i = 0; i < perFamily; ++i) {
            const QString& text = f.sentences[static_cast<size_t>(i) % f.sentences.size()];
            const auto t0 = Clock::now();
            const auto r = f.voice ? fromEngine(f.voice, text) : fromEspeak(text);
            const double took = std::chrono::duration<double>(Clock::now() - t0).count();
            if (!r || r->rate <= 0 || r->samples.empty()) {
                ++failures;
                continue;
            }
            if (first < 0) first = took;
            synthSeconds += took;
            audioSeconds += static_cast<double>(r->samples.size()) / r->rate;
            const double level = speechRms(r->samples, r->rate);
            energy += level * level;
            ++measured;
            if (isEnglish && recognizer.ready()) {
                std::vector<float> samples;
                samples.reserve(r->samples.size());
                for (const int16_t v : r->samples) samples.push_back(static_cast<float>(v) / 32768.0f);
                const auto heard = SampleRateConverter::convert(PCMBuffer::mono(std::move(samples), r->rate), AudioFormat{16000, 1});
                errors += heard ? wordErrors(text, recognizer.decode(heard->channelSamples(0)))
                                : static_cast<int>(text.split(' ', Qt::SkipEmptyParts).size());
                words += static_cast<int>(text.split(' ', Qt::SkipEmptyParts).size());
            }
        }
        const double peak = f.voice ? peakMiB(engine.processId()) : 0;
        stopEngine(engine);
        if (measured == 0) {
            std::printf("%-32s %11s %8s %7s\n", f.label, "", "", "failed");
            continue;
        }
        const QString wrong = words ? QString::asprintf("%.1f%%", 100.0 * errors / words) : QStringLiteral("-");
        const QString peakText = f.voice ? QString::asprintf("%.0f", peak) : QStringLiteral("-");
        std::printf("%-32s %11s %8.2f %7.3f %16.3f %10s %12.1f\n", f.label, qPrintable(wrong), load,
                    synthSeconds / audioSeconds, first, qPrintable(peakText), dbfs(std::sqrt(energy / measured)));
    }
    std::printf("\nnot measured: kitten-tts-cpp, tiny-tts and supertonic hold no voice weights (each downloads\n"
                "its model at first use), so none of them can speak here\n");
    std::printf("\ntarget level %.1f dBFS; load: from choosing the voice in the settings (the engine's start for %s)\n"
                "until it is ready (the Kokoro model's warm-up included);\n"
                "first audio: the family's first sentence after that; peak: the engine and its helpers\n",
                dbfs(3000.0), kStartVoice);

    QDir(home).removeRecursively();
    return failures == 0 ? 0 : 1;
}
