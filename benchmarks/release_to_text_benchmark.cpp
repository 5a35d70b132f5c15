// Release -> text as the user waits for it, on the desktop test bed: the
// voice key held with XTest over a text field of another process while SDL's
// disk microphone plays a recording at the pace of speech, the dictation
// controller with the application's own recogniser, and the time from the
// key's release to the text appearing in the field. Beside it, in the same
// run, faster-whisper's own batch decode of the same take (the samples the
// controller recorded), with its default settings on the same model and
// threads. Five rounds each of a 5 s and a 20 s take (after one that warms
// both): min/median/max, the last round's two texts, and where the time
// went, from the application's own log: when the release was handled, the
// text decoded (and how much of that was the wait for the live stream to
// close), the paste key sent, how each take was decoded, and whether its
// text is the one a decode of the whole take afterwards gives.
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
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <optional>
#include <vector>

#include "BenchmarkSupport.h"
#include "core/Log.h"
#include "FasterWhisperBatch.h"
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

struct Take {
    std::vector<float> samples;
};

// Whole read-book sentences one after another until `seconds` are reached.
Take takeOf(const QString& folder, double seconds) {
    QFile f(folder + "/transcription");
    Take take;
    if (!f.open(QIODevice::ReadOnly)) return take;
    static const QRegularExpression line(QStringLiteral("^<s>(.*)</s>\\s*\\((.+)\\)\\s*$"));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    while (take.samples.size() < size_t(seconds * 16000)) {
        const size_t before = take.samples.size();
        for (const QString& l : lines) {
            const auto m = line.match(l);
            if (!m.hasMatch()) continue;
            const auto s = WhisperEngine::pcm16k(folder + "/" + m.captured(2) + ".wav");
            if (!s) continue;
            take.samples.insert(take.samples.end(), s->begin(), s->end());
            if (take.samples.size() >= size_t(seconds * 16000)) break;
        }
        if (take.samples.size() == before) break;
    }
    // Cut to the length asked for, as a user lets go mid-sentence.
    take.samples.resize(std::min(take.samples.size(), size_t(seconds * 16000)));
    return take;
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
            s.how = text.contains(QLatin1String("whisper: all "))
                        ? QStringLiteral("drafted while held")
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
                QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);  // wakes the wait below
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

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString data = (argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/share/pocketsphinx/test/data")) +
                         "/librivox";
    if (!WhisperProcessBackend::installedAt(WhisperProcessBackend::defaultModelFolder(),
                                            WhisperProcessBackend::defaultPython())) {
        std::fprintf(stderr, "the whisper model is not installed: run scripts/setup\n");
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
    prefs.languages = {LanguagePref{QStringLiteral("en-US"), Provider::apple, QString()}};
    prefs.languagesConfirmed = true;
    controller.prefs = [prefs] { return prefs; };
    Field field({"--title", "Release Target", "--line-edit", ""});
    const auto window = field.call([](desktop::HelperWindow& w) { return w.window(); });
    const pid_t fieldPid = field.call([](desktop::HelperWindow& w) { return w.pid(); });
    if (!window || !desktop::waitUntil([&] { return desktop::activeWindowPid() == fieldPid; }) ||
        !controller.arm()) {
        std::fprintf(stderr, "the bed did not come up (run under tests/desktop/bed.sh)\n");
        return 1;
    }
    whisper.warm();
    std::printf("release -> text in a field of another process, %d recogniser threads, 5 rounds each\n", threads);

    for (const double seconds : {5.0, 20.0}) {
        const Take take = takeOf(data, seconds);
        const QString mic = dir.filePath(QStringLiteral("mic.raw"));
        if (take.samples.empty() || !writeMicrophone(take.samples, mic)) {
            std::fprintf(stderr, "no recordings in %s (install pocketsphinx-testdata)\n", qPrintable(data));
            return 1;
        }
        qputenv("SDL_DISKAUDIOFILEIN", mic.toLocal8Bit());
        Figures app, reference, handled, streamWait, decoded, pasted;
        std::map<QString, int> how;
        int sameAsWhole = 0;
        for (int round = 0; round < 6; ++round) {
            field.call([](desktop::HelperWindow& w) {
                w.send(QStringLiteral("set "));
                w.waitForLine(QStringLiteral("text"), 2);
                return w.drainLines();
            });
            const QDateTime before = QDateTime::currentDateTimeUtc();
            const qint64 logFrom = QFileInfo(Log::url()).size();
            desktop::keyDown(QStringLiteral("Alt_R"));
            desktop::waitUntil([&] { return controller.isTakeActive(); }, 5);
            desktop::waitUntil([] { return false; }, double(take.samples.size()) / 16000.0 + 0.6);
            desktop::keyUp(QStringLiteral("Alt_R"));
            const double released = bench::now();
            const qint64 keyUpMs = QDateTime::currentMSecsSinceEpoch();
            const auto text =
                field.call([](desktop::HelperWindow& w) { return w.waitForLine(QStringLiteral("text "), 60); });
            const double arrived = bench::now();
            const auto landed = [&] { return controller.lastTake() && controller.lastTake()->date > before; };
            desktop::waitUntil([&] { return landed() && controller.settlingTakes().empty(); }, 30);
            if (!text || !landed()) {
                std::fprintf(stderr, "round %d of the %.0f s take landed nothing\n", round, seconds);
                continue;
            }
            const auto [batchSeconds, batchText] = batch.decode(controller.lastTake()->samples, dir.filePath("take.raw"));
            std::fprintf(stderr, "round %d: %.3f s in the application, %.3f s batch\n", round, arrived - released,
                         batchSeconds);
            if (round == 0) continue;  // the first round warms both
            app.values.push_back(arrived - released);
            reference.values.push_back(batchSeconds);
            const Stages st = stagesOf(linesAfter(Log::url(), logFrom), keyUpMs);
            for (auto [figures, value] : {std::pair{&handled, st.handled}, std::pair{&streamWait, st.streamWait},
                                          std::pair{&decoded, st.decoded}, std::pair{&pasted, st.pasted}})
                if (value) figures->values.push_back(*value);
            ++how[st.how];
            // The take decoded whole, after the fact, as a release with
            // nothing decoded while it was held would have: the text that
            // landed must be that text.
            const auto& landedTake = *controller.lastTake();
            whisper.closeStream();  // nothing the stream kept may serve this decode
            const QString whole = DictationController::decodeTake(whisper, landedTake.samples, landedTake.language,
                                                                  prefs, std::nullopt, std::nullopt, true, std::nullopt)
                                      .text;
            if (whole == landedTake.text) ++sameAsWhole;
            else std::printf("    round %d landed \"%s\" where the whole decode reads \"%s\"\n", round,
                             qPrintable(landedTake.text), qPrintable(whole));
            if (round == 5) {
                std::printf("    the application's text: %s\n", qPrintable(text->mid(5)));
                std::printf("    faster-whisper's text:  %s\n", qPrintable(batchText));
            }
        }
        std::printf("%4.1f s take  release -> text in the field  %s\n", double(take.samples.size()) / 16000.0,
                    qPrintable(app.line()));
        std::printf("%4.1f s take  faster-whisper batch decode   %s\n", double(take.samples.size()) / 16000.0,
                    qPrintable(reference.line()));
        std::printf("    after the key went up (medians, s): release handled %s, text decoded %s (of which waiting "
                    "for the stream to close %s), paste key sent %s, text in the field %s\n",
                    qPrintable(handled.median()), qPrintable(decoded.median()), qPrintable(streamWait.median()),
                    qPrintable(pasted.median()), qPrintable(app.median()));
        QStringList ways;
        for (const auto& [way, n] : how) ways << QStringLiteral("%1 %2").arg(n).arg(way);
        std::printf("    the rounds' takes: %s; %d of %d texts the same as the take decoded whole afterwards\n",
                    qPrintable(ways.join(QStringLiteral(", "))), sameAsWhole, int(app.values.size()));
    }
    controller.disarm();
    return 0;
}
