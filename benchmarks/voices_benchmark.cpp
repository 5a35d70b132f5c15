// The engine's voice families side by side: for each, the real-time factor
// (synthesis time over audio time), how long its helper takes to load once the
// voice is chosen, the time from its first sentence's request to the audio,
// and the speech level, with
// espeak-ng in the same run (its English as the engine
// spoke English before, and its Spanish through the engine).
//
//   voices_benchmark [sentences per family]
#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>

#include "Level.h"
#include "core/Constants.h"
#include "platform/AudioFile.h"
#include "platform/SystemSynthesizer.h"
#include "synthesis/EngineHttp.h"
#include "synthesis/EngineSecret.h"
#include "synthesis/TTSClient.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Family {
    const char* label;
    const char* voice;  // an engine id, or none for espeak-ng's own English
    std::vector<QString> sentences;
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

int readyLines() {
    QFile log(kSupportDir() + "/tts.log");
    if (!log.open(QIODevice::ReadOnly)) return 0;
    return static_cast<int>(QString::fromUtf8(log.readAll()).count("voice helpers ready after "));
}

// Chooses the voice in the engine's settings, as the application does, and
// waits until the engine has started its helper: the seconds that took.
double chooseVoice(const char* voice) {
    const int before = readyLines();
    const auto t0 = Clock::now();
    Http::Request put;
    put.method = "PUT";
    put.url = EngineHttp::url("/settings");
    put.headers = {{"Content-Type", "application/json"}};
    put.body = QByteArray(R"({"voice":")") + voice + "\"}";
    if (EngineHttp::perform(put).status != 200) return -1;
    while (readyLines() == before && Clock::now() - t0 < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double dbfs(double rms) { return rms > 0 ? 20 * std::log10(rms / 32768.0) : -INFINITY; }

}  // namespace

int main(int argc, char** argv) {
    const QString home = QDir::tempPath() + "/ql-voices-bench-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    qputenv("QUORLINE_TEST_HOME", home.toLocal8Bit());
    qputenv("QUORLINE_TEST_PORT", "18797");
    QCoreApplication app(argc, argv);
    const int perFamily = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    const std::vector<QString> english = {
        "Thank you for your message, I will call you tomorrow morning.",
        "The meeting has been moved to next Tuesday at ten.",
        "Please remember to bring your passport to the airport.",
        "The weather will be cold and windy for the rest of the week.",
        "She opened the door and walked into the kitchen.",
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
        {"festival cmu_us_slt_arctic_hts", "af_heart", english},
        {"flite cmu_us_rms", "am_adam", english},
        {"festival lp_diphone", "if_sara", italian},
        {"festival pc_diphone", "im_nicola", italian},
        {"festival hindi_NSK_diphone", "hf_alpha", hindi},
        {"espeak-ng es (engine)", "ef_dora", spanish},
    };

    QDir().mkpath(kSupportDir());
    EngineSecret::ensure();
    QProcess engine;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORLINE_DATA_DIR", kSupportDir());
    env.insert("QUORLINE_HTTP_PORT", QString::number(kEnginePort()));
    env.insert("QUORLINE_IDLE_TIMEOUT", "600");
    engine.setProcessEnvironment(env);
    engine.start("/usr/bin/python3", {kServerScript()});
    const auto started = Clock::now();
    while (!TTSClient::isUp() && Clock::now() - started < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!TTSClient::isUp()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    std::printf("engine listening after %.2f s\n\n", std::chrono::duration<double>(Clock::now() - started).count());
    std::printf("%-32s %8s %10s %16s %12s\n", "voice family", "load (s)", "RTF", "first audio (s)", "level (dBFS)");

    int failures = 0;
    for (const Family& f : families) {
        const double load = f.voice ? chooseVoice(f.voice) : 0;
        double synthSeconds = 0, audioSeconds = 0, first = -1, energy = 0;
        int measured = 0;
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
        }
        if (measured == 0) {
            std::printf("%-32s %8s %10s\n", f.label, "", "failed");
            continue;
        }
        std::printf("%-32s %8.2f %10.3f %16.3f %12.1f\n", f.label, load, synthSeconds / audioSeconds, first,
                    dbfs(std::sqrt(energy / measured)));
    }
    std::printf("\ntarget level %.1f dBFS; load: from choosing the voice in the settings until its helper is ready;\n"
                "first audio: the family's first sentence after that\n",
                dbfs(3000.0));

    engine.terminate();
    engine.waitForFinished(5000);
    QDir(home).removeRecursively();
    return failures == 0 ? 0 : 1;
}
