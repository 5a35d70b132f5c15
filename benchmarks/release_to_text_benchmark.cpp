// Release -> text as the user waits for it: the application itself
// (build/bin/Quorline in a test home) on the desktop test bed, its voice key
// held with XTest over a text field of another process while SDL's disk
// microphone plays a recording at the pace of speech, and the time from the
// key's release to the text appearing in that field. The key goes up 0.3,
// 0.4 and 0.6 s after the last word of takes of about 5 s and 20 s, and
// mid-sentence 20 s into a reading; with one language declared and with
// three. Beside it, faster-whisper's own batch decode of the same audio (the
// recording up to where the application had read it at the release) on the
// same model and threads, greedy as the application decodes, and again on
// the threads of the copy the application's drafts and release decodes run
// on: release -> text as a ratio to each, where the time went (the
// application's log, down to when the draft the release waited for began
// and ended), words
// wrong against the recordings' transcripts and words differing from the
// batch decode. The int8 back end is the environment's: run it under
// CT2_USE_MKL=0 and =1.
//
//   tests/desktop/bed.sh -- build/bin/release_to_text_benchmark [DATA_FOLDER]
//
// QUORLINE_BENCH_ROUNDS (default 3) rounds of each row, after one take that
// warms each application; QUORLINE_BENCH_LANGUAGES=1 or 3 runs only those
// rows; QUORLINE_BENCH_LOG names a file the application's log is copied to.
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "BenchmarkSupport.h"
#include "FasterWhisperBatch.h"
#include "RecognitionScoring.h"
#include "core/Log.h"
#include "core/PrefsStore.h"
#include "desktop/Desktop.h"
#include "platform/files/Bundle.h"
#include "platform/process/Processors.h"
#include "recognition/SoundLevels.h"
#include "recognition/WhisperEngine.h"
#include "recognition/WhisperProcessBackend.h"
#include "shell/Terms.h"
#include "support/DiskMicrophone.h"
#include "support/ReadingEngineHome.h"

namespace {

constexpr double kRate = 16000;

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

// A take as the user says it: the speech the microphone plays, where the
// key goes up (samples into the speech, before the gap after it), and the
// words said up to then.
struct Take {
    std::vector<float> played;
    size_t keyUpAt = 0;
    QStringList said;    // the transcripts' words of every sentence begun
    int wholeWords = 0;  // of which those of the sentences finished before the key went up
};

// Where the last word ends: the end of the last frame that sounds, as the
// recogniser judges a pause.
size_t lastWordEnd(const std::vector<float>& speech) {
    const std::vector<float> levels = SoundLevels::frames(speech);
    if (levels.empty()) return speech.size();
    const float limit = SoundLevels::soundingLimit(levels);
    for (size_t i = levels.size(); i-- > 0;)
        if (levels[i] >= limit) return (i + 1) * size_t(kRate / SoundLevels::framesPerSecond);
    return speech.size();
}

// In a pause: the run of whole sentences whose length is nearest `seconds`,
// the key let go after its last word. Mid-sentence: the reading from its
// first sentence on, the key let go at `seconds` while it goes on.
Take takeOf(const std::vector<Recorded>& sentences, double seconds, bool pause) {
    Take take;
    size_t from = 0, to = 0;
    double best = 1e9;
    for (size_t i = 0; pause && i < sentences.size(); ++i) {
        double length = 0;
        for (size_t j = i; j < sentences.size(); ++j) {
            length += double(sentences[j].samples.size()) / kRate;
            if (std::abs(length - seconds) < best) best = std::abs(length - seconds), from = i, to = j + 1;
        }
    }
    if (!pause) to = sentences.size();
    for (size_t i = from; i < to; ++i) {
        if (!pause && double(take.played.size()) / kRate >= seconds) break;
        take.played.insert(take.played.end(), sentences[i].samples.begin(), sentences[i].samples.end());
        take.said << sentences[i].words;
        if (pause || double(take.played.size()) / kRate <= seconds) take.wholeWords = int(take.said.size());
    }
    take.keyUpAt = pause ? lastWordEnd(take.played) : size_t(seconds * kRate);
    return take;
}

struct Figures {
    std::vector<double> values;
    double median() const {
        auto v = values;
        std::sort(v.begin(), v.end());
        return v.empty() ? NAN : v[v.size() / 2];
    }
    QString range(const char* format = "%.2f") const {
        if (values.empty()) return QStringLiteral("-");
        auto v = values;
        std::sort(v.begin(), v.end());
        return QString::asprintf(format, v.front()) + " / " + QString::asprintf(format, v[v.size() / 2]) + " / " +
               QString::asprintf(format, v.back());
    }
};

// Where one round's time went, from the application's log: each stage's
// moment in seconds after the key went up.
struct Stages {
    std::optional<double> handled, decoded, pasted;
    std::optional<double> streamWait;  // how long the take's decode waited for its stream to close
    // The stream's last pass: how long it ran on after the take's decode
    // asked, and whether it began after the speech had ended (a draft of
    // the whole rest, begun at the pause).
    std::optional<double> passRest;
    bool passAtThePause = false;
    // That pass's start and end, in seconds after the key went up.
    std::optional<double> passBegan, passEnded;
    QString how = QStringLiteral("decoded whole at release");
};

std::optional<double> stampOf(const QString& line, qint64 keyUpMs) {
    const QDateTime at = QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!at.isValid()) return std::nullopt;
    return double(at.toMSecsSinceEpoch() - keyUpMs) / 1000.0;
}

