// First sound of a reading and the pause at its first joint, measured at the
// output: SDL's disk driver writes it, in real time, into a pipe this program
// reads, stamping each piece with the time it came. For a first sentence with
// an early comma, one with a clause of a few words and one cut between words,
// in the default voice (af_heart, read by the Kokoro model), its backup
// (festival, the model absent) and the piper voice:
//   warm     the engine running, idle, and the voice used before;
//   launch   the first reading after launch: asked as soon as the engine
//            answers (the tray icon shows then), while it warms the voice;
//   relaunch the engine left running with its voices put away, as Quit
//            leaves it; a launch that finds it so asks for its voice, as
//            the application's does, and a reading is asked 1 s later;
//   direct   Kokoro called directly in a process of its own (the helper's
//            model, session, threads and tokens) on the same first piece,
//            and on the whole first sentence; beside it, the same on the
//            model's graph as installed, before the first pieces' rewrite;
//   engine   the first piece asked of the engine as the reader asks it, until
//            its audio is in hand: what the engine and helper add to the
//            model's time, and what the reader and output add after it;
//   espeak   `espeak-ng -w` writing the sentence until its first audible sample;
//   joint    the silence at the output around the cut between the first
//            piece and the rest (silent frames, and time the device was
//            closed), less the silence there when the voice reads the
//            sentence whole; "file": the same in the joined audio.
// Median and range over the rounds; the machine's load beside each row.
//
//   first_sound_benchmark [rounds] [voice]     (every voice, or those whose label has `voice`)
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "EngineBenchmarkSupport.h"
#include "OutputCapture.h"
#include "OutputGaps.h"
#include "ReadingFirstSound.h"
#include "platform/queues/RunLoop.h"
#include "reading/OpeningClause.h"
#include "reading/OpeningPace.h"
#include "synthesis/RunSynthesizer.h"
#include "synthesis/TTSClient.h"

