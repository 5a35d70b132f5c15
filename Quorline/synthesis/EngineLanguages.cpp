/*
 * Fetches the engine's language list, keeps the last non-empty one in a file, and asks the engine
 * to install extra languages. kokoroLanguages tries the engine first and falls back to that file,
 * which cachedKokoroVoice reads to pick a voice without any request. installExtra readies the
 * engine on the global queue, posts the request and brings the outcome to the main queue. Apart
 * from this, two sets of language codes are held in memory under one lock, replaced and read
 * through the note functions and their getters.
 */
#include "synthesis/EngineLanguages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>

#include "core/Constants.h"
#include "core/Log.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/BoundedRead.h"
#include "platform/process/Http.h"
#include "platform/queues/GlobalQueue.h"
#include "platform/queues/MainQueue.h"
#include "synthesis/EngineHttp.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"
#include "synthesis/VoiceTexts.h"

namespace ProviderRegistry {

// Both hooks can be replaced. Their callers test for an empty function first and treat it as an
// engine that is not available.
std::function<bool()> engineIsUp = [] { return TTSClient::isUp(); };
std::function<bool()> prepareEngine = [] { return Supervisor::shared().prepareReading(); };

QString EngineError::errorDescription() const {
    if (kind == Kind::refused) return reason;
    return L(QStringLiteral("The reading engine is not running."));
}

namespace {

// One lock for both supertonicSet and romanizableSet, despite its name. The lock and the sets are
// allocated once and never deleted, so a thread still running at exit does not meet a destroyed
// object.
std::mutex& supertonicLock() {
    static auto* m = new std::mutex();
    return *m;
}
QSet<QString>& supertonicSet() {
    static auto* s = new QSet<QString>();
    return *s;
}
QSet<QString>& romanizableSet() {
    static auto* s = new QSet<QString>();
    return *s;
}

// An empty array passes, so callers that need an entry test for that themselves.
bool isArrayOfObjects(const Json& j) {
    if (!j.is_array()) return false;
    for (const auto& e : j)
        if (!e.is_object()) return false;
    return true;
}

// The engine's language list is a few kilobytes.
constexpr qint64 kLargestCache = 4 * 1024 * 1024;

std::optional<Json> readCache() {
    const BoundedRead::Whole f = BoundedRead::ownFile(cachePath(), kLargestCache);
    if (f.refused()) Log::write(QStringLiteral("languages: ") + f.told(cachePath()));
    if (!f.read()) return std::nullopt;
    const QByteArray& bytes = f.bytes;
    // With exceptions turned off, bad text parses to a discarded value, so a damaged cache reads
    // as no cache.
    Json j = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (j.is_discarded() || !isArrayOfObjects(j)) return std::nullopt;
    return j;
}

void writeCache(const Json& list) {
    std::string text;
    // dump throws on strings that are not valid UTF-8; the earlier cache file then stays as it
    // was.
    try {
        text = list.dump();
    } catch (...) {
        return;
    }
    QDir().mkpath(QFileInfo(cachePath()).absolutePath());
    AtomicFile::write(cachePath(), QByteArray::fromStdString(text));
}

// A language code goes into the address path as it is, so only plain codes
// are let through.
bool isPlainCode(const QString& code) {
    // An empty code would make the path "/languages//install", and a slash or question mark inside
    // one would change which path is asked for.
    if (code.isEmpty()) return false;
    for (QChar c : code) {
        const ushort u = c.unicode();
        const bool ok =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
        if (!ok) return false;
    }
    return true;
}

void send(const Http::Request& request, InstallDone done) {
    EngineHttp::send(request, [done = std::move(done)](const Http::Response& r) {
        // The reply arrives on the global queue; done and what it touches run on the main queue.
        MainQueue::async([r, done] {
            if (r.transportFailed) {
                // Here the error part is empty and the text carries the transport's message; for a
                // refusal below it is the other way round.
                done(InstallFailure{std::nullopt, r.error});
                return;
            }
            if (r.isHttp && r.status == 200) {
                done(std::nullopt);
                return;
            }
            const int status = r.isHttp ? r.status : 0;
            // The fallback text: status 500 without a usable message gives "HTTP 500", while a
            // JSON object with a string "message" replaces it.
            QString reason = QStringLiteral("HTTP ") + QString::number(status);
            Json j = Json::parse(r.body.constData(), r.body.constData() + r.body.size(), nullptr, false);
            if (!j.is_discarded() && j.is_object() && j.contains("message") && j["message"].is_string())
                reason = QString::fromStdString(j["message"].get<std::string>());
            done(InstallFailure{EngineError::refused(reason), QString()});
        });
    });
}

}  // namespace

const QString& cachePath() {
    static const QString p = QDir(kSupportDir()).filePath(QStringLiteral("languages.json"));
    return p;
}

EngineList kokoroLanguages(double timeout) {
    if (engineIsUp && engineIsUp()) {
        const QString url = EngineHttp::url(QStringLiteral("/languages"));
        if (Http::isValidUrl(url)) {
            Http::Request request;
            request.url = url;
            request.timeout = timeout;
            const Http::Response r = EngineHttp::perform(request);
            std::optional<Json> box;
            if (!r.transportFailed && r.isHttp && r.status == 200) {
                Json j = Json::parse(r.body.constData(), r.body.constData() + r.body.size(), nullptr, false);
                if (!j.is_discarded() && j.is_object() && j.contains("languages") && isArrayOfObjects(j["languages"]))
                    box = j["languages"];
            }
            if (box) {
                // An empty list is still returned as the engine's answer, but it does not
                // overwrite the stored one.
                if (!box->empty()) writeCache(*box);
                return {box, false};
            }
        }
    }
    // Reached when the engine is down, the request fails, the status is not 200 or the body has
    // another shape. true marks the list as coming from the cache, and there may be none.
    return {readCache(), true};
}

// Takes the first voice of the first entry that passes every test; an incomplete entry is skipped
// and does not end the search.
std::optional<CachedVoice> cachedKokoroVoice(const QString& languagePrefix) {
    const std::optional<Json> list = readCache();
    if (!list) return std::nullopt;
    for (const Json& entry : *list) {
        if (!entry.contains("code") || !entry["code"].is_string()) continue;
        const QString code = QString::fromStdString(entry["code"].get<std::string>());
        // A prefix match: "en" accepts "en-us" as well as "en", and an empty prefix accepts any
        // code.
        if (!code.startsWith(languagePrefix)) continue;
        // Only a provider string other than "kokoro" rules an entry out; one without a provider is
        // accepted.
        if (entry.contains("provider") && entry["provider"].is_string() &&
            entry["provider"].get<std::string>() != "kokoro")
            continue;
        // The key's presence is enough, even when its value is false or null.
        if (entry.contains("needs_extra")) continue;
        if (!entry.contains("voices") || !isArrayOfObjects(entry["voices"]) || entry["voices"].empty()) continue;
        const Json& first = entry["voices"][0];
        if (!first.contains("id") || !first["id"].is_string()) continue;
        return CachedVoice{code, QString::fromStdString(first["id"].get<std::string>())};
    }
    return std::nullopt;
}

QSet<QString> supertonicLanguages() {
    std::lock_guard<std::mutex> lock(supertonicLock());
    // The copy is made while the lock is held, so the caller can go on using it while another
    // thread notes a new set.
    return supertonicSet();
}

QSet<QString> romanizable() {
    std::lock_guard<std::mutex> lock(supertonicLock());
    return romanizableSet();
}

void noteSupertonicLanguages(const QSet<QString>& languages) {
    std::lock_guard<std::mutex> lock(supertonicLock());
    // Replaces the earlier set and does not add to it: noting {"de"} after {"fr"} leaves only
    // "de".
    supertonicSet() = languages;
}

void noteRomanizable(const QSet<QString>& languages) {
    std::lock_guard<std::mutex> lock(supertonicLock());
    romanizableSet() = languages;
}

void installExtra(const QString& code, InstallDone done) {
    const QString url = EngineHttp::url(QStringLiteral("/languages/") + code + QStringLiteral("/install"));
    if (!isPlainCode(code) || !Http::isValidUrl(url)) {
        // Runs done inside this call, on the caller's thread; the later outcomes arrive on the
        // main queue.
        done(InstallFailure{EngineError::unreachable(), QString()});
        return;
    }
    Http::Request request;
    request.method = QStringLiteral("POST");
    request.url = url;
    request.timeout = 900;
    GlobalQueue::async([request, done = std::move(done)] {
        const bool ready = prepareEngine && prepareEngine();
        if (!ready) {
            MainQueue::async([done] { done(InstallFailure{EngineError::unreachable(), QString()}); });
            return;
        }
        // This is the send of this namespace, which moves the result to the main queue, and not
        // EngineHttp::send.
        send(request, done);
    });
}

}  // namespace ProviderRegistry