Stages stagesOf(const QStringList& lines, qint64 keyUpMs) {
    Stages s;
    static const QRegularExpression closed(QStringLiteral("its stream closed in ([0-9.]+)s"));
    static const QRegularExpression pass(
        QStringLiteral("the speech ended at ([0-9.]+)s; the stream's last pass, over its first ([0-9.]+)s, began "
                       "([0-9.]+)s (before|after) the release's decode and ran ([0-9.]+)s"));
    for (const QString& line : lines) {
        const auto t = stampOf(line, keyUpMs);
        if (!t) continue;
        const QString text = line.mid(24);
        if (text.startsWith(QLatin1String("dictation: take released after"))) s.handled = t;
        else if (text.startsWith(QLatin1String("dictation: ")) && text.contains(QLatin1String(" chars as ")))
            s.decoded = t;
        else if (text.startsWith(QLatin1String("paste: sent"))) s.pasted = t;
        else if (text.startsWith(QLatin1String("whisper: ")) && text.contains(QLatin1String("decoded while"))) {
            s.how = text.contains(QLatin1String("whisper: all ")) ? QStringLiteral("drafted while held")
                                                                  : QStringLiteral("windows, then the rest at release");
            if (const auto c = closed.match(text); c.hasMatch()) s.streamWait = c.captured(1).toDouble();
            if (const auto p = pass.match(text); p.hasMatch()) {
                const double before = p.captured(3).toDouble() * (p.captured(4) == QLatin1String("before") ? 1 : -1);
                s.passRest = p.captured(5).toDouble() - before;
                // The line is written as the stream closes: the take's
                // decode asked for it that long before.
                if (s.streamWait) {
                    s.passBegan = *t - *s.streamWait - before;
                    s.passEnded = *s.passBegan + p.captured(5).toDouble();
                }
                // Over the whole speech and begun before the release: a
                // draft the pause started, not one that waited for a window.
                s.passAtThePause = p.captured(2).toDouble() > p.captured(1).toDouble() && before > 0;
            }
        }
    }
    return s;
}

QStringList linesAfter(const QString& file, qint64 from) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from)) return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

bool loggedSince(qint64 from, const QString& text) {
    for (const QString& line : linesAfter(Log::url(), from))
        if (line.contains(text)) return true;
    return false;
}

// One row of the table: a kind of take, the gap before the release, and the
// figures of its rounds.
struct Row {
    double seconds = 0;
    bool pause = true;
    double gap = 0;  // seconds from the last word to the release (in a pause)
    int languages = 1;
    Figures app, batch, ratio, wideRatio, handled, streamWait, decoded, pasted, passRest;
    // Of the drafts begun at the pause that the release waited for: when
    // each began after the last word, how long it ran, and how long the text
    // took to reach the field once it had ended.
    Figures draftBegan, draftRan, afterDraft;
    int passesAtThePause = 0;
    QStringList loads;
    int said = 0, landedWrong = 0, batchWrong = 0, batchWords = 0, differing = 0;
    std::map<QString, int> how;
    Row(double seconds, bool pause, double gap, int languages)
        : seconds(seconds), pause(pause), gap(gap), languages(languages) {}
    QString name() const {
        return QString::asprintf("%4.0f s, %s, %d language%s", seconds,
                                 pause ? qPrintable(QString::asprintf("let go %.1f s after", gap)) : "mid-sentence    ",
                                 languages, languages > 1 ? "s" : " ");
    }
};

