// The recognisers side by side, in one run, on pocketsphinx-testdata's
// recordings of real speech with known transcripts (the read-book sentences
// and the card names): pocketsphinx's own program (pocketsphinx_batch, timed
// on the same files) as the reference, then our pocketsphinx backend and
// whisper base and small where installed. For each: words wrong (written
// forms normalised), real-time factor on 1 and 4 threads, load time, peak
// memory, and release -> final text for a 5 s and a 20 s take fed at the pace
// of speech (live words read every quarter second, as live typing does).
// The context prompt's gain is shown on held-out recordings: each
// recording's prompt holds only the other recordings' sentences. Korean and
// Japanese sentences rendered by espeak-ng (the engine's voice for both) are
// scored by characters wrong.
//
//   recognition_benchmark [DATA_FOLDER]   (default /usr/share/pocketsphinx/test/data)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

#include "BenchmarkSupport.h"
#include "FasterWhisperBatch.h"
#include "RecognitionScoring.h"
#include "platform/process/Processors.h"
#include "recognition/PocketsphinxBackend.h"
#include "recognition/WhisperEngine.h"
#include "recognition/WhisperProcessBackend.h"

namespace {

// One reference recording. The id names the audio file, matches pocketsphinx_batch's hypotheses
// back to their recording, and keeps a recording's own transcript out of its prompt. readSpeech
// marks the read-book sentences, which are scored apart from the card names.
struct Recording {
    QString id, file, transcript;
    bool readSpeech = false;
};

// "<s> words </s> (id)" lines beside "id.wav" files.
std::vector<Recording> recordings(const QString& folder, const QString& list, bool readSpeech) {
    // An unopenable list gives an empty result, and a line that doesn't fit the pattern is
    // skipped. The audio file isn't checked here: decodeAll leaves out a recording whose samples
    // can't be read.
    std::vector<Recording> out;
    QFile f(folder + "/" + list);
    if (!f.open(QIODevice::ReadOnly)) return out;
    QTextStream in(&f);
    static const QRegularExpression line(QStringLiteral("^<s>(.*)</s>\\s*\\((.+)\\)\\s*$"));
    while (!in.atEnd()) {
        const auto m = line.match(in.readLine());
        if (m.hasMatch())
            out.push_back({m.captured(2), folder + "/" + m.captured(2) + ".wav", m.captured(1).simplified(), readSpeech});
    }
    return out;
}

// Running totals, so rates are pooled and not averaged per recording. One error in 4 words plus
// one in 16 gives 2 / 20 = 10%, where the mean of the two rates would be about 15.6%.
struct Score {
    int errors = 0, words = 0;
    double seconds = 0, audio = 0;
    void add(const Score& o) {
        errors += o.errors;
        words += o.words;
        seconds += o.seconds;
        audio += o.audio;
    }
    // Inserted words count as errors too, so this can pass 100%. The floor of one word avoids a
    // division by zero when nothing was scored.
    double rate() const { return 100.0 * errors / std::max(1, words); }
    // Processing time over audio time: 2 s spent on 10 s of audio is 0.2, and below 1 is faster
    // than real time. It means nothing for scores added with zero seconds, such as the prompted
    // ones.
    double rtf() const { return seconds / std::max(audio, 1e-9); }
};

// Transcript and recognised text pass through the same scoring::words, so differences that it
// normalises away cost nothing. The word count is the transcript's, which is what the error rate
// is measured against.
Score score(const Recording& r, const QString& text, double seconds, double audio) {
    const QStringList want = scoring::words(r.transcript);
    return {scoring::editDistance(want, scoring::words(text)), int(want.size()), seconds, audio};
}

// Peak resident memory of a process, in MiB (VmHWM).
double peakMiB(int pid) {
    // For a line such as "VmHWM:   20480 kB", dropping the six characters of the label and
    // trimming leaves "20480 kB"; the first field over 1024 is 20 MiB. The process must still be
    // running, as its /proc entry goes with it and the result is then 0.
    QFile f(QString("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0;
}

// Resident memory at this moment, not a peak. main takes it before and after a backend's work and
// reports the growth, for a backend that runs inside this process.
double residentMiB() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0;
}

// Describes how to build a recogniser, not a built one: make is called several times per
// contender, for the engine's two backends and again for the single-thread run.
struct Contender {
    QString name;
    // A backend on `threads` threads; none when this one cannot.
    std::function<std::unique_ptr<SpeechModelBackend>(int threads)> make;
    // Also tells main that the backend lives in a process of its own. main casts the backend of a
    // threaded contender to WhisperProcessBackend to get its process id, so a contender of another
    // type must leave this false.
    bool threaded = false;
};

// Totals of one run over the set. read is the part of all that comes from read-book sentences;
// prompted covers those same sentences decoded a second time with context, and carries no time.
struct Pass {
    Score read, all, prompted;
    QStringList lines;
};

// Decodes the recordings one after another, timing the plain decode but not the reading of the
// file. With prompts on, a read-book sentence is decoded again, and that second decode stays out
// of the timing.
Pass decodeAll(WhisperEngine& engine, const std::vector<Recording>& set, bool withPrompts) {
    Pass p;
    for (const Recording& r : set) {
        const auto samples = WhisperEngine::pcm16k(r.file);
        if (!samples) continue;
        const double audio = double(samples->size()) / 16000.0;
        QElapsedTimer clock;
        clock.start();
        QString text;
        try {
            text = engine.decode(*samples, QStringLiteral("en"), {}, std::nullopt, std::nullopt, false).text;
        } catch (const WhisperEngine::Failure& f) {
            // The failure text is scored like recognised words, so a failed decode raises the
            // error rate and shows in the printed lines, where skipping it would flatter the
            // result.
            text = "[" + f.errorDescription() + "]";
        }
        const Score s = score(r, text, double(clock.nsecsElapsed()) / 1e9, audio);
        p.all.add(s);
        if (r.readSpeech) p.read.add(s);
        p.lines << QString::asprintf("    %5.1f%%  %s", 100.0 * s.errors / std::max(1, s.words), qPrintable(text));
        if (!withPrompts || !r.readSpeech) continue;
        // The other read-book sentences, as text before the caret would be.
        QStringList others;
        // The recording's own transcript is left out by id. With it in the prompt, the model would
        // be handed the answer and the gain would mean nothing.
        for (const Recording& o : set)
            if (o.readSpeech && o.id != r.id) others << o.transcript;
        try {
            text = engine.decode(*samples, QStringLiteral("en"), {}, std::nullopt, others.join(". ") + ".", false).text;
        } catch (const WhisperEngine::Failure&) {
            // Without this, text would still hold the unprompted result, and the failure would be
            // scored as if the prompt had worked. Empty text counts each word of the transcript as
            // missed.
            text.clear();
        }
        p.prompted.add(score(r, text, 0, audio));
    }
    return p;
}

// Feeds the take at the pace of speech into the live stream, reading the
// words every quarter second; at the end of the audio, the final text is
// the take's decode. Seconds from the end of the audio to the final text.
// With more than one language declared, the take's language is detected
// among them at the release, as the take's settling does.
double releaseToFinal(WhisperEngine& engine, const std::vector<float>& take, QString* finalText,
                      const QStringList& declared = {QStringLiteral("en")}) {
    // 1,600 samples are 0.1 s at 16 kHz.
    const size_t chunk = 1600;
    try {
        engine.beginStream(declared.front());
    } catch (const WhisperEngine::Failure&) {
        // -1 stands for a stream that could not begin; finalText is then left as it was.
        return -1;
    }
    const double t0 = bench::now();
    double readAt = 0;
    for (size_t at = 0; at < take.size(); at += chunk) {
        // A chunk goes in when its last sample would have been spoken: the first at 0.1 s, the
        // second at 0.2 s. Due times count from t0, not from the previous chunk, so small delays
        // in feeding don't add up over a long take.
        const double due = t0 + double(at + chunk) / 16000.0;
        while (bench::now() < due) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const size_t n = std::min(chunk, take.size() - at);
        engine.feedStream(std::vector<float>(take.begin() + long(at), take.begin() + long(at + n)));
        const double fed = double(at + n) / 16000.0;
        // With chunks of 0.1 s, the words are first read at 0.3 s, then at 0.6 s, and so on. The
        // text is thrown away; the call is there for the work that live typing would cause.
        if (fed - readAt >= 0.25) {
            readAt = fed;
            engine.streamText();
        }
    }
    // The release is the later of the take's nominal end and the moment the last chunk was in, so
    // feeding that ran late isn't charged to the final text. Closing the stream, detecting the
    // language and decoding all fall after it and are counted.
    const double end = std::max(bench::now(), t0 + double(take.size()) / 16000.0);
    while (bench::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    engine.closeStream();
    QString language = declared.front();
    // With no guess, the first declared language stands.
    if (declared.size() > 1)
        if (const auto guess = engine.detectLanguage(take, declared, true)) language = guess->code;
    try {
        const auto d = engine.decode(take, language, {}, std::nullopt, std::nullopt, false);
        if (finalText) *finalText = d.text;
    } catch (const WhisperEngine::Failure& f) {
        if (finalText) *finalText = "[" + f.errorDescription() + "]";
    }
    return bench::now() - end;
}

// A take as the microphone records it: a quarter second before the speech,
// a second after it.
std::vector<float> asRecorded(const std::vector<float>& speech) {
    // At 16 kHz, 4,000 zeros are the quarter second before and 16,000 the second after, so 5 s of
    // speech becomes a take of 6.25 s.
    std::vector<float> take(4000, 0.0f);
    take.insert(take.end(), speech.begin(), speech.end());
    take.resize(take.size() + 16000, 0.0f);
    return take;
}

// "It was late." gives ".", while "It was late" and an empty text both give "none". A decode
// failure, written in brackets, shows as "]".
QString endMark(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() || t.back().isLetterOrNumber() ? QStringLiteral("none") : QString(t.back());
}

// Release -> text of the Korean take (English and Japanese declared) and of
// 5 s and 20 s English takes beside faster-whisper's own decode of the same
// take (beam 1, int8, the same threads; the Korean one with its language
// detection), then the end mark of each English take beside faster-whisper's
// without a prompt.
void besideFasterWhisper(WhisperEngine& engine, bench::FasterWhisperBatch& batch, const std::vector<Recording>& set,
                         const std::vector<float>& speech, const QString& scratch) {
    const QString raw = scratch + "/take.raw";
    std::printf("    release -> text beside faster-whisper's own decode of the same take (same run):\n");
    std::vector<std::tuple<QString, std::vector<float>, QStringList>> takes;
    // The Korean take is left out when espeak-ng can't be started or fails; the English ones still
    // run.
    const QString ko = scratch + "/ko-take.wav";
    if (QProcess::execute("espeak-ng", {"-v", "ko", "-s", "130", "-w", ko,
                                        QStringLiteral("오늘은 날씨가 정말 좋습니다. 저는 매일 아침 커피를 마십니다. "
                                                       "내일은 친구와 함께 공원에 갈 거예요.")}) == 0)
        if (const auto s = WhisperEngine::pcm16k(ko)) takes.emplace_back("Korean (en,ja declared)", asRecorded(*s),
                                                                          QStringList{"en", "ja"});
    // speech must hold at least 20 s (320,000 samples), since the range is cut without a check.
    // main repeats the sentences until it does.
    for (const double seconds : {5.0, 20.0})
        takes.emplace_back(QString::asprintf("English %.0f s", seconds),
                           asRecorded(std::vector<float>(speech.begin(), speech.begin() + long(seconds * 16000))),
                           QStringList{"en"});
    for (const auto& [name, take, declared] : takes) {
        QString ours;
        const double r = releaseToFinal(engine, take, &ours, declared);
        // When several languages are declared, faster-whisper is given none, so both sides have
        // the language to find within their measured time. With one declared, both are told it.
        const auto [theirs, theirText] = batch.decode(take, raw, declared.size() > 1 ? QString() : declared.front(), 1);
        std::printf("      %-24s %5.1f s audio: ours %.2f s, faster-whisper %.2f s (%.1fx)\n        ours:  %s\n"
                    "        faster-whisper: %s\n",
                    qPrintable(name), double(take.size()) / 16000.0, r, theirs, r / std::max(theirs, 1e-3),
                    qPrintable(ours.left(160)), qPrintable(theirText.left(160)));
    }
    std::printf("    end marks of English takes: ours (no prompt; with the glossary line \"Glossary: Nguyen.\") beside "
                "faster-whisper's without a prompt (beam 1):\n");
    int same = 0, samePrompted = 0, n = 0;
    std::vector<std::pair<QString, std::vector<float>>> english;
    for (const Recording& r : set)
        if (const auto s = WhisperEngine::pcm16k(r.file)) english.emplace_back(r.id, asRecorded(*s));
    // Adds the 5 s and 20 s takes to the recordings. The Korean take, with its two declared
    // languages, stays out.
    for (const auto& [name, take, declared] : takes)
        if (declared.front() == QLatin1String("en") && declared.size() == 1) english.emplace_back(name, take);
    for (const auto& [id, take] : english) {
        QString plain, prompted;
        try {
            plain = engine.decode(take, QStringLiteral("en"), {}, std::nullopt, std::nullopt, false).text;
            prompted = engine.decode(take, QStringLiteral("en"), {QStringLiteral("Nguyen")}, std::nullopt,
                                     std::nullopt, false).text;
        } catch (const WhisperEngine::Failure& f) {
            // Both decodes share one try, so a failure of either replaces both texts, even if the
            // plain one had succeeded.
            plain = prompted = "[" + f.errorDescription() + "]";
        }
        const QString theirs = batch.decode(take, raw, QStringLiteral("en"), 1).second;
        ++n;
        same += endMark(plain) == endMark(theirs);
        samePrompted += endMark(prompted) == endMark(theirs);
        std::printf("      %-16s ours %-4s %-4s faster-whisper %-4s  %s\n", qPrintable(id.right(16)),
                    qPrintable(endMark(plain)), qPrintable(endMark(prompted)), qPrintable(endMark(theirs)),
                    qPrintable(plain.right(40)));
    }
    std::printf("      the same end mark as faster-whisper: %d of %d takes (with the glossary line %d of %d)\n", same, n,
                samePrompted, n);
}

// Decodes a take handed over whole, with no stream before it. Printed beside releaseToFinal's
// figure for the same take, it shows how the live stream affects the wait.
double decodeAfterRelease(WhisperEngine& engine, const std::vector<float>& take) {
    const double from = bench::now();
    engine.decode(take, QStringLiteral("en"), {}, std::nullopt, std::nullopt, false);
    return bench::now() - from;
}

// Whole read-book sentences from the `first`, wrapping round, until the take
// is `seconds` long, with what they say.
std::pair<std::vector<float>, QString> sentencesTake(const std::vector<Recording>& set, size_t first, double seconds) {
    // Pointers into the caller's set, which must stay unchanged while they are used.
    std::vector<const Recording*> read;
    for (const Recording& r : set)
        if (r.readSpeech) read.push_back(&r);
    std::vector<float> take;
    QStringList said;
    // The length is checked before a sentence is added, so the take ends on a whole sentence at or
    // past the length asked. The emptiness test also keeps the modulo below from dividing by zero,
    // and the limit of 100 sentences ends the loop when files can't be read.
    for (size_t i = first; !read.empty() && take.size() < size_t(seconds * 16000) && i < first + 100; ++i) {
        const Recording& r = *read[i % read.size()];
        if (const auto s = WhisperEngine::pcm16k(r.file)) take.insert(take.end(), s->begin(), s->end());
        said << r.transcript;
    }
    return {take, said.join(' ')};
}

// The same measure as score, for a single take: 3 word edits against a transcript of 20 words give
// 15%.
double percentWrong(const QString& transcript, const QString& text) {
    const QStringList want = scoring::words(transcript);
    return 100.0 * scoring::editDistance(want, scoring::words(text)) / std::max<qsizetype>(1, want.size());
}

struct Rendered {
    QString language, text, file;
};

// The sentence given to espeak-ng is also the reference it is scored against. The running number
// keeps file names apart: ko-0, ko-1, ja-2, ja-3. A sentence that fails to render is left out, and
// with none at all the table shows a dash.
std::vector<Rendered> renderCjk(const QString& folder) {
    const std::vector<std::pair<QString, QString>> sentences = {
        {"ko", QStringLiteral("오늘은 날씨가 정말 좋습니다.")},
        {"ko", QStringLiteral("저는 매일 아침 커피를 마십니다.")},
        // In kana: espeak-ng reads no kanji.
        {"ja", QStringLiteral("きょうは とても よい てんきです。")},
        {"ja", QStringLiteral("わたしは まいあさ コーヒーを のみます。")},
    };
    std::vector<Rendered> out;
    int i = 0;
    for (const auto& [lang, text] : sentences) {
        const QString file = QString("%1/%2-%3.wav").arg(folder, lang).arg(i++);
        if (QProcess::execute("espeak-ng", {"-v", lang, "-s", "130", "-w", file, text}) == 0) out.push_back({lang, text, file});
    }
    return out;
}

// Takes the model from the folder our own backend names as its default. The list's entries carry
// no extension, because -cepext adds ".wav" to them.
int runBatch(const QString& data, const QString& list, const QString& hyp) {
    const QString model = PocketsphinxBackend::defaultModelFolder();
    return QProcess::execute("pocketsphinx_batch",
                             {"-adcin", "yes", "-adchdr", "44", "-cepdir", data, "-cepext", ".wav", "-ctl", list, "-hyp",
                              hyp, "-hmm", model + "/en-us", "-lm", model + "/en-us.lm.bin", "-dict",
                              model + "/cmudict-en-us.dict", "-logfn", "/dev/null"});
}

void reference(const std::vector<Recording>& set) {
    const QString scratch = bench::scratchFolder("psbatch");
    QFile list(scratch + "/fileids");
    if (!list.open(QIODevice::WriteOnly)) return;
    for (const Recording& r : set) list.write((QFileInfo(r.file).absolutePath() + "/" + r.id + "\n").toUtf8());
    // Closing writes out what is buffered, so the program started below finds the whole list.
    list.close();
    std::map<QString, QString> heard;
    const double from = bench::now();
    const int status = runBatch("", scratch + "/fileids", scratch + "/hyp");
    const double took = bench::now() - from;
    if (status != 0) {
        std::printf("%-22s could not run (status %d)\n", "pocketsphinx_batch", status);
        return;
    }
    QFile hyp(scratch + "/hyp");
    if (hyp.open(QIODevice::ReadOnly))
        for (const QString& line : QString::fromUtf8(hyp.readAll()).split('\n')) {
            // A hypothesis line is the words, then the path and a whole-number score in brackets,
            // such as "some words (/data/x1 -2345)". Cutting the path to its file name gives "x1",
            // the id that the scoring loop looks up.
            static const QRegularExpression shape(QStringLiteral("^(.*)\\((\\S+) -?\\d+\\)\\s*$"));
            const auto m = shape.match(line);
            if (m.hasMatch()) heard[QFileInfo(m.captured(2)).fileName()] = m.captured(1).trimmed();
        }
    Score read, all;
    for (const Recording& r : set) {
        const auto samples = WhisperEngine::pcm16k(r.file);
        // A recording with no hypothesis reads as empty text here, so its words all count as
        // wrong. Time is zero per recording because the program is timed as a whole; the printed
        // factor divides that by the audio of the full set.
        const Score s = score(r, heard[r.id], 0, samples ? double(samples->size()) / 16000.0 : 0);
        all.add(s);
        if (r.readSpeech) read.add(s);
    }
    std::printf("%-22s read %5.1f%%  all %5.1f%%   rtf(1) %.3f (its model load included)\n", "pocketsphinx_batch",
                read.rate(), all.rate(), took / std::max(all.audio, 1e-9));
    QDir(scratch).removeRecursively();
}

}  // namespace

// Prepares the takes and the rendered sentences once, runs the reference program, then takes the
// contenders one at a time through the same measurements. Rows for the closing table are gathered
// on the way, so a contender that is missing or fails to load just has no row.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString data = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/usr/share/pocketsphinx/test/data");
    std::vector<Recording> set = recordings(data + "/librivox", "transcription", true);
    for (auto& r : recordings(data + "/cards", "cards.transcription", false)) set.push_back(r);
    if (set.empty()) {
        std::fprintf(stderr, "no recordings with transcripts in %s (install pocketsphinx-testdata)\n", qPrintable(data));
        return 1;
    }
    // Takes of 5 s and 20 s: the read-book sentences one after another.
    std::vector<float> speech;
    // Goes round the read-book sentences again when one round is shorter than 20 s; the two takes
    // below are cut from the front and need that much.
    while (speech.size() < 20 * 16000)
        for (const Recording& r : set)
            if (r.readSpeech)
                if (const auto s = WhisperEngine::pcm16k(r.file)) speech.insert(speech.end(), s->begin(), s->end());
    const std::vector<float> take5(speech.begin(), speech.begin() + 5 * 16000);
    const std::vector<float> take20(speech.begin(), speech.begin() + 20 * 16000);
    const QString scratch = bench::scratchFolder("cjk");
    const auto cjk = renderCjk(scratch);

    // A child process inherits the environment as it is when it starts, so this has to come before
    // any backend is made.
    qputenv("QUORLINE_WHISPER_IDLE_SECONDS", "100000");
    std::vector<Contender> contenders = {
        {"pocketsphinx", [](int) { return std::make_unique<PocketsphinxBackend>(); }, false}};
    for (const char* model : {"base", "small"}) {
        const QString folder = WhisperProcessBackend::defaultHome() + "/models/" + model;
        // The folder is captured by value because the function is called long after this loop's
        // variable is gone. A null result means not installed, which main reports before moving
        // on.
        contenders.push_back({QString("whisper ") + model,
                              [folder](int threads) -> std::unique_ptr<SpeechModelBackend> {
                                  if (!WhisperProcessBackend::installedAt(folder, WhisperProcessBackend::defaultPython()))
                                      return nullptr;
                                  return std::make_unique<WhisperProcessBackend>(folder, threads);
                              },
                              true});
    }

    std::printf("%zu recordings (%zu read-book sentences) in %s; %d cores\n\n", set.size(),
                size_t(std::count_if(set.begin(), set.end(), [](const Recording& r) { return r.readSpeech; })),
                qPrintable(data), Processors::usable());
    reference(set);
    QStringList table;
    for (const Contender& c : contenders) {
        auto backend = c.make(4);
        if (!backend) {
            std::printf("%-22s not installed%s\n", qPrintable(c.name), c.threaded ? " (see scripts/setup-whisper: the small packages hold an incomplete model)" : "");
            continue;
        }
        // Kept because the engine takes ownership in the move below. It is valid only while the
        // engine holds the backend, so the process id must be read before unload.
        auto* raw = backend.get();
        const bool separate = c.threaded;
        // Taken before warm, so that an in-process model's load counts towards its growth.
        const double before = residentMiB();
        WhisperEngine engine(NotificationCenter::shared(), std::move(backend), c.make(4));
        QElapsedTimer clock;
        clock.start();
        if (const auto failure = engine.warm()) {
            std::printf("%-22s %s\n", qPrintable(c.name), qPrintable(failure->errorDescription()));
            continue;
        }
        const double load = double(clock.nsecsElapsed()) / 1e9;
        // The result is dropped: this keeps the slower first decode out of the timed pass.
        decodeAll(engine, {set.front()}, false);  // the first decode of a fresh model warms it
        const Pass four = decodeAll(engine, set, true);
        // A contender without a thread setting has one pass, which serves as its single-thread
        // figure. The others get a fresh engine on one thread, without prompts, as only its timing
        // is used.
        Score one = four.all;
        if (c.threaded) {
            WhisperEngine single(NotificationCenter::shared(), c.make(1));
            single.warm();
            one = decodeAll(single, set, false).all;
        }
        // Read after the decoding passes, so their working memory is included, but before the 5 s
        // and 20 s takes, which it doesn't cover.
        const double memory = separate ? peakMiB(static_cast<WhisperProcessBackend*>(raw)->processId())
                                       : residentMiB() - before;
        QString text5, text20;
        const double r5 = releaseToFinal(engine, take5, &text5);
        const double r20 = releaseToFinal(engine, take20, &text20);
        const double a5 = decodeAfterRelease(engine, take5), a20 = decodeAfterRelease(engine, take20);
        Score chars;
        QStringList cjkLines;
        for (const Rendered& r : cjk) {
            const auto samples = WhisperEngine::pcm16k(r.file);
            QString text;
            try {
                text = samples ? engine.transcribe(*samples, r.language) : QString();
            } catch (const WhisperEngine::Failure& f) {
                text = "[" + f.errorDescription() + "]";
            }
            const QStringList want = scoring::characters(r.text);
            // Errors are capped at the sentence's length, so a runaway result counts as wholly
            // wrong and no more: 40 characters heard for a sentence of 13 add at most 13 errors,
            // and one bad sentence can't swamp the rest.
            const int e = std::min<int>(int(want.size()), scoring::editDistance(want, scoring::characters(text)));
            chars.add({e, int(want.size()), 0, 0});
            cjkLines << "    " + r.language + ": " + text;
        }
        std::printf("\n%s: load %.2f s, peak memory %.0f MiB%s\n", qPrintable(c.name), load, memory,
                    separate ? " (recogniser process)" : " (in this process)");
        for (const QString& l : four.lines) std::printf("%s\n", qPrintable(l));
        for (const QString& l : cjkLines) std::printf("%s\n", qPrintable(l));
        std::printf("    20 s take, final: %s\n", qPrintable(text20));
        table << QString::asprintf(
            "%-16s read %5.1f%%  all %5.1f%%  prompted %5.1f%%  rtf(1) %.3f  rtf(4) %s  load %5.2f s  "
            "peak %4.0f MiB  release->text 5s %.2f s 20s %.2f s (decoded after release: %.2f / %.2f)  ko/ja chars %s",
            qPrintable(c.name), four.read.rate(), four.all.rate(), four.prompted.rate(), one.rtf(),
            c.threaded ? qPrintable(QString::asprintf("%.3f", four.all.rtf())) : "  -  ", load, memory, r5, r20, a5,
            a20,
            chars.words > 0 && c.threaded ? qPrintable(QString::asprintf("%5.1f%%", chars.rate())) : "  -");
        if (c.threaded) {
            // The final text of a whole take beside faster-whisper's own decode
            // of the same audio: about 5 s, 25 s (from the fourth sentence: a
            // take whose window once ended just after the speech) and 60 s.
            bench::FasterWhisperBatch batch;
            // A folder apart from the outer scratch, which holds the rendered sentences that the
            // next contender still reads. Removing this one at the end of the block leaves those
            // in place.
            const QString scratch = bench::scratchFolder("batch");
            // Four threads, as the engine has here, so the two are compared on equal terms.
            if (batch.start(4)) {
                // Pairs of first sentence, counted from zero, and least length in seconds. Takes
                // run on to the end of a sentence, so asking for 24 s gives somewhat more.
                for (const auto& [first, seconds] : std::vector<std::pair<size_t, double>>{{0, 5}, {3, 24}, {0, 60}}) {
                    const auto [take, said] = sentencesTake(set, first, seconds);
                    QString ours;
                    try {
                        ours = engine.transcribe(take, QStringLiteral("en"));
                    } catch (const WhisperEngine::Failure& f) {
                        ours = "[" + f.errorDescription() + "]";
                    }
                    const auto [batchSeconds, theirs] = batch.decode(take, scratch + "/take.raw");
                    std::printf("    %4.1f s whole take: words wrong %5.1f%%, faster-whisper's own decode %5.1f%%\n",
                                double(take.size()) / 16000.0, percentWrong(said, ours), percentWrong(said, theirs));
                }
                besideFasterWhisper(engine, batch, set, speech, scratch);
            } else {
                std::printf("    faster-whisper's own decode did not start\n");
            }
            QDir(scratch).removeRecursively();
        }
        engine.unload();
    }
    std::printf("\nside by side (read: the read-book sentences; prompted: read, with the other sentences as context):\n");
    for (const QString& l : table) std::printf("%s\n", qPrintable(l));
    // Removed only after the last contender, since each one reads the rendered sentences from
    // here.
    QDir(scratch).removeRecursively();
    return 0;
}