namespace {

struct Voice;
std::optional<OpeningClause::Cut> cutAsTheReader(const Voice& voice, const QString& text);

struct Text {
    const char* label;
    QString text;
};
const Text kTexts[] = {
    {"comma opening",
     QStringLiteral("Hello there, this is the first sentence of the reading, and it goes on a little.")},
    {"clause", QStringLiteral("When the storm came in, the old lighthouse stood alone at the edge of the cliff.")},
    {"word cut", QStringLiteral("The old lighthouse stood at the edge of the cliff above the dark and restless sea.")},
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

std::optional<OpeningClause::Cut> cutAsTheReader(const Voice& voice, const QString& text) {
    return OpeningClause::split(text, OpeningPace::headWords(QString::fromLatin1(voice.id),
                                                             OpeningClause::wordCount(text), OpeningPace::busyNow()));
}

using bench::kAudible;
using bench::median;
constexpr int kRate = bench::kSoundRate;
constexpr size_t kWindow = 240;  // 5 ms of output
constexpr double kWindowSeconds = double(kWindow) / bench::kDeviceRate;

// The longest run of windows below the audible level in `levels` (5 ms each)
// between seconds `from` and `to`.
double longestSilence(const std::vector<float>& levels, double from, double to) {
    int run = 0, longest = 0;
    const size_t a = size_t(std::max(0.0, from) / kWindowSeconds),
                 b = std::min(levels.size(), size_t(to / kWindowSeconds));
    for (size_t k = a; k < b; ++k) {
        run = levels[k] < kAudible ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest * kWindowSeconds;
}

// 5 ms window levels of a sound file.
std::vector<float> fileLevels(const std::vector<float>& samples, int rate) {
    std::vector<float> out;
    const size_t window = size_t(rate) / 200;
    for (size_t k = 0; k + window <= samples.size(); k += window) {
        double sum = 0;
        for (size_t i = 0; i < window; ++i) sum += double(samples[k + i]) * samples[k + i];
        out.push_back(float(std::sqrt(sum / double(window))));
    }
    return out;
}

// The output of one reading as 5 ms window levels from its first frame, a
// device closed between two openings counted as silence.
std::vector<float> playedLevels(const std::vector<bench::Session>& sessions) {
    std::vector<float> out;
    for (size_t k = 0; k < sessions.size(); ++k) {
        if (k > 0) {
            const double end = sessions[k - 1].lastAt + double(sessions[k - 1].lastFrames) / bench::kDeviceRate;
            out.resize(out.size() + size_t(std::max(0.0, sessions[k].firstAt - end) / kWindowSeconds), 0.0f);
        }
        out.insert(out.end(), sessions[k].left.begin(), sessions[k].left.end());
    }
    return out;
}

// The words either side of the cut: the one that ends before it and the one that starts after.
std::pair<const Word*, const Word*> aroundCut(const std::vector<Word>& words, int cut) {
    const Word* before = nullptr;
    const Word* after = nullptr;
    for (const Word& w : words) {
        if (w.range.end() <= cut) before = &w;
        if (!after && w.range.location >= cut) after = &w;
    }
    return {before, after};
}

// The silence at the cut in audio whose words are `words`, `late` seconds of
// the device's own closing allowed for after the word before it.
double pauseAtCut(const std::vector<float>& levels, const std::vector<Word>& words, int cut, double late = 0) {
    const auto [before, after] = aroundCut(words, cut);
    if (!before || !after) return -1;
    return longestSilence(levels, before->start, after->end + late);
}

// The whole sentence read at once by the voice: its own pause at the cut.
double ownPause(const QString& text, const LanguagePref& voice, int cut) {
    auto whole = RunSynthesizer::synthesize(text, 0, voice, true, std::nullopt, false);
    if (!whole) return -1;
    RunSynthesizer::startAtFirstWord(whole->buffer, whole->words);
    const auto path = RunSynthesizer::writeWAV(whole->buffer);
    const auto samples = path ? AudioFile::readMono(*path, kRate) : std::nullopt;
    if (path) QDir(QFileInfo(*path).path()).removeRecursively();
    return samples ? pauseAtCut(fileLevels(*samples, kRate), whole->words, cut) : -1;
}

struct Reading {
    double firstSound = -1;
    double joint = std::nan("");      // at the output, beyond the voice's own pause
    double fileJoint = std::nan("");  // in the joined audio, the same
    double ready = std::nan("");      // a relaunch's: when the engine logged its voice ready, after the launch
};

Reading read(bench::PipeListener& listener, const Voice& voice, const QString& text, bool joint) {
    const LanguagePref english{"en-US", Provider::kokoro, voice.id};
    listener.take();
    auto reader = Reader::make(text, voice.id, 1.0, {english}, std::nullopt, false);
    bool playing = false, finished = false;
    reader->onState = [&](bool on) { playing = playing || on; };
    reader->onFinish = [&] { finished = true; };
    reader->onError = [&](const QString&, PlaybackError) { finished = true; };
    const auto split = cutAsTheReader(voice, text);
    const double start = bench::now();
    reader->start();
    Reading out;
    if (!RunLoop::spinUntil([&] { return playing; }, 120, 0.001)) {
        reader->stop();
        return out;
    }
    const auto& s = reader->pieces().front();
    const auto headPath = s->audioPath;
    if (joint) {
        RunLoop::spinUntil([&] { return finished; }, 120, 0.005);
    } else {
        // The whole sentence's audio is waited for in every case: a reading
        // stopped while the engine still makes its rest would have the next one wait for that.
        RunLoop::spinUntil([&] { return !split || s->audioPath != headPath; }, 120, 0.005);
        RunLoop::spinUntil([&] { return listener.heard(); }, 5, 0.001);
        RunLoop::spin(0.3);  // the first piece's opening written out
    }
    const std::vector<bench::Session> sessions = listener.take();
    const std::vector<float> played = playedLevels(sessions);
    if (!sessions.empty()) {
        const auto first = std::find_if(played.begin(), played.end(), [](float v) { return v >= kAudible; });
        if (first != played.end())
            out.firstSound = sessions.front().firstAt - start + double(first - played.begin()) * kWindowSeconds;
    }
    if (joint && split && s->audioPath && s->audioPath != headPath) {
        const double own = ownPause(text, english, split->rest);
        const auto joined = AudioFile::readMono(*s->audioPath, kRate);
        const std::vector<float> file = joined ? fileLevels(*joined, kRate) : std::vector<float>{};
        // How much later the output's last sound came than the audio's: the
        // time it waited, all of it at the joint in a one-sentence reading.
        const auto lastSound = [](const std::vector<float>& levels) {
            const auto at = std::find_if(levels.rbegin(), levels.rend(), [](float v) { return v >= kAudible; });
            return double(levels.rend() - at) * kWindowSeconds;
        };
        const double late = std::max(0.0, lastSound(played) - lastSound(file));
        const double atOutput = pauseAtCut(played, s->words, split->rest, late);
        const double inFile = joined ? pauseAtCut(file, s->words, split->rest) : -1;
        if (own >= 0 && atOutput >= 0) out.joint = atOutput - own;
        if (own >= 0 && inFile >= 0) out.fileJoint = inFile - own;
    }
    reader->stop();
    bench::waitForEngineIdle();
    reader->deleteAudio();
    return out;
}

// Kokoro in a process of its own, as the helper runs it for what a listener
// waits for (from just before the first word): one line of text in, the
// milliseconds of the model's run on the quick session out.
class DirectKokoro {
public:
    bool start() {
        // The graph as installed is timed beside the one the engine loads.
        static const char* const code = R"(
import sys, time
sys.path.insert(0, sys.argv[1])
import kokoro_model as k
k.spinning = lambda *_: sys.argv[3] == "1"    # as the engine's helper decided
m = k.Model(sys.argv[2])
installed = m.open_session(m.threads[m.session], m.spin, m.source)
style = m.style("af_heart")
def tokens(text):
    return k.tokenize(text, "a", m.phonemes, m.vocab)[0]
for session in (m.session, installed):
    m.run_on(session, tokens("Ready."), style, 1.0)
print("ready", flush=True)
for line in sys.stdin:
    t = tokens(line.strip())
    took = []
    for session in (m.session, installed):
        a = time.monotonic()
        m.run_on(session, t, style, 1.0, k.LEAD_FRAMES)
        took.append((time.monotonic() - a) * 1000)
    print("%.2f %.2f" % tuple(took), flush=True)
)";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUORLINE_DATA_DIR", kSupportDir());  // the engine's folder, where its copies are
        process_.setProcessEnvironment(env);
        // Its threads spin as the engine's helper's do: it decides by the load
        // at its start, and the machine's may have changed since.
        const bool spins = bench::kokoroLogOfThisLaunch().split('\n').constFirst().contains("(spinning)");
        bench::startKokoroPython(process_, code, {spins ? QStringLiteral("1") : QStringLiteral("0")});
        return reply() == "ready";
    }
    // Seconds the model took on `text`: the graph the engine loads, and as installed.
    std::pair<double, double> run(const QString& text) {
        process_.write(text.simplified().toUtf8() + "\n");
        const QList<QByteArray> ms = reply().split(' ');
        bool ok = ms.size() == 2;
        const double loaded = ok ? ms[0].toDouble(&ok) : 0, installed = ok ? ms[1].toDouble(&ok) : 0;
        return ok ? std::pair{loaded / 1000, installed / 1000} : std::pair{-1.0, -1.0};
    }
    ~DirectKokoro() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) process_.kill();
    }

