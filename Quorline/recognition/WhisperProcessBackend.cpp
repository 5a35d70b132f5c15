#include "recognition/WhisperProcessBackend.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "core/Constants.h"
#include "core/Log.h"
#include "platform/process/ProcessTable.h"
#include "platform/process/Processors.h"
#include "recognition/WhisperReplies.h"

namespace {

constexpr quint32 kLargestReply = 16u << 20;  // a reply larger than this is a fault
constexpr int kLoadSeconds = 120;

using Clock = std::chrono::steady_clock;

}  // namespace

struct WhisperProcessBackend::Child {
    pid_t pid = -1;
    int in = -1;   // the server's standard input
    int out = -1;  // its standard output

    ~Child() { stop(); }

    void stop() {
        if (in >= 0) ::close(in);
        in = -1;
        if (pid > 0) {
            // End of input ends the server; a busy one is killed after a moment.
            const auto deadline = Clock::now() + std::chrono::seconds(2);
            int st = 0;
            while (::waitpid(pid, &st, WNOHANG) == 0) {
                if (Clock::now() > deadline) {
                    ::kill(pid, SIGKILL);
                    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
                    }
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        pid = -1;
        if (out >= 0) ::close(out);
        out = -1;
    }

    void kill() {
        if (pid > 0) ::kill(pid, SIGKILL);
        stop();
    }

    // Waits for `fd` to be ready for `events`; false on failure, time-out or abort.
    static bool wait(int fd, short events, Clock::time_point deadline, const std::function<bool()>& abort) {
        for (;;) {
            if ((abort && abort()) || Clock::now() > deadline) return false;
            pollfd p{fd, events, 0};
            const int r = ::poll(&p, 1, 50);
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return false;
        }
    }

    // Reads exactly `size` bytes; false on end, failure, time-out or abort.
    bool readAll(char* data, size_t size, Clock::time_point deadline, const std::function<bool()>& abort) {
        while (size > 0) {
            if (!wait(out, POLLIN, deadline, abort)) return false;
            const ssize_t n = ::read(out, data, size);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    // Writes all of `data` to the server's input (non-blocking): a server
    // that stops reading fails the request at its deadline like one that
    // stops answering.
    bool writeAll(const char* data, size_t size, Clock::time_point deadline, const std::function<bool()>& abort) {
        while (size > 0) {
            const ssize_t n = ::write(in, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                if (!wait(in, POLLOUT, deadline, abort)) return false;
                continue;
            }
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    std::optional<QJsonObject> readReply(Clock::time_point deadline, const std::function<bool()>& abort) {
        unsigned char head[4];
        if (!readAll(reinterpret_cast<char*>(head), 4, deadline, abort)) return std::nullopt;
        const quint32 size = (quint32(head[0]) << 24) | (quint32(head[1]) << 16) | (quint32(head[2]) << 8) | head[3];
        if (size == 0 || size > kLargestReply) return std::nullopt;
        QByteArray body(static_cast<qsizetype>(size), Qt::Uninitialized);
        if (!readAll(body.data(), size, deadline, abort)) return std::nullopt;
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        if (!doc.isObject()) return std::nullopt;
        return doc.object();
    }

    bool send(const QJsonObject& header, const float* samples, int count, Clock::time_point deadline,
              const std::function<bool()>& abort) {
        QJsonObject h = header;
        if (count > 0) h.insert(QStringLiteral("samples"), count);
        const QByteArray body = QJsonDocument(h).toJson(QJsonDocument::Compact);
        const quint32 size = static_cast<quint32>(body.size());
        const char head[4] = {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
        if (!writeAll(head, 4, deadline, abort) || !writeAll(body.constData(), size_t(body.size()), deadline, abort))
            return false;
        // The samples go as little-endian float32, this machine's own order.
        return count <= 0 ||
               writeAll(reinterpret_cast<const char*>(samples), size_t(count) * sizeof(float), deadline, abort);
    }
};

QString WhisperProcessBackend::defaultHome() { return kSpeechPartDir(QStringLiteral("whisper")); }

QString WhisperProcessBackend::defaultModelFolder() {
    const QString name = kIsReleaseVariant() ? QString() : qEnvironmentVariable("QUORLINE_WHISPER_MODEL");
    return defaultHome() + "/models/" + (name.isEmpty() || name.contains(u'/') ? QStringLiteral("base") : name);
}

QString WhisperProcessBackend::defaultPython() { return defaultHome() + "/venv/bin/python3"; }

bool WhisperProcessBackend::installedAt(const QString& modelFolder, const QString& python) {
    for (const char* file : {"model.bin", "config.json", "tokenizer.json"})
        if (!QFileInfo(modelFolder + "/" + file).isFile()) return false;
    return QFileInfo(python).isExecutable() &&
           !bundledResource(QStringLiteral("whisper_server.py"), kRecogniserFolder).isEmpty();
}

WhisperProcessBackend::WhisperProcessBackend(QString modelFolder, int threads, QString python)
    : folder_(std::move(modelFolder)), python_(std::move(python)) {
    // The tests, which run many recognisers side by side, may ask for fewer.
    const int asked = kIsReleaseVariant() ? 0 : qEnvironmentVariableIntValue("QUORLINE_WHISPER_THREADS");
    threads_ = threads > 0 ? threads : asked > 0 ? asked : std::clamp(Processors::usable() / 2, 1, 4);
}

WhisperProcessBackend::~WhisperProcessBackend() = default;

// A stream behind its audio, and what the user waits for (a draft, the
// release's decode), decode with more threads: on a busy machine each thread
// is given a share of a core. Past 8 the threads wait on each other more than
// they gain.
int WhisperProcessBackend::catchUpThreadsFor(int threads) {
    return std::max(threads, std::min(Processors::usable(), 8));
}

bool WhisperProcessBackend::modelPresent() const { return installedAt(folder_, python_); }

// The model's languages, from its tokenizer's language tokens ("<|ko|>")
// that its configuration lists; read once, without loading the model.
QStringList WhisperProcessBackend::languages() const {
    if (languages_) return *languages_;
    QStringList codes;
    QFile config(folder_ + "/config.json"), tokenizer(folder_ + "/tokenizer.json");
    if (config.open(QIODevice::ReadOnly) && tokenizer.open(QIODevice::ReadOnly)) {
        const QJsonArray ids = QJsonDocument::fromJson(config.readAll()).object().value("lang_ids").toArray();
        std::map<int, QString> byId;
        const QJsonArray added = QJsonDocument::fromJson(tokenizer.readAll()).object().value("added_tokens").toArray();
        static const QRegularExpression tag(QStringLiteral("^<\\|([a-z]{2,3})\\|>$"));
        for (const auto& t : added) {
            const QJsonObject o = t.toObject();
            const auto m = tag.match(o.value("content").toString());
            if (m.hasMatch()) byId[o.value("id").toInt()] = m.captured(1);
        }
        for (const auto& id : ids)
            if (const auto it = byId.find(id.toInt()); it != byId.end()) codes << it->second;
    }
    // Only a complete reading is kept: a model being installed is read again.
    if (!codes.isEmpty()) languages_ = codes;
    return codes;
}

bool WhisperProcessBackend::load() { return start(false); }

// `forTake`: a take waits for its decode on this recogniser (it replaces one
// that failed a stream, or a decode started it). Its copy with more threads
// loads before it is ready, and the take's decode runs on it: loaded beside
// the requests, it came after that decode had begun on the first copy (a
// 10 s take on MKL took 5.2 s on 4 threads, 4.0 s on 8; the copy loads in
// 0.35 s).
bool WhisperProcessBackend::start(bool forTake) {
    if (ending_ || !modelPresent()) return false;
    child_.reset();
    const QString script = bundledResource(QStringLiteral("whisper_server.py"), kRecogniserFolder);
    std::vector<std::string> args = {QFile::encodeName(python_).toStdString(),
                                     "-I",
                                     "-B",
                                     QFile::encodeName(script).toStdString(),
                                     "--model",
                                     QFile::encodeName(folder_).toStdString(),
                                     "--threads",
                                     std::to_string(threads_),
                                     "--catch-up-threads",
                                     std::to_string(catchUpThreadsFor(threads_))};
    if (forTake) args.emplace_back("--copy-first");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A loaded machine makes spinning decoder threads very slow: they wait asleep.
    std::vector<std::string> env = {"OMP_WAIT_POLICY=PASSIVE", "PYTHONUNBUFFERED=1"};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "OMP_WAIT_POLICY=", 16) != 0 && std::strncmp(*e, "PYTHONUNBUFFERED=", 17) != 0)
            env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) < 0) return false;
    if (::pipe2(fromChild, O_CLOEXEC) < 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    ::fcntl(toChild[1], F_SETFL, ::fcntl(toChild[1], F_GETFL) | O_NONBLOCK);
    auto child = std::make_unique<Child>();
    child->in = toChild[1];
    child->out = fromChild[0];
    child->pid = pid;
    if (pid < 0) return false;
    // Writing to a server that died must fail the request, not end this process.
    static const bool ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)ignored;
    const auto ready =
        child->readReply(Clock::now() + std::chrono::seconds(kLoadSeconds), [this] { return bool(ending_); });
    if (!ready || !ready->value("ok").toBool()) {
        child->kill();
        const QString why = ready ? ready->value("error").toString() : QStringLiteral("no answer");
        log(LogLevel::error, ("the recogniser did not start: " + why).toUtf8().constData());
        return false;
    }
    arithmetic_ = QStringLiteral("int8 on ") + ready->value("backEnd").toString(QStringLiteral("an unnamed library"));
    child_ = std::move(child);
    return true;
}

void WhisperProcessBackend::unload() {
    child_.reset();
    stream_ = 0;
}

int WhisperProcessBackend::processId() const { return child_ ? int(child_->pid) : 0; }

QString WhisperProcessBackend::arithmetic() const { return arithmetic_; }

namespace {

QJsonObject withLanguage(const char* op, const SpeechModelBackend::Params& params) {
    QJsonObject h{{"op", op}, {"language", params.language}, {"wordTimes", params.wordTimes}};
    if (params.prompt) h.insert("prompt", *params.prompt);
    return h;
}

}  // namespace

void WhisperProcessBackend::interrupt() { ending_ = true; }

// A reply out of range fails its request as the server's own refusal does.
void WhisperProcessBackend::refuse(const char* op, const QString& why) {
    log(LogLevel::warning, QStringLiteral("recogniser: refused its %1 reply: %2").arg(op, why).toUtf8().constData());
}

// One request and its reply; none when the server failed it, died, stopped
// reading or answering within the deadline, or the caller aborted (the
// server is then stopped: the next request starts it).
std::optional<QJsonObject> WhisperProcessBackend::request(const QJsonObject& header, const float* samples, int count,
                                                          const std::function<bool()>& abort,
                                                          std::optional<std::chrono::milliseconds> within) {
    if (!child_) return std::nullopt;
    const auto deadline =
        Clock::now() + within.value_or(replyDeadline + replyDeadlinePerSecond * (count / WhisperReplies::kSampleRate));
    // A recogniser that does no work while a request waits on it (stopped,
    // or hung) is ended within a few seconds, not at the deadline: the
    // take then goes to a fresh one.
    const pid_t pid = child_->pid;
    std::optional<double> used = ProcessTable::cpuSeconds(pid);
    auto lastWork = Clock::now(), lastLook = lastWork;
    bool idle = false;
    const auto stalled = [&] {
        const auto now = Clock::now();
        if (now - lastLook < std::chrono::milliseconds(250)) return false;
        lastLook = now;
        const auto cpu = ProcessTable::cpuSeconds(pid);
        if (!cpu || !used || *cpu > *used) lastWork = now;
        used = cpu;
        return idle = now - lastWork > stallTimeout;
    };
    const auto stop = [&] { return ending_ || (abort && abort()) || stalled(); };
    std::optional<QJsonObject> reply;
    if (child_->send(header, samples, count, deadline, stop)) reply = child_->readReply(deadline, stop);
    if (!reply) {
        if (idle)
            log(LogLevel::warning,
                QStringLiteral("recogniser: pid %1 did no work for %2 s on its %3 request \u2014 ended")
                    .arg(pid)
                    .arg(double(stallTimeout.count()) / 1000.0, 0, 'f', 1)
                    .arg(header.value("op").toString())
                    .toUtf8()
                    .constData());
        child_->kill();
        child_.reset();
        stream_ = 0;
        return std::nullopt;
    }
    if (!reply->value("ok").toBool()) {
        log(LogLevel::warning, ("recogniser: " + reply->value("error").toString()).toUtf8().constData());
        return std::nullopt;
    }
    return reply;
}

std::optional<std::vector<SpeechModelBackend::Segment>> WhisperProcessBackend::decode(const float* samples, int count,
                                                                                      const Params& params) {
    if (params.abort && params.abort()) return std::nullopt;
    if (!child_ && !start(true)) return std::nullopt;
    auto reply = request(withLanguage("decode", params), samples, count, params.abort);
    if (!reply && !child_ && !ending_ && !(params.abort && params.abort())) {
        // The recogniser died or stopped working on it: the take is decoded
        // once more, in a fresh one.
        log(LogLevel::warning, "recogniser: ended during a decode \u2014 decoding it again in a fresh one");
        if (!start(true)) return std::nullopt;
        reply = request(withLanguage("decode", params), samples, count, params.abort);
    }
    if (!reply) return std::nullopt;
    QString why;
    auto segments = WhisperReplies::segments(*reply, params.wordTimes, count, why);
    if (!segments) refuse("decode", why);
    return segments;
}

std::optional<std::map<QString, float>> WhisperProcessBackend::languageProbabilities(const float* samples, int count,
                                                                                     bool brief) {
    if (!child_ && !load()) return std::nullopt;
    QJsonObject header{{"op", "detect"}};
    if (brief) header.insert(QStringLiteral("brief"), true);
    const auto reply = request(header, samples, count);
    if (!reply) return std::nullopt;
    QString why;
    auto out = WhisperReplies::probabilities(*reply, why);
    if (!out) refuse("detect", why);
    return out;
}

int WhisperProcessBackend::countTokens(const QString& text) {
    if (text.isEmpty()) return 0;
    if (child_ || load())
        if (const auto reply = request(QJsonObject{{"op", "count"}, {"text", text}}, nullptr, 0)) {
            QString why;
            if (const auto n = WhisperReplies::tokens(*reply, text, why)) return *n;
            refuse("count", why);
        }
    // Without the server, about one token a word and one per CJK character.
    int n = 0;
    for (const QChar c : text) n += c.isSpace() ? 1 : (c.unicode() >= 0x3000 ? 1 : 0);
    return std::max(1, n + 1);
}

bool WhisperProcessBackend::beginStream(const Params& params) {
    if (!child_ && !load()) return false;
    if (!languages().contains(params.language)) return false;
    const int id = ++streams_;
    QJsonObject h = withLanguage("begin", params);
    h.insert("stream", id);
    if (!request(h, nullptr, 0)) return false;
    stream_ = id;
    streamSamples_ = 0;
    streamHead_ = 0;
    committed_.clear();
    committedTo_ = 0;
    head_.reset();
    return true;
}

bool WhisperProcessBackend::feedStream(const float* samples, int count) {
    if (stream_ == 0 || !child_) return false;
    if (count <= 0) return true;
    const auto reply = request(QJsonObject{{"op", "feed"}, {"stream", stream_}}, samples, count);
    if (!reply) {
        stream_ = 0;
        keepWindows();
        // Ended as stopped or dead: its fresh replacement loads while the key
        // is still held, not after the release.
        if (!child_ && !ending_) {
            const auto started = Clock::now();
            if (start(true))
                log(LogLevel::warning,
                    QStringLiteral("recogniser: pid %1 started in %2 s in place of the one that failed the stream")
                        .arg(processId())
                        .arg(std::chrono::duration<double>(Clock::now() - started).count(), 0, 'f', 1)
                        .toUtf8()
                        .constData());
        }
        return false;
    }
    streamSamples_ += count;
    // How far the windows got and how fast the recogniser decodes, for the
    // end's deadline; a figure out of range is left unsaid. What the windows
    // committed is kept with the head it reaches; a head that came without
    // it (a reply refused) keeps none of this stream's.
    const double head = reply->value("headSamples").toDouble(-1), pace = reply->value("pace").toDouble(-1);
    if (std::isfinite(pace) && pace >= 0 && pace <= 100) pace_ = pace;
    QString why;
    const auto said =
        WhisperReplies::segments(QJsonObject{{"segments", reply->value("committed")}}, false, streamSamples_, why);
    if (!said) refuse("feed", why);
    if (head > double(streamHead_) && head <= double(streamSamples_)) {
        if (said && !said->empty() && committedTo_ == streamHead_) {
            committed_.insert(committed_.end(), said->begin(), said->end());
            committedTo_ = qint64(head);
        }
        streamHead_ = qint64(head);
        // How far the held decode has got, for a log read after a slow release.
        Log::write(QString::asprintf("whisper: held windows decoded %.1fs of the %.1fs recorded (pace %.2f)",
                                     double(streamHead_) / WhisperReplies::kSampleRate,
                                     double(streamSamples_) / WhisperReplies::kSampleRate, pace_));
    }
    return true;
}

QString WhisperProcessBackend::streamText() {
    if (stream_ == 0 || !child_) return {};
    const auto reply = request(QJsonObject{{"op", "text"}, {"stream", stream_}}, nullptr, 0);
    return reply ? reply->value("text").toString() : QString();
}

std::optional<std::vector<SpeechModelBackend::Segment>> WhisperProcessBackend::endStream() { return finish(true); }

std::optional<SpeechModelBackend::StreamHead> WhisperProcessBackend::closeStream() {
    finish(false);
    return head_;
}

// A stream its recogniser failed keeps what its windows committed, as far as
// they reached: the take's decode, in a fresh recogniser, goes on after them
// as the stream's end would have, and the text is the one a healthy take
// gets. Without it, the whole take was decoded again after the release.
void WhisperProcessBackend::keepWindows() {
    if (committed_.empty() || committedTo_ != streamHead_) return;
    head_ = StreamHead{int(committedTo_), std::exchange(committed_, {}), std::nullopt};
}

std::chrono::milliseconds WhisperProcessBackend::endDeadline() const {
    const double left = double(streamSamples_ - streamHead_) / WhisperReplies::kSampleRate;
    const auto paced = endReplyDeadline + std::chrono::milliseconds(qint64(endPaceMargin * pace_ * left * 1000));
    return std::min(paced,
                    replyDeadline + std::chrono::milliseconds(qint64(double(replyDeadlinePerSecond.count()) * left)));
}

// Ends the stream; with `tail`, the audio after its last window is decoded too.
std::optional<std::vector<SpeechModelBackend::Segment>> WhisperProcessBackend::finish(bool tail) {
    // No stream open: the head its recogniser's failure kept stands.
    if (stream_ == 0 || !child_) return std::nullopt;
    head_.reset();
    const int id = std::exchange(stream_, 0);
    const int pid = processId();
    const auto within = endDeadline();
    const auto asked = std::chrono::steady_clock::now();
    const auto reply = request(QJsonObject{{"op", "end"}, {"stream", id}, {"tail", tail}}, nullptr, 0, {}, within);
    if (!reply) {
        keepWindows();
        // The time it was given, and the time it took: one that died at once
        // did not use its allowance.
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        if (!child_)
            log(LogLevel::warning, QStringLiteral("recogniser: pid %1 did not end its stream (after %2 s of the %3 s "
                                                  "allowed) \u2014 ended; the take is decoded in a fresh one")
                                       .arg(pid)
                                       .arg(took, 0, 'f', 1)
                                       .arg(double(within.count()) / 1000.0, 0, 'f', 1)
                                       .toUtf8()
                                       .constData());
        return std::nullopt;
    }
    QString why;
    auto segments = WhisperReplies::segments(*reply, false, streamSamples_, why);
    if (segments) head_ = WhisperReplies::head(*reply, *segments, streamSamples_, why);
    if (!head_) {
        refuse("end", why);
        return std::nullopt;
    }
    return segments;
}

std::optional<SpeechModelBackend::StreamHead> WhisperProcessBackend::lastStreamHead() const { return head_; }