QString percent(int wrong, int of) { return of > 0 ? QString::asprintf("%5.2f%%", 100.0 * wrong / of) : "    -"; }

// The application in the bed's test home, past the terms and onboarding,
// with dictation armed; its field is a window of another process.
class Application {
public:
    Application(const QStringList& languages, const QString& microphone) {
        Prefs prefs = PrefsStore::loadReadOnly();
        prefs.languages.clear();
        for (const QString& code : languages) prefs.languages.push_back(LanguagePref{code, Provider::apple, QString()});
        prefs.languagesConfirmed = true;
        prefs.onboardingDone = true;
        prefs.triedDictation = true;
        prefs.acceptedTermsVersion = Terms::version().value_or(QString());
        PrefsStore::save(prefs);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORLINE_RECOGNISER"), QStringLiteral("whisper"));
        env.insert(QStringLiteral("QUORLINE_WHISPER_IDLE_SECONDS"), QStringLiteral("100000"));
        env.insert(QStringLiteral("SDL_DISKAUDIOFILEIN"), microphone);
        env.remove(QStringLiteral("SDL_DISKAUDIODELAY"));  // the microphone plays at the pace of speech
        logFrom_ = QFileInfo(Log::url()).size();
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(Bundle::executableDir() + "/Quorline", {});
    }
    ~Application() {
        process_.terminate();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished(5000);
    }
    // The voice key's listener is up.
    bool armed() {
        return process_.waitForStarted(10000) &&
               desktop::waitUntil([&] { return loggedSince(logFrom_, QStringLiteral("hotkey: event tap active")); },
                                  60);
    }
    pid_t pid() const { return pid_t(process_.processId()); }

private:
    QProcess process_;
    qint64 logFrom_ = 0;
};

// What one take gave: seconds from the release to the text in the field,
// the text, the audio the application recorded (as near as the microphone's
// read position tells) and the log lines of the take.
struct Dictated {
    double seconds = 0;
    QString text;
    std::vector<float> recorded;
    Stages stages;
};

