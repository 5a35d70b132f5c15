#pragma once
// Issue reports: the facts about this installation, the diagnostics text and
// the redacted log excerpt every report carries, and the two ways a report
// leaves the machine (the report service over HTTPS, or a mail/clipboard
// text). Nothing here holds what the user dictated or had read aloud.
// Main thread, except where noted.
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/LanguagePref.h"
#include "platform/process/Http.h"

namespace IssueReport {

using Fields = std::vector<std::pair<QString, QString>>;

// The maker's support address and the report service's host: build settings.
QString supportAddress();
inline constexpr int logLines = 80;
inline constexpr int maxMessage = 8000;       // UTF-16 code units
inline constexpr int maxDiagnostics = 8000;   // UTF-16 code units
inline constexpr int maxLog = 32000;          // UTF-16 code units
inline constexpr int maxRequestBytes = 65536; // encoded JSON body

struct Topic {
    QString tag;
    QString title;  // translated on each call of topics()
};
std::vector<Topic> topics();

// ---- diagnostics ----

struct ModelState {
    enum Kind { installed, downloading, missing };
    Kind kind = missing;
    qint64 bytes = 0;
    double fraction = 0;
    bool operator==(const ModelState&) const = default;
};

struct VoiceModel {
    QString name;
    qint64 bytes = 0;
};

struct Facts {
    QString appName = QStringLiteral("Quorline");
    QString version;
    QString build;
    bool isRelease = true;
    QString bundlePath;
    QString osVersion;
    QString osBuild;
    QString hwModel;
    QString chip;
    QString arch;
    quint64 memoryBytes = 0;
    std::optional<qint64> freeDiskBytes;
    QString locale;
    std::vector<QString> preferredLanguages;
    ModelState dictationModel;
    // The recogniser's model as the report names it ("whisper base"); empty:
    // the whisper model file's name.
    QString dictationModelName;
    // The voice models the declared languages and the reading voice are spoken with.
    std::vector<VoiceModel> voiceModels;
    bool engineInstalled = false;
    bool engineReady = false;
    bool voiceReady = false;
    std::optional<QString> engineEnvVersion;
    std::vector<LanguagePref> languages;
    // How the report names a voice id: its name and who speaks it
    // ("Heart (festival slt)"); an id missing here is shown as it is.
    std::map<QString, QString> voiceNames;
    QString readVoice;
    double speed = 1.0;
    bool dictationEnabled = true;
    bool liveTyping = true;
    bool separateShortcuts = true;
    bool accessibility = false;
    QString microphone;
};

// The recogniser in use and its model on disk: its name and real size.
VoiceModel recogniserModel();
// The synthesiser voice behind an engine voice's "spoken by" name ("festival
// slt", "flite rms", "piper joe", "espeak-ng en-us+f1", or "Kokoro" with the
// voice's id) and the size of its files on disk; none when they cannot be
// found.
std::optional<VoiceModel> spokenByModel(const QString& spokenBy, const QString& id);
// The names of `ids` and the models that speak them, each model once.
void voicesInUse(const std::vector<QString>& ids, std::map<QString, QString>* names, std::vector<VoiceModel>* models);

// The running system's name and version ("Debian GNU/Linux 12.5").
QString systemVersion();
// Reads the system, the model folders and the stored settings afresh; never fails.
Facts collect();
Fields fields(const Facts& facts);
QString diagnosticsText(const Fields& fields, const std::optional<QString>& log);
// The newest `lines` lines of the log file, redacted and capped; none when the
// log cannot be read.
std::optional<QString> recentLog(int lines = logLines);
QString redact(const QString& log, const QString& home);
// Drops whole lines from the front until the text has at most `max` UTF-16 units.
QString capped(const QString& text, int max = maxLog);
// Decimal file-style byte count ("574 MB").
QString size(qint64 bytes);

// ---- sending ----

struct Payload {
    QString topic;
    QString message;
    std::optional<QString> replyTo;
    QString diagnostics;
    std::optional<QString> log;
    QString appVersion;
};

// A report that `request` refuses before anything is sent.
struct RequestError : std::runtime_error {
    enum Kind { tooLong, encoding };
    Kind kind;
    RequestError(Kind k, const char* what) : std::runtime_error(what), kind(k) {}
};

struct Outcome {
    enum Kind { sent, refused, rateLimited, failed };
    Kind kind = failed;
    QString id;             // sent
    bool delivered = true;  // sent
    int status = 0;         // refused
    bool operator==(const Outcome&) const = default;

    static Outcome makeSent(QString id, bool delivered) { return {sent, std::move(id), delivered, 0}; }
    static Outcome makeRefused(int status) { return {refused, {}, true, status}; }
    static Outcome makeRateLimited() { return {rateLimited, {}, true, 0}; }
    static Outcome makeFailed() { return {failed, {}, true, 0}; }
};
QString describe(const Outcome& outcome);

QString body(const QString& message, const QString& topic, const QString& replyTo, const Fields& fields,
             const std::optional<QString>& log);
QString subject(const QString& topic, const QString& version, const QString& message);
// "To: <support>\nSubject: <subject>\n\n<body>"
QString clipboardText(const QString& subject, const QString& body);
// The exact text of the mailto URL; none when it cannot be formed.
std::optional<QString> mailtoURL(const QString& to, const QString& subject, const QString& body);
bool isPlausibleEmail(const QString& text);

// The report service's address: QUORLINE_REPORT_URL in the development
// variant, none under a test home, else the built-in HTTPS service. Plain
// http is accepted only for a loopback host.
std::optional<QString> endpoint();
// The rule behind `endpoint` for a given override.
std::optional<QString> endpointFor(bool release, const std::optional<QString>& override,
                                   const std::optional<QString>& testHome);
Payload payload(const QString& message, const QString& topic, const QString& replyTo, const Fields& fields,
                const std::optional<QString>& log, const QString& version);
QString userAgent(const QString& version);
// The payload as one JSON object with sorted keys and unescaped slashes.
QByteArray encode(const Payload& payload);
// Throws RequestError when a limit is exceeded; nothing is cut.
Http::Request request(const Payload& payload, const QString& to, const QString& userAgent);

// A send in flight; cancel() aborts the transfer and its completion never runs.
class Task {
public:
    void cancel() { cancelled_->store(true); }
    bool isCancelled() const { return cancelled_->load(); }
    const std::shared_ptr<std::atomic<bool>>& flag() const { return cancelled_; }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};
// Sends on the global queue; `completion` runs once, on the main queue,
// unless the task was cancelled.
std::shared_ptr<Task> send(Http::Request request, std::function<void(const Outcome&)> completion);
Outcome outcome(std::optional<int> status, const std::optional<QByteArray>& data);

}  // namespace IssueReport