private:
    QByteArray reply() {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(120000)) return {};
        return process_.readLine().trimmed();
    }
    QProcess process_;
};

// The engine started afresh and a reading asked of it at once, as at launch.
Reading readAtLaunch(bench::PipeListener& listener, const Voice& voice, const QString& text) {
    bench::stopEngineAndWait();
    QFile::remove(kSupportDir() + "/tts.log");
    if (!enginetest::inBackground([] { return Supervisor::shared().prepareReading(); })) return {};
    const Reading out = read(listener, voice, text, false);
    RunLoop::spinUntil([&] { return bench::engineLog().contains(QString::fromLatin1(voice.ready)); }, 120, 0.01);
    return out;
}

// Quit, then a launch that finds the engine running (it asks the engine to
// load its settings' voice, as the application's launch does), and a
// reading asked a second after that launch.
Reading readAtRelaunch(bench::PipeListener& listener, const Voice& voice, const QString& text) {
    enginetest::inBackground([] {
        TTSClient::unloadVoices();
        return true;
    });
    const qsizetype logged = bench::engineLog().size();
    const QDateTime launched = QDateTime::currentDateTime();
    std::thread launch([] {
        if (TTSClient::isUp() && Supervisor::shared().prepareReading()) TTSClient::warmVoice();
    });
    RunLoop::spin(1.0);
    Reading out = read(listener, voice, text, false);
    launch.join();
    const auto readyLine = [&] {
        const QString log = bench::engineLog().mid(logged);
        const qsizetype at = log.indexOf(QString::fromLatin1(voice.ready));
        return at < 0 ? QString() : log.mid(log.lastIndexOf('\n', at) + 1, 23);
    };
    RunLoop::spinUntil([&] { return !readyLine().isEmpty(); }, 120, 0.01);
    const QDateTime ready = QDateTime::fromString(readyLine(), QStringLiteral("yyyy-MM-dd hh:mm:ss,zzz"));
    if (ready.isValid()) out.ready = double(launched.msecsTo(ready)) / 1000;
    return out;
}