std::optional<Dictated> dictate(const Application& app, desktop::HelperWindow& field, const Take& take, bool pause,
                                double gap, const QString& microphone) {
    // The take before has let the microphone go.
    desktop::waitUntil([&] { return !desktop::readPosition(app.pid(), microphone); }, 30);
    if (!diskmicrophone::write(take.played, microphone)) return std::nullopt;
    field.send(QStringLiteral("set "));
    field.waitForLine(QStringLiteral("text"), 5);
    field.drainLines();
    const qint64 logFrom = QFileInfo(Log::url()).size();
    desktop::keyDown(QStringLiteral("Alt_R"));
    // Until the microphone has played the last word (or the cut), as
    // closely as its reads show: each read hands over the audio up to it.
    const qint64 target = qint64(diskmicrophone::kLead + take.keyUpAt) * diskmicrophone::kBytesPerSample;
    const double longest = bench::now() + double(take.played.size()) / kRate + 60;
    std::optional<qint64> at;
    while (!(at = desktop::readPosition(app.pid(), microphone)) || *at < target) {
        if (bench::now() > longest) {
            desktop::keyUp(QStringLiteral("Alt_R"));
            std::fprintf(stderr, "the application did not record the take\n");
            return std::nullopt;
        }
        QThread::usleep(1000);
    }
    // The read that passed the last word ended now: the word was said that
    // much before.
    const double said = bench::now() - double(*at - target) / double(48000 * sizeof(float));
    if (pause)
        while (bench::now() < said + gap) QThread::usleep(500);
    desktop::keyUp(QStringLiteral("Alt_R"));
    const double released = bench::now();
    const qint64 keyUpMs = QDateTime::currentMSecsSinceEpoch();
    // For reading beside the application's log.
    std::fprintf(stderr, "the last word at %s, the key up at %s\n",
                 qPrintable(QDateTime::fromMSecsSinceEpoch(keyUpMs - qint64((released - said) * 1000))
                                .toString(QStringLiteral("HH:mm:ss.zzz"))),
                 qPrintable(QDateTime::fromMSecsSinceEpoch(keyUpMs).toString(QStringLiteral("HH:mm:ss.zzz"))));
    const qint64 heard = desktop::readPosition(app.pid(), microphone).value_or(*at);
    const auto text = field.waitForLine(QStringLiteral("text "), 180);
    const double arrived = bench::now();
    if (!text) return std::nullopt;
    desktop::waitUntil([&] { return loggedSince(logFrom, QStringLiteral("dictation: settled")); }, 60);
    Dictated out;
    out.seconds = arrived - released;
    out.text = text->mid(5);
    std::vector<float> played(diskmicrophone::kLead, 0.0f);
    played.insert(played.end(), take.played.begin(), take.played.end());
    played.resize(played.size() + size_t(kRate), 0.0f);
    played.resize(std::min(played.size(), size_t(heard / diskmicrophone::kBytesPerSample)));
    out.recorded = std::move(played);
    out.stages = stagesOf(linesAfter(Log::url(), logFrom), keyUpMs);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    readingtest::homeRoot(QStringLiteral("ql-release-"));
    QApplication qapp(argc, argv);
    const QString data =
        (argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/share/pocketsphinx/test/data")) +
        "/librivox";
    const int rounds = std::max(1, qEnvironmentVariableIntValue("QUORLINE_BENCH_ROUNDS") ?: 3);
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
    // The application's recogniser threads, as it picks them.
    const int asked = qEnvironmentVariableIntValue("QUORLINE_WHISPER_THREADS");
    const int threads = asked > 0 ? asked : std::clamp(Processors::usable() / 2, 1, 4);
    // And on the threads of the copy a draft and the release's decode run on.
    const int wideThreads = WhisperProcessBackend::catchUpThreadsFor(threads);
    bench::FasterWhisperBatch batch, wideBatch;
    if (!batch.start(threads) || !wideBatch.start(wideThreads)) {
        std::fprintf(stderr, "faster-whisper's batch decode did not start\n");
        return 1;
    }
    const QString microphone = readingtest::homeRoot() + "/microphone.raw";
    const QString scratch = readingtest::homeRoot() + "/take.raw";
    const QByteArray backEnd = qgetenv("CT2_USE_MKL");
    std::printf(
        "release -> text in the application, into a field of another process; %d recogniser threads, "
        "%d rounds a row, CT2_USE_MKL=%s, load %s at the start\n",
        threads, rounds, backEnd.isEmpty() ? "unset" : backEnd.constData(), qPrintable(bench::loadAverage()));
    std::fflush(stdout);

    std::vector<Row> rows;
    const int onlyLanguages = qEnvironmentVariableIntValue("QUORLINE_BENCH_LANGUAGES");
    for (const int languages : {1, 3}) {
        if (onlyLanguages != 0 && onlyLanguages != languages) continue;
        for (const double seconds : {5.0, 20.0})
            for (const double gap : {0.3, 0.4, 0.6}) rows.emplace_back(seconds, true, gap, languages);
        rows.emplace_back(20.0, false, 0, languages);
    }
    int failures = 0;
    for (size_t first = 0; first < rows.size();) {
        const int languages = rows[first].languages;
        size_t end = first;
        while (end < rows.size() && rows[end].languages == languages) ++end;
        QStringList codes{QStringLiteral("en-US")};
        if (languages > 1) codes << QStringLiteral("ko-KR") << QStringLiteral("de-DE");
        if (!diskmicrophone::write(takeOf(sentences, 5, true).played, microphone)) return 1;
        Application app(codes, microphone);
        if (!app.armed()) {
            std::fprintf(stderr, "the application did not arm its voice key (run under tests/desktop/bed.sh)\n");
            return 1;
        }
        desktop::HelperWindow field({"--title", "Release Target", "--line-edit", ""});
        if (!field.window() || !desktop::waitUntil([&] { return desktop::activeWindowPid() == field.pid(); }, 30)) {
            std::fprintf(stderr, "the field did not take the focus\n");
            return 1;
        }
        // One take that loads the model and warms both recognisers.
        if (const Take warm = takeOf(sentences, 5, true); dictate(app, field, warm, true, 0.6, microphone))
            batch.decode(warm.played, scratch, QStringLiteral("en"), 1);
        for (size_t r = first; r < end; ++r) {
            Row& row = rows[r];
            const Take take = takeOf(sentences, row.seconds, row.pause);
            for (int round = 1; round <= rounds; ++round) {
                const auto got = dictate(app, field, take, row.pause, row.gap, microphone);
                if (!got) {
                    std::fprintf(stderr, "round %d of %s landed nothing\n", round, qPrintable(row.name()));
                    ++failures;
                    continue;
                }
                const auto [batchSeconds, batchText] = batch.decode(got->recorded, scratch, QStringLiteral("en"), 1);
                const double wideSeconds = wideBatch.decode(got->recorded, scratch, QStringLiteral("en"), 1).first;
                const QString load = bench::loadAverage();
                std::fprintf(stderr,
                             "%s round %d: %.3f s in the application, %.3f s batch, %.3f s on %d threads (load %s)\n",
                             qPrintable(row.name()), round, got->seconds, batchSeconds, wideSeconds, wideThreads,
                             qPrintable(load));
                row.loads << load;
                row.app.values.push_back(got->seconds);
                row.batch.values.push_back(batchSeconds);
                row.ratio.values.push_back(got->seconds / std::max(1e-3, batchSeconds));
                row.wideRatio.values.push_back(got->seconds / std::max(1e-3, wideSeconds));
                for (auto [figures, value] :
                     {std::pair{&row.handled, got->stages.handled}, std::pair{&row.streamWait, got->stages.streamWait},
                      std::pair{&row.decoded, got->stages.decoded}, std::pair{&row.pasted, got->stages.pasted}})
                    if (value) figures->values.push_back(*value);
                ++row.how[got->stages.how];
                // Only a pass the release still waited for.
                if (got->stages.passRest && *got->stages.passRest > 0) {
                    row.passRest.values.push_back(*got->stages.passRest);
                    if (got->stages.passAtThePause) ++row.passesAtThePause;
                    if (got->stages.passAtThePause && got->stages.passBegan && row.pause) {
                        row.draftBegan.values.push_back(*got->stages.passBegan + row.gap);
                        row.draftRan.values.push_back(*got->stages.passEnded - *got->stages.passBegan);
                        row.afterDraft.values.push_back(got->seconds - *got->stages.passEnded);
                    }
                }
                const QStringList heard = scoring::words(got->text), batchWords = scoring::words(batchText);
                row.said += int(take.said.size());
                row.landedWrong += scoring::prefixScore(heard, take.said, take.wholeWords).wrong;
                row.batchWrong += scoring::prefixScore(batchWords, take.said, take.wholeWords).wrong;
                row.batchWords += int(batchWords.size());
                row.differing += scoring::editDistance(heard, batchWords);
                if (heard != batchWords)
                    std::printf("    %s round %d landed \"%s\" where the batch decode reads \"%s\"\n",
                                qPrintable(row.name()), round, qPrintable(got->text), qPrintable(batchText));
            }
            QStringList ways;
            for (const auto& [way, n] : row.how) ways << QStringLiteral("%1 %2").arg(n).arg(way);
            std::printf(
                "%s  release -> text %s s, batch %s s; after the key went up (medians, s): handled %.3f, "
                "decoded %.3f (waiting for the stream %.3f), pasted %.3f; %s\n",
                qPrintable(row.name()), qPrintable(row.app.range("%.3f")), qPrintable(row.batch.range("%.3f")),
                row.handled.median(), row.decoded.median(), row.streamWait.median(), row.pasted.median(),
                qPrintable(ways.join(QStringLiteral(", "))));
            if (!row.passRest.values.empty())
                std::printf(
                    "    the release waited for a pass under way in %zu rounds (%d of them a draft begun at "
                    "the pause), which ran on %s s after the take's decode asked\n",
                    row.passRest.values.size(), row.passesAtThePause, qPrintable(row.passRest.range("%.3f")));
            if (!row.draftBegan.values.empty())
                std::printf(
                    "    the draft began %s s after the last word and ran %s s; the text was in the field %s s "
                    "after it ended\n",
                    qPrintable(row.draftBegan.range("%.3f")), qPrintable(row.draftRan.range("%.3f")),
                    qPrintable(row.afterDraft.range("%.3f")));
            std::fflush(stdout);
        }
        first = end;
    }
    std::printf(
        "\nCT2_USE_MKL=%s                         release -> text / batch (%d threads; %d threads)   words wrong: "
        "landed / batch   differing from batch   load\n",
        backEnd.isEmpty() ? "unset" : backEnd.constData(), threads, wideThreads);
    for (const Row& row : rows)
        std::printf("%s      %-18s; %-18s        %s / %s          %s            %s\n", qPrintable(row.name()),
                    qPrintable(row.ratio.range()), qPrintable(row.wideRatio.range()),
                    qPrintable(percent(row.landedWrong, row.said)), qPrintable(percent(row.batchWrong, row.said)),
                    qPrintable(percent(row.differing, row.batchWords)), qPrintable(row.loads.join(QLatin1Char(' '))));
    if (const QString keep = qEnvironmentVariable("QUORLINE_BENCH_LOG"); !keep.isEmpty()) {
        QFile::remove(keep);
        QFile::copy(Log::url(), keep);
    }
    return failures > 0 ? 1 : 0;
}
