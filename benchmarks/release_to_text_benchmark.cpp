// Release -> text as the user waits for it, on the desktop test bed: the
// voice key held with XTest over a text field of another process while SDL's
// disk microphone plays a recording at the pace of speech, the dictation
// controller with the application's own recogniser, and the time from the
// key's release to the text appearing in the field. Beside it, in the same
// run, faster-whisper's own batch decode of the same take (the samples the
// controller recorded) on the same model and threads, greedy as the
// application decodes. Takes of 5 s and 20 s, let go in a pause and
// mid-sentence, with one language declared and with three; five rounds each
// (QUORLINE_BENCH_ROUNDS) after one that warms: release -> text as a ratio
// to the batch decode, where the time went (from the application's own log),
// and words wrong against the recordings' transcripts for the text that
// landed, the take decoded whole afterwards and the batch decode, with the
// words that differ from the batch decode's. Run it under CT2_USE_MKL=0 and
// =1 for both int8 back ends.
//
//   tests/desktop/bed.sh -- build/bin/release_to_text_benchmark [DATA_FOLDER]
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "BenchmarkSupport.h"
#include "FasterWhisperBatch.h"
#include "RecognitionScoring.h"
#include "core/Log.h"
#include "desktop/Desktop.h"
#include "dictation/DictationController.h"
#include "dictation/FieldAccess.h"
#include "dictation/HistoryStore.h"
#include "platform/files/UserDefaults.h"
#include "platform/process/Processors.h"
#include "platform/queues/RunLoop.h"
#include "recognition/WhisperEngine.h"
#include "recognition/WhisperProcessBackend.h"

namespace {

// A take as the user says it: the speech the microphone plays, when the key
// goes up (seconds into the speech), and the words the reader said up to
// then (of the transcripts).
struct Take {
    std::vector<float> played;
    double keyUp = 0;
    bool pause = true;
    QStringList said;    // the transcripts' words of every sentence begun
    int wholeWords = 0;  // of which those of the sentences finished before the key went up
};

struct Recorded {
    std::vector<float> samples;
    QStringList words;
};

std::vector<Recorded> sentencesOf(const QString& folder) {
    QFile f(folder + "/transcription");
    std::vector<Recorded> out;
    if (!f.open(QIODevice::ReadOnly)) return out;
    static const QRegularExpression line(QStringLiteral("^<s>(.*)</s>\\s*\\((.+)\\)\\s*$"));
    for (const QString& l : QString::fromUtf8(f.readAll()).split('\n')) {
        const auto m = line.match(l);
        if (!m.hasMatch()) continue;
        const auto s = WhisperEngine::pcm16k(folder + "/" + m.captured(2) + ".wav");
        if (s) out.push_back({*s, scoring::words(m.captured(1))});
    }
    return out;
}

// In a pause: the run of whole sentences whose length is nearest `seconds`,
// the key let go 0.6 s after the last word. Mid-sentence: the reading from
// its first sentence on, the key let go at `seconds` while it goes on.
Take takeOf(const std::vector<Recorded>& sentences, double seconds, bool pause) {
    Take take;
    take.pause = pause;
    size_t from = 0, to = 0;
    double best = 1e9;
    for (size_t i = 0; pause && i < sentences.size(); ++i) {
        double length = 0;
        for (size_t j = i; j < sentences.size(); ++j) {
            length += double(sentences[j].samples.size()) / 16000.0;
            if (std::abs(length - seconds) < best) best = std::abs(length - seconds), from = i, to = j + 1;
        }
    }
    if (!pause) to = sentences.size();
    for (size_t i = from; i < to; ++i) {
        const double at = double(take.played.size()) / 16000.0;
        if (!pause && at >= seconds) break;
        take.played.insert(take.played.end(), sentences[i].samples.begin(), sentences[i].samples.end());
        take.said << sentences[i].words;
        if (pause || double(take.played.size()) / 16000.0 <= seconds) take.wholeWords = int(take.said.size());
    }
    take.keyUp = pause ? double(take.played.size()) / 16000.0 + 0.6 : seconds;
    return take;
}

// Words wrong against what was said: every word of the sentences finished,
// and of the one the key cut, as many of its first words as fit best.
int wordsWrong(const QStringList& heard, const Take& take) {
    return scoring::prefixScore(heard, take.said, take.wholeWords).wrong;
}

// What the disk driver plays in as the microphone: 48 kHz mono floats, a
// quarter second of silence, the speech, then a second of silence.
bool writeMicrophone(const std::vector<float>& speech16k, const QString& path) {
    std::vector<float> all(48000 / 4, 0.0f);
    for (const float v : speech16k) all.insert(all.end(), 3, v);
    all.resize(all.size() + 48000, 0.0f);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    return f.write(reinterpret_cast<const char*>(all.data()), qint64(all.size() * sizeof(float))) > 0;
}

struct Figures {
    std::vector<double> values;
    QString line() const {
        if (values.empty()) return QStringLiteral("no figures");
        auto v = values;
        std::sort(v.begin(), v.end());
        return QString::asprintf("min %.3f  median %.3f  max %.3f s", v.front(), v[v.size() / 2], v.back());
    }
    QString median() const {
        if (values.empty()) return QStringLiteral("    -");
        auto v = values;
        std::sort(v.begin(), v.end());
        return QString::asprintf("%5.3f", v[v.size() / 2]);
    }
};

// Where one round's time went, from the application's own log lines: each
// stage's moment in seconds after the key went up.
struct Stages {
    std::optional<double> handled, decoded, pasted;
    std::optional<double> streamWait;  // how long the take's decode waited for its stream to close
    QString how = QStringLiteral("decoded whole at release");
};

Stages stagesOf(const QStringList& lines, qint64 keyUpMs) {
    Stages s;
    static const QRegularExpression stamped(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}) (.*)$"));
    static const QRegularExpression closed(QStringLiteral("its stream closed in ([0-9.]+)s"));
    for (const QString& line : lines) {
        const auto m = stamped.match(line);
        if (!m.hasMatch()) continue;
        const QDateTime at = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        const double t = double(at.toMSecsSinceEpoch() - keyUpMs) / 1000.0;
        const QString text = m.captured(2);
        if (text.startsWith(QLatin1String("dictation: take released after"))) s.handled = t;
        else if (text.startsWith(QLatin1String("dictation: ")) && text.contains(QLatin1String(" chars as ")))
            s.decoded = t;
        else if (text.startsWith(QLatin1String("paste: sent"))) s.pasted = t;
        else if (text.startsWith(QLatin1String("whisper: ")) && text.contains(QLatin1String("decoded while"))) {
            s.how = text.contains(QLatin1String("whisper: all ")) ? QStringLiteral("drafted while held")
                                                                  : QStringLiteral("windows, then the rest at release");
            const auto c = closed.match(text);
            if (c.hasMatch()) s.streamWait = c.captured(1).toDouble();
        }
    }
    return s;
}