double espeak(const QString& folder, const QString& text) {
    const QString path = folder + "/espeak.wav";
    const double start = bench::now();
    QProcess p;
    p.start("espeak-ng", {"-v", "en-us", "-w", path, text});
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return -1;
    const double made = bench::now() - start;
    const double silence = bench::leadingSilence(path);
    return silence < 0 ? -1 : made + silence;
}

// "median (low–high)" in ms, or a dash when nothing was measured.
QString figure(std::vector<double> v, bool signedValues = false) {
    const double m = median(v, signedValues);
    if (std::isnan(m)) return QStringLiteral("-");
    v.erase(std::remove_if(v.begin(), v.end(), [&](double x) { return std::isnan(x) || (!signedValues && x < 0); }),
            v.end());
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return QString::asprintf(signedValues ? "%+.0f (%+.0f..%+.0f)" : "%.0f (%.0f-%.0f)", m * 1000, *lo * 1000,
                             *hi * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString folder = bench::scratchFolder("first-sound");
    const auto pipe = bench::outputThroughPipe(folder);
    if (!pipe) return 1;
    QCoreApplication app(argc, argv);
    if (!bench::startEngine()) return 1;
    Reader::setTestMute(false);  // the output is what is measured
    // Left to the end of the process: the output may be open until then.
    auto& listener = *new bench::PipeListener(*pipe, kWindow);

    std::printf(
        "first sound of a reading at the output, ms: median (range) of %d rounds; joint: silence at the cut "
        "beyond the voice's own pause there, ms (target: at most +10)\n",
        rounds);
    for (const Voice& voice : kVoices) {
        if (!QString::fromLatin1(voice.label).contains(only)) continue;
        if (!bench::useVoice(voice.id, voice.kokoro, voice.ready)) {
            std::printf("%s: the voice did not become ready\n", voice.label);
            continue;
        }
        DirectKokoro direct;
        const bool hasDirect = voice.kokoro && direct.start();
        read(listener, voice, kTexts[0].text, false);  // its data read once
        std::printf("\n%s\n", voice.label);
        for (const Text& t : kTexts) {
            QString head;
            std::vector<double> reference, warm, launch, relaunch, relaunchReady, piece, whole, pieceAsInstalled,
                wholeAsInstalled, added, joint, fileJoint, engine, enginePath, playPath;
            const LanguagePref english{"en-US", Provider::kokoro, voice.id};
            for (int r = 0; r < rounds; ++r) {
                // The first piece as the reader will cut it now (it learns from each reading).
                const auto split = cutAsTheReader(voice, t.text);
                head = split ? t.text.left(split->rest) : t.text;
                reference.push_back(espeak(folder, t.text));
                if (hasDirect) {
                    const auto [first, firstAsInstalled] = direct.run(head);
                    const auto [all, allAsInstalled] = direct.run(t.text);
                    piece.push_back(first);
                    pieceAsInstalled.push_back(firstAsInstalled);
                    whole.push_back(all);
                    wholeAsInstalled.push_back(allAsInstalled);
                }
                // The first piece asked of the engine as the reader asks it, to the audio in hand.
                const double asked = bench::now();
                const bool made = RunSynthesizer::synthesize(head, 0, english, true, std::nullopt, false).has_value();
                engine.push_back(made ? bench::now() - asked : -1);
                if (hasDirect && made && piece.back() >= 0) enginePath.push_back(engine.back() - piece.back());
                const Reading w = read(listener, voice, t.text, true);
                warm.push_back(w.firstSound);
                if (made && w.firstSound >= 0) playPath.push_back(w.firstSound - engine.back());
                joint.push_back(w.joint);
                fileJoint.push_back(w.fileJoint);
                if (hasDirect && w.firstSound >= 0 && piece.back() >= 0) added.push_back(w.firstSound - piece.back());
                launch.push_back(readAtLaunch(listener, voice, t.text).firstSound);
                const Reading again = readAtRelaunch(listener, voice, t.text);
                relaunch.push_back(again.firstSound);
                relaunchReady.push_back(again.ready);
            }
            const double ratio = median(launch) / median(warm);
            std::printf("  %-13s \"%s|\" (load %s)\n", t.label, qPrintable(head.trimmed()),
                        qPrintable(bench::loadAverage()));
            std::printf("    warm %s   launch %s (%.2fx warm; target 1.2x)   espeak-ng -w %s\n",
                        qPrintable(figure(warm)), qPrintable(figure(launch)), ratio, qPrintable(figure(reference)));
            std::printf(
                "    relaunch, asked 1 s after it, %s (%.2fx warm; target 1.1x; %.2fx Kokoro direct's first piece)\n",
                qPrintable(figure(relaunch)), median(relaunch) / median(warm), median(relaunch) / median(piece));
            std::printf("    relaunch: the voice logged ready %s after the launch\n",
                        qPrintable(figure(relaunchReady)));
            if (hasDirect)
                std::printf(
                    "    Kokoro direct: first piece %s, whole sentence %s; the project adds %s (target 15)\n"
                    "    Kokoro direct, the graph as installed: first piece %s, whole sentence %s\n",
                    qPrintable(figure(piece)), qPrintable(figure(whole)), qPrintable(figure(added, true)),
                    qPrintable(figure(pieceAsInstalled)), qPrintable(figure(wholeAsInstalled)));
            std::printf(
                "    the first piece from the engine %s: beyond the model %s; the reader and output after it %s\n",
                qPrintable(figure(engine)), qPrintable(figure(enginePath, true)), qPrintable(figure(playPath, true)));
            std::printf("    joint at the output %s, in the joined file %s\n", qPrintable(figure(joint, true)),
                        qPrintable(figure(fileJoint, true)));
            std::fflush(stdout);
        }
    }
    bench::stopEngineAndWait();
    QDir(folder).removeRecursively();
    QDir(enginetest::home().root).removeRecursively();  // its engine, and the model's optimised copy
    std::fflush(stdout);
    std::_Exit(0);
}
