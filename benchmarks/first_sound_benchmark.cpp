// First sound of a reading: from start() to the first audible sample
// reaching the output (the reading playing, plus any silence its audio opens
// with), for a first sentence with an early comma and one without, in the
// default voice (af_heart, read by the Kokoro model), its backup (festival, the
// model absent) and the piper voice:
//   warm    the engine running, idle, and the voice used before;
//   launch  the first reading after launch, the engine started at launch and
//           the voice warmed there, as the application does;
//   cold    the first reading with the engine stopped (started by the reading).
// Beside it, in the same run, `espeak-ng -w` writing the same sentence until
// its first audible sample; and the joint's extra silence: the silence
// around the cut between the first piece and the rest in the joined audio,
// less the silence there when the voice reads the sentence whole.
// In a private test home (the engine is installed there first, once); the
// output is SDL's disk driver into /dev/null, in real time.
//
//   first_sound_benchmark [rounds] [voice]     (every voice, or those whose label has `voice`)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>

#include "EngineBenchmarkSupport.h"
#include "ReadingFirstSound.h"
#include "platform/queues/RunLoop.h"
#include "reading/OpeningClause.h"
#include "synthesis/RunSynthesizer.h"

namespace {

struct Text {
    const char* label;
    QString text;
};
const Text kTexts[] = {
    {"early comma", QStringLiteral("Hello there, this is the first sentence of the reading, and it goes on a little.")},
    {"no early comma", QStringLiteral("This first sentence of the reading has no early clause mark and goes on a little.")},
};

struct Voice {
    const char* label;
    const char* id;
    bool kokoro;        // the model installed; else its backups speak
    const char* ready;  // the engine log's line once the voice is warm
};
const Voice kVoices[] = {
    {"default (Kokoro af_heart)", "af_heart", true, "Kokoro ready: "},
    {"backup (festival slt)", "af_heart", false, "voice helpers ready after "},
    {"neural (piper joe)", "am_joe", false, "voice helper neural "},
};

using bench::kAudible;
using bench::leadingSilence;
using bench::median;
constexpr int kRate = bench::kSoundRate;

// The longest silence (5 ms windows below the audible level) between the
// start of the word before the cut and the end of the word after it.
double silenceAtCut(const std::vector<float>& samples, const std::vector<Word>& words, int cut) {
    const Word* before = nullptr;
    const Word* after = nullptr;
    for (const Word& w : words) {
        if (w.range.end() <= cut) before = &w;
        if (!after && w.range.location >= cut) after = &w;
    }
    if (!before || !after) return -1;
    const int window = kRate / 200;
    const size_t from = size_t(std::max(0.0, before->start) * kRate), to = std::min(samples.size(), size_t(after->end * kRate));
    int run = 0, longest = 0;
    for (size_t k = from; k + size_t(window) <= to; k += size_t(window)) {
        double sum = 0;
        for (int i = 0; i < window; ++i) sum += double(samples[k + size_t(i)]) * samples[k + size_t(i)];
        run = std::sqrt(sum / window) < kAudible ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return double(longest * window) / kRate;
}

struct Reading {
    double firstSound = -1;
    double jointExtra = std::nan("");
};

Reading read(const Voice& voice, const QString& text, bool joint) {
    const LanguagePref english{"en-US", Provider::kokoro, voice.id};
    auto reader = Reader::make(text, voice.id, 1.0, {english}, std::nullopt, false);
    bool playing = false;
    reader->onState = [&](bool on) { playing = playing || on; };
    const double start = bench::now();
    reader->start();
    Reading out;
    if (RunLoop::spinUntil([&] { return playing; }, 120, 0.001)) {
        const double played = bench::now() - start;
        const auto& s = reader->sentences().front();
        const auto headPath = s->audioPath;
        const double silence = headPath ? leadingSilence(*headPath) : -1;
        if (silence >= 0) out.firstSound = played + silence;
        const auto split = OpeningClause::split(text);
        // The whole sentence's audio (the two pieces joined) replaces the
        // first piece. Waited for in every case: a reading stopped while the
        // engine still makes its rest would have the next one wait for that.
        const bool whole = split && RunLoop::spinUntil([&] { return s->audioPath != headPath; }, 120, 0.005);
        if (joint && whole && s->audioPath) {
            const auto joined = AudioFile::readMono(*s->audioPath, kRate);
            auto whole = RunSynthesizer::synthesize(text, 0, english, true, std::nullopt, false);
            if (joined && whole) {
                RunSynthesizer::startAtFirstWord(whole->buffer, whole->words);
                const auto wholePath = RunSynthesizer::writeWAV(whole->buffer);
                const auto wholeSamples = wholePath ? AudioFile::readMono(*wholePath, kRate) : std::nullopt;
                if (wholePath) QDir(QFileInfo(*wholePath).path()).removeRecursively();
                const double a = silenceAtCut(*joined, s->words, split->rest);
                const double b = wholeSamples ? silenceAtCut(*wholeSamples, whole->words, split->rest) : -1;
                if (a >= 0 && b >= 0) out.jointExtra = a - b;
            }
        }
    }
    reader->stop();
    reader->deleteAudio();
    return out;
}

void stopEngine() { bench::stopEngineAndWait(); }
bool launchAndWarm(const Voice& voice) { return bench::launchAndWarm(voice.ready); }
bool useVoice(const Voice& voice) { return bench::useVoice(voice.id, voice.kokoro, voice.ready); }

double espeak(const QString& folder, const QString& text) {
    const QString path = folder + "/espeak.wav";
    const double start = bench::now();
    QProcess p;
    p.start("espeak-ng", {"-v", "en-us", "-w", path, text});
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return -1;
    const double made = bench::now() - start;
    const double silence = leadingSilence(path);
    return silence < 0 ? -1 : made + silence;
}

QString ms(double seconds) { return std::isnan(seconds) ? QStringLiteral("       -") : QString::asprintf("%8.0f", seconds * 1000); }

}  // namespace

int main(int argc, char** argv) {
    bench::useEngineHome();
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (!bench::startEngine()) return 1;
    const QString folder = bench::scratchFolder("first-sound");

    std::printf("first sound of a reading, ms (median of %d rounds); joint: extra silence at the cut, ms\n", rounds);
    std::printf("%-28s %-15s %8s %8s %8s %8s %10s %8s\n", "voice", "first sentence", "espeak", "warm", "launch", "cold",
                "warm/esp", "joint");
    for (const Voice& voice : kVoices) {
        if (!QString::fromLatin1(voice.label).contains(only)) continue;
        if (!useVoice(voice)) {
            std::printf("%-28s the voice did not become ready\n", voice.label);
            continue;
        }
        read(voice, kTexts[0].text, false);  // its data read once
        for (const Text& t : kTexts) {
            std::vector<double> reference, warm, launch, cold, joint;
            for (int r = 0; r < rounds; ++r) {
                reference.push_back(espeak(folder, t.text));
                const Reading w = read(voice, t.text, true);
                warm.push_back(w.firstSound);
                joint.push_back(w.jointExtra);
                launch.push_back(launchAndWarm(voice) ? read(voice, t.text, false).firstSound : -1);
                stopEngine();
                cold.push_back(read(voice, t.text, false).firstSound);
                launchAndWarm(voice);
            }
            const double ref = median(reference), j = median(joint, true);
            std::printf("%-28s %-15s %s %s %s %s %9.2fx %s\n", voice.label, t.label, qPrintable(ms(ref)),
                        qPrintable(ms(median(warm))), qPrintable(ms(median(launch))), qPrintable(ms(median(cold))),
                        median(warm) / ref, std::isnan(j) ? "       -" : qPrintable(QString::asprintf("%+8.1f", j * 1000)));
            std::fflush(stdout);
        }
    }
    stopEngine();
    QDir(folder).removeRecursively();
    return 0;
}