QStringList linesAfter(const QString& file, qint64 from) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from)) return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The field's window, driven from a thread of its own: a wait for its text
// would otherwise hold this thread, which serves the controller's release,
// its paste and the clipboard's answer to the field as the application's
// main thread does, and add its polls to the figure.
class Field {
public:
    explicit Field(QStringList arguments) : worker_([this, arguments] { serve(arguments); }) {}
    ~Field() {
        {
            std::lock_guard g(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }

    // Runs `job` with the window on its thread; this thread's events are
    // served until it is done.
    template <typename Job>
    auto call(Job job) {
        using Result = decltype(job(std::declval<desktop::HelperWindow&>()));
        std::packaged_task<Result(desktop::HelperWindow&)> task(std::move(job));
        auto result = task.get_future();
        {
            std::lock_guard g(lock_);
            jobs_.push_back([&task](desktop::HelperWindow& w) {
                task(w);
                QMetaObject::invokeMethod(
                    qApp, [] {}, Qt::QueuedConnection);  // wakes the wait below
            });
        }
        wake_.notify_all();
        while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return result.get();
    }

private:
    void serve(const QStringList& arguments) {
        desktop::HelperWindow window(arguments);
        for (;;) {
            std::function<void(desktop::HelperWindow&)> job;
            {
                std::unique_lock g(lock_);
                wake_.wait(g, [&] { return stop_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job(window);
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void(desktop::HelperWindow&)>> jobs_;
    bool stop_ = false;
    std::thread worker_;
};

}  // namespace

// One kind of take's figures over its rounds.
struct Kind {
    double seconds = 0;
    bool pause = true;
    int languages = 1;
    Figures app, reference, ratio, handled, streamWait, decoded, pasted;
    int said = 0, landedWrong = 0, wholeWrong = 0, batchWrong = 0, batchWords = 0, differing = 0;
    std::map<QString, int> how;
    QString name() const {
        return QString::asprintf("%4.0f s, %s, %d language%s", seconds, pause ? "in a pause  " : "mid-sentence",
                                 languages, languages > 1 ? "s" : " ");
    }
};

QString percent(int wrong, int of) { return of > 0 ? QString::asprintf("%5.2f%%", 100.0 * wrong / of) : "    -"; }

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString data =
        (argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/share/pocketsphinx/test/data")) +
        "/librivox";
    const int rounds = std::max(1, qEnvironmentVariableIntValue("QUORLINE_BENCH_ROUNDS") ?: 5);
    if (!WhisperProcessBackend::installedAt(WhisperProcessBackend::defaultModelFolder(),
                                            WhisperProcessBackend::defaultPython())) {
        std::fprintf(stderr, "the whisper model is not installed: run scripts/setup\n");
        return 1;
    }
    const std::vector<Recorded> sentences = sentencesOf(data);
    if (sentences.empty()) {
        std::fprintf(stderr, "no recordings in %s (install pocketsphinx-testdata)\n", qPrintable(data));
        return 1;
    }
    QTemporaryDir dir;
    qputenv("QUORLINE_RECOGNISER", "whisper");
    qputenv("QUORLINE_WHISPER_IDLE_SECONDS", "100000");
    qunsetenv("SDL_DISKAUDIODELAY");
    const int threads = std::clamp(Processors::usable() / 2, 1, 4);
    bench::FasterWhisperBatch batch;
    if (!batch.start(threads)) {
        std::fprintf(stderr, "faster-whisper's batch decode did not start\n");
        return 1;
    }

    WhisperEngine whisper;
    HistoryStore history{QStringLiteral("dictationHistory"), 20,
                         std::make_shared<UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")))};
    DictationController controller{history, whisper};
    FieldAccess::system() = FieldAccess::accessibility();
    Prefs prefs;
    prefs.languagesConfirmed = true;
    controller.prefs = [&prefs] { return prefs; };
    Field field({"--title", "Release Target", "--line-edit", ""});
    const auto window = field.call([](desktop::HelperWindow& w) { return w.window(); });
    const pid_t fieldPid = field.call([](desktop::HelperWindow& w) { return w.pid(); });
    if (!window || !desktop::waitUntil([&] { return desktop::activeWindowPid() == fieldPid; }) || !controller.arm()) {
        std::fprintf(stderr, "the bed did not come up (run under tests/desktop/bed.sh)\n");
        return 1;
    }
    whisper.warm();
    const QByteArray backEnd = qgetenv("CT2_USE_MKL");
    std::printf(
        "release -> text in a field of another process, %d recogniser threads, %d rounds each (after one "
        "that warms), CT2_USE_MKL=%s\n",
        threads, rounds, backEnd.isEmpty() ? "unset" : backEnd.constData());

    std::vector<Kind> kinds;
    // QUORLINE_BENCH_LANGUAGES=1 or 3: only the takes with that many declared.
    const int onlyLanguages = qEnvironmentVariableIntValue("QUORLINE_BENCH_LANGUAGES");
    for (const int languages : {1, 3})
        if (onlyLanguages == 0 || onlyLanguages == languages)
            for (const double seconds : {5.0, 20.0})
                for (const bool pause : {true, false}) {
                    Kind kind;
                    kind.seconds = seconds;
                    kind.pause = pause;
                    kind.languages = languages;
                    kinds.push_back(kind);
                }
    for (Kind& kind : kinds) {
        const Take take = takeOf(sentences, kind.seconds, kind.pause);
        prefs.languages = {LanguagePref{QStringLiteral("en-US"), Provider::apple, QString()}};
        if (kind.languages > 1)
            for (const char* code : {"ko-KR", "de-DE"})
                prefs.languages.push_back(LanguagePref{QString::fromLatin1(code), Provider::apple, QString()});
        const QString mic = dir.filePath(QStringLiteral("mic.raw"));
        if (!writeMicrophone(take.played, mic)) return 1;
        qputenv("SDL_DISKAUDIOFILEIN", mic.toLocal8Bit());
        for (int round = 0; round <= rounds; ++round) {
            field.call([](desktop::HelperWindow& w) {
                w.send(QStringLiteral("set "));
                w.waitForLine(QStringLiteral("text"), 2);
                return w.drainLines();
            });
            const QDateTime before = QDateTime::currentDateTimeUtc();
            const qint64 logFrom = QFileInfo(Log::url()).size();
            desktop::keyDown(QStringLiteral("Alt_R"));
            desktop::waitUntil([&] { return controller.isTakeActive(); }, 5);
            desktop::waitUntil([] { return false; }, take.keyUp + 0.25);
            desktop::keyUp(QStringLiteral("Alt_R"));
            const double released = bench::now();
            const qint64 keyUpMs = QDateTime::currentMSecsSinceEpoch();
            const auto text =
                field.call([](desktop::HelperWindow& w) { return w.waitForLine(QStringLiteral("text "), 60); });
            const double arrived = bench::now();
            const auto landed = [&] { return controller.lastTake() && controller.lastTake()->date > before; };
            desktop::waitUntil([&] { return landed() && controller.settlingTakes().empty(); }, 30);
            if (!text || !landed()) {
                std::fprintf(stderr, "round %d of %s landed nothing\n", round, qPrintable(kind.name()));
                continue;
            }
            const auto& landedTake = *controller.lastTake();
            const auto [batchSeconds, batchText] =
                batch.decode(landedTake.samples, dir.filePath("take.raw"), QStringLiteral("en"), 1);
            std::fprintf(stderr, "%s round %d: %.3f s in the application, %.3f s batch\n", qPrintable(kind.name()),
                         round, arrived - released, batchSeconds);
            if (round == 0) continue;  // the first round of each kind warms both
            kind.app.values.push_back(arrived - released);
            kind.reference.values.push_back(batchSeconds);
            kind.ratio.values.push_back((arrived - released) / std::max(1e-3, batchSeconds));
            const Stages st = stagesOf(linesAfter(Log::url(), logFrom), keyUpMs);
            for (auto [figures, value] :
                 {std::pair{&kind.handled, st.handled}, std::pair{&kind.streamWait, st.streamWait},
                  std::pair{&kind.decoded, st.decoded}, std::pair{&kind.pasted, st.pasted}})
                if (value) figures->values.push_back(*value);
            ++kind.how[st.how];
            // The take decoded whole after the fact, as a release with
            // nothing decoded while it was held would have.
            whisper.closeStream();  // nothing the stream kept may serve this decode
            const QString whole = DictationController::decodeTake(whisper, landedTake.samples, landedTake.language,
                                                                  prefs, std::nullopt, std::nullopt, true, std::nullopt)
                                      .text;
            const QStringList heard = scoring::words(landedTake.text), batchWords = scoring::words(batchText);
            kind.said += int(take.said.size());
            kind.landedWrong += wordsWrong(heard, take);
            kind.wholeWrong += wordsWrong(scoring::words(whole), take);
            kind.batchWrong += wordsWrong(batchWords, take);
            kind.batchWords += int(batchWords.size());
            kind.differing += scoring::editDistance(heard, batchWords);
            if (heard != batchWords)
                std::printf("    %s round %d landed \"%s\" where the batch decode reads \"%s\"\n",
                            qPrintable(kind.name()), round, qPrintable(landedTake.text), qPrintable(batchText));
        }
        std::printf("%s  release -> text %s; batch decode %s\n", qPrintable(kind.name()), qPrintable(kind.app.line()),
                    qPrintable(kind.reference.line()));
        std::printf(
            "    after the key went up (medians, s): release handled %s, text decoded %s (of which waiting "
            "for the stream to close %s), paste key sent %s\n",
            qPrintable(kind.handled.median()), qPrintable(kind.decoded.median()), qPrintable(kind.streamWait.median()),
            qPrintable(kind.pasted.median()));
        QStringList ways;
        for (const auto& [way, n] : kind.how) ways << QStringLiteral("%1 %2").arg(n).arg(way);
        std::printf("    the rounds' takes: %s\n", qPrintable(ways.join(QStringLiteral(", "))));
        std::fflush(stdout);
    }
    std::printf(
        "\nCT2_USE_MKL=%s                     ratio to batch (min/median/max)  words wrong: landed / decoded "
        "whole / batch   differing from batch\n",
        backEnd.isEmpty() ? "unset" : backEnd.constData());
    for (const Kind& kind : kinds) {
        auto v = kind.ratio.values;
        std::sort(v.begin(), v.end());
        const QString ratio = v.empty() ? QStringLiteral("        -        ")
                                        : QString::asprintf("%.2f / %.2f / %.2f", v.front(), v[v.size() / 2], v.back());
        std::printf("%s   %s                %s / %s / %s        %s\n", qPrintable(kind.name()), qPrintable(ratio),
                    qPrintable(percent(kind.landedWrong, kind.said)), qPrintable(percent(kind.wholeWrong, kind.said)),
                    qPrintable(percent(kind.batchWrong, kind.said)),
                    qPrintable(percent(kind.differing, kind.batchWords)));
    }
    controller.disarm();
    return 0;
}
