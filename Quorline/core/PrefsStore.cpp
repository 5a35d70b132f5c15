#include "core/PrefsStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unicode/locid.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Constants.h"
#include "core/JsonFields.h"
#include "core/Log.h"
#include "core/StorageNotice.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/Folders.h"
#include "platform/queues/MainQueue.h"

namespace PrefsStore {

namespace {

const QString kDefaultVoice = QStringLiteral("bf_emma");

std::mutex& factsMutex() {
    static std::mutex m;
    return m;
}

VoiceFacts& storedFacts() {
    static auto* f = new VoiceFacts();
    return *f;
}

bool isKnownSpeed(double speed) {
    for (double s : kSpeeds())
        if (s == speed) return true;
    return false;
}

void repair(Prefs& p) {
    if (p.voice.isEmpty()) p.voice = kDefaultVoice;
    if (!isKnownSpeed(p.speed)) p.speed = 1.0;
    if (p.appearance != QLatin1String("system") && p.appearance != QLatin1String("light") &&
        p.appearance != QLatin1String("dark"))
        p.appearance = QStringLiteral("system");
    if (!KeyCombo::holdableLabel(p.voiceKey.keyCode)) p.voiceKey = KeyCombo::defaultVoice();
    QString lang = Prefs::trimmingBlanks(p.dictationLanguage).toLower();
    p.dictationLanguage = (lang.size() == 2 || lang == QLatin1String("auto")) ? lang : QStringLiteral("en");
}

void dropEmptyLanguages(Prefs& p) {
    std::erase_if(p.languages, [](const LanguagePref& l) { return l.code.isEmpty() || l.voice.isEmpty(); });
}

void cleanUp(Prefs& p) {
    dropEmptyLanguages(p);
    if (p.languages.empty()) p.languages.push_back({QStringLiteral("en-GB"), Provider::kokoro, kDefaultVoice});
}

bool migrateVocabulary(Prefs& p) {
    if (!p.vocabularyEntries.empty() || p.vocabulary.isEmpty()) return false;
    for (const QString& line : p.vocabulary.split(u'\n', Qt::SkipEmptyParts)) {
        QString term = Prefs::trimmingBlanks(line);
        if (!term.isEmpty()) p.vocabularyEntries.push_back({term, QString(), QString()});
    }
    p.vocabulary.clear();
    return true;
}

bool addFirstLanguage(Prefs& p, const VoiceFacts& facts) {
    if (!p.languages.empty()) return false;
    p.languages.push_back({facts.languageForKokoroVoice(p.voice), Provider::kokoro, p.voice});
    return true;
}

bool addDictationLanguage(Prefs& p, const VoiceFacts& facts) {
    const QString& lang = p.dictationLanguage;
    if (lang == QLatin1String("auto") || lang.size() != 2 || p.dictationLanguages().contains(lang)) return false;
    if (auto cached = facts.cachedKokoroVoice(lang)) {
        p.languages.push_back({cached->first, Provider::kokoro, cached->second});
    } else {
        const std::vector<SystemVoice> voices = facts.installedSystemVoices();
        const SystemVoice* best = nullptr;
        for (const SystemVoice& v : voices) {
            if (v.isNovelty || !v.language.startsWith(lang + u'-')) continue;
            if (!best || v.quality > best->quality) best = &v;
        }
        if (best) p.languages.push_back({best->language, Provider::apple, best->identifier});
    }
    dropEmptyLanguages(p);
    return true;
}

// What one settings file held.
struct FileRead {
    enum class State { missing, empty, good, damaged, unreadable } state = State::missing;
    Prefs prefs;
};

FileRead readFile(const QString& file) {
    FileRead out;
    QFile f(file);
    if (!f.exists()) return out;
    if (f.size() == 0) {
        out.state = FileRead::State::empty;  // a write cut short
        return out;
    }
    if (f.size() > maxFileBytes) {
        Log::write(QStringLiteral("settings: %1 is larger than %2 bytes; not reading it").arg(file).arg(maxFileBytes));
        out.state = FileRead::State::unreadable;
        return out;
    }
    out.state = FileRead::State::unreadable;
    if (!f.open(QIODevice::ReadOnly)) return out;
    int dropped = 0;
    auto prefs = Prefs::decode(f.read(maxFileBytes), &dropped);
    if (!prefs) return out;
    out.prefs = std::move(*prefs);
    out.state = dropped ? FileRead::State::damaged : FileRead::State::good;
    return out;
}

std::atomic<bool> keepBeforeNextSave{false};

// The settings file, else the last good copy when the file cannot be read.
// `restored` is set when the copy stands in for the file.
Prefs readSettings(bool noteDamage, bool* restored) {
    const FileRead file = readFile(path());
    if (file.state == FileRead::State::damaged && noteDamage) keepBeforeNextSave = true;
    if (file.state != FileRead::State::unreadable && file.state != FileRead::State::empty) return file.prefs;
    const FileRead copy = readFile(lastGoodPath());
    if (copy.state == FileRead::State::good || copy.state == FileRead::State::damaged) {
        if (noteDamage) {
            Log::write(QStringLiteral("settings: %1 could not be read; using the last good copy %2")
                           .arg(path(), lastGoodPath()));
            if (restored) *restored = true;
        }
        return copy.prefs;
    }
    // An empty file holds nothing to keep; a damaged one is kept at the next save.
    if (noteDamage && file.state == FileRead::State::unreadable)
        StorageNotice::report(StorageNotice::Kind::settingsUnreadable, keptBadPath());
    return Prefs();
}

constexpr int kKeptBadCopies = 3;

// config.json.bad, then .bad.1 … .bad.3 for older ones.
QString keptBadCopy(int age) {
    return age == 0 ? keptBadPath() : keptBadPath() + QStringLiteral(".%1").arg(age);
}

// Moves each kept copy one place older; the oldest beyond the limit goes.
// Only files move: anything else in the way is left for the rename to fail on.
void ageKeptCopies() {
    QFile::remove(keptBadCopy(kKeptBadCopies));
    for (int age = kKeptBadCopies - 1; age >= 0; --age) {
        const QByteArray from = keptBadCopy(age).toLocal8Bit(), to = keptBadCopy(age + 1).toLocal8Bit();
        struct stat st {};
        if (::lstat(from.constData(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) continue;
        ::rename(from.constData(), to.constData());
    }
}

// A file that exists with content but is not a settings object would be
// lost to the next save: keep it beside the new one first, as a regular
// file, after the copies kept from earlier damage. False when it could not
// be kept (the save is then skipped).
bool keepUnreadableFile(const QString& file) {
    QFileInfo info(file);
    if (!info.exists() || info.size() == 0) return true;
    if (!keepBeforeNextSave.exchange(false) && info.size() <= maxFileBytes) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) {
            auto parsed = JsonFields::parse(f.readAll());
            if (!parsed.is_discarded() && parsed.is_object()) return true;
        }
    }
    const QString kept = keptBadPath();
    const QByteArray from = file.toLocal8Bit(), to = kept.toLocal8Bit();
    const QByteArray staging = to + ".tmp";
    unlink(staging.constData());
    // A hard link keeps the very bytes without reading them; a copy is the
    // fallback where links are not possible.
    bool staged = link(from.constData(), staging.constData()) == 0 ||
                  QFile::copy(file, QString::fromLocal8Bit(staging));
    if (staged) ::chmod(staging.constData(), 0600);
    if (staged) ageKeptCopies();
    if (!staged || rename(staging.constData(), to.constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(strerror(errno));
        unlink(staging.constData());
        Log::write(QStringLiteral("settings: %1 could not be read and could not be kept (%2); not replacing it")
                       .arg(file, reason));
        keepBeforeNextSave = true;
        return false;
    }
    Log::write(QStringLiteral("settings: %1 could not be read; kept it as %2").arg(file, kept));
    return true;
}

// Where the settings are written: through a symbolic link (settings kept
// with the user's dotfiles) to the file it names, so the link stays.
QString writeTarget() {
    const QFileInfo info(path());
    if (!info.isSymLink()) return path();
    const QString target = info.canonicalFilePath();
    if (!target.isEmpty()) return target;
    // A dangling link: its target does not exist yet.
    const QString named = info.symLinkTarget();
    return named.isEmpty() ? path() : named;
}

// The list behind the route for `code`, or the list alone without a route.
std::vector<LanguagePref> withRouteFirst(const std::vector<LanguagePref>& list, const VoiceRouteFunction& voiceFor,
                                         const QString& code) {
    auto route = voiceFor ? voiceFor(code) : std::nullopt;
    if (!route) return list;
    std::vector<LanguagePref> out{{route->code, route->provider, route->voice}};
    out.insert(out.end(), list.begin(), list.end());
    return out;
}

}  // namespace

const QString& dir() {
    static const QString d = kTestHome() ? *kTestHome() + QStringLiteral("/config")
                                         : Folders::config() + QStringLiteral("/quorline") + kVariantSlug();
    return d;
}

const QString& path() {
    static const QString p = dir() + QStringLiteral("/config.json");
    return p;
}

QString keptBadPath() { return path() + QStringLiteral(".bad"); }

QString lastGoodPath() { return path() + QStringLiteral(".last-good"); }

void setVoiceFacts(VoiceFacts facts) {
    std::lock_guard<std::mutex> lock(factsMutex());
    storedFacts() = std::move(facts);
}

VoiceFacts voiceFacts() {
    VoiceFacts f;
    {
        std::lock_guard<std::mutex> lock(factsMutex());
        f = storedFacts();
    }
    if (!f.languageForKokoroVoice) f.languageForKokoroVoice = [](const QString&) { return QStringLiteral("en-GB"); };
    if (!f.cachedKokoroVoice)
        f.cachedKokoroVoice = [](const QString&) { return std::optional<std::pair<QString, QString>>(); };
    if (!f.installedSystemVoices) f.installedSystemVoices = [] { return std::vector<SystemVoice>(); };
    if (!f.bestAppleVoice) f.bestAppleVoice = [](const QString&) { return std::optional<QString>(); };
    return f;
}

Prefs loadReadOnly() {
    Prefs p = readSettings(false, nullptr);
    repair(p);
    cleanUp(p);
    return p;
}

Prefs load() {
    // A background reader must never save: a migrating load there could
    // overwrite a newer save made on the main thread.
    if (QCoreApplication::instance() && !MainQueue::isMainThread()) return loadReadOnly();
    const VoiceFacts facts = voiceFacts();
    bool restored = false;
    Prefs p = readSettings(true, &restored);
    repair(p);
    // The damaged file is kept aside and the copy put in its place.
    if (restored) save(p);
    if (migrateVocabulary(p)) save(p);
    if (addFirstLanguage(p, facts)) save(p);
    cleanUp(p);
    if (addDictationLanguage(p, facts)) save(p);
    return p;
}

namespace {

constexpr double kRetrySeconds = 5;

// A record whose save failed, written again after a short delay unless a
// newer save comes first.
struct Retry {
    std::mutex mutex;
    std::optional<Prefs> pending;
    bool scheduled = false;
    bool failing = false;  // logged once for a run of failures
};

Retry& retry() {
    static auto* r = new Retry();
    return *r;
}

// False when the record could not be written.
bool writeRecord(const Prefs& prefs, QString& error) {
    const auto bytes = prefs.encode();
    if (!bytes) {
        Log::write(QStringLiteral("settings: not saved, a number cannot be written as JSON"));
        return true;  // nothing a retry could mend
    }
    if (!Folders::makePath(dir(), 0700)) {
        error = dir() + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    const QString target = writeTarget();
    if (!keepUnreadableFile(target)) return true;
    error = AtomicFile::write(target, *bytes, 0600);
    if (!error.isEmpty()) return false;
    // The copy a damaged file is restored from; a failure here leaves the
    // settings themselves saved.
    const QString copyError = AtomicFile::write(lastGoodPath(), *bytes, 0600);
    if (!copyError.isEmpty()) Log::write(QStringLiteral("settings: last good copy not written: ") + copyError);
    return true;
}

void scheduleRetry();

void saveOrKeep(const Prefs& prefs) {
    QString error;
    const bool saved = writeRecord(prefs, error);
    Retry& r = retry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (saved) {
        if (r.failing) Log::write(QStringLiteral("settings: saved again"));
        r.pending.reset();
        r.failing = false;
        return;
    }
    if (!std::exchange(r.failing, true)) Log::write(QStringLiteral("settings: not saved: ") + error);
    StorageNotice::report(StorageNotice::Kind::cannotSave, error);
    r.pending = prefs;
    if (!r.scheduled && QCoreApplication::instance()) {
        r.scheduled = true;
        scheduleRetry();
    }
}

void scheduleRetry() {
    (void)MainQueue::after(kRetrySeconds, [] {
        std::optional<Prefs> pending;
        {
            Retry& r = retry();
            std::lock_guard<std::mutex> lock(r.mutex);
            r.scheduled = false;
            pending.swap(r.pending);
        }
        if (pending) saveOrKeep(*pending);
    });
}

}  // namespace

void save(const Prefs& prefs) { saveOrKeep(prefs); }

bool hasUnsavedChanges() {
    Retry& r = retry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.pending.has_value();
}

std::vector<LanguagePref> seededForMac(const std::vector<LanguagePref>& list, const QString& systemLanguage,
                                       const VoiceRouteFunction& voiceFor) {
    if (list.size() != 1 || !list.front().code.startsWith(QLatin1String("en"))) return list;
    const QString prefix = systemLanguage.left(2).toLower();
    if (prefix.isEmpty() || prefix == QLatin1String("en")) return list;
    return withRouteFirst(list, voiceFor, systemLanguage);
}

std::vector<LanguagePref> promoting(const std::vector<LanguagePref>& list, AppLanguage language,
                                    const VoiceRouteFunction& voiceFor) {
    auto speaks = [&](const LanguagePref& l) { return AppLanguage::resolve(l.code) == language; };
    if (!list.empty() && speaks(list.front())) return list;
    if (auto it = std::find_if(list.begin(), list.end(), speaks); it != list.end()) {
        std::vector<LanguagePref> out{*it};
        for (auto other = list.begin(); other != list.end(); ++other)
            if (other != it) out.push_back(*other);
        return out;
    }
    QString locale;
    switch (language) {
    case AppLanguage::english: locale = QStringLiteral("en-US"); break;
    case AppLanguage::japanese: locale = QStringLiteral("ja-JP"); break;
    case AppLanguage::chinese: locale = QStringLiteral("zh-CN"); break;
    case AppLanguage::korean: locale = QStringLiteral("ko-KR"); break;
    case AppLanguage::spanish: locale = QStringLiteral("es-ES"); break;
    }
    return withRouteFirst(list, voiceFor, locale);
}

std::optional<VoiceRoute> macVoice(const QString& code) {
    const VoiceFacts facts = voiceFacts();
    const icu::Locale locale(code.toUtf8().constData());
    QString language = QString::fromUtf8(locale.getLanguage());
    if (language.isEmpty()) language = code.left(2);
    if (auto cached = facts.cachedKokoroVoice(language)) return VoiceRoute{cached->first, Provider::kokoro, cached->second};
    const QString region = QString::fromUtf8(locale.getCountry());
    const QString tag = region.isEmpty() ? language : language + u'-' + region;
    auto identifier = facts.bestAppleVoice(tag);
    if (!identifier) return std::nullopt;
    for (const SystemVoice& v : facts.installedSystemVoices())
        if (v.identifier == *identifier) return VoiceRoute{v.language, Provider::apple, v.identifier};
    return std::nullopt;
}

}  // namespace PrefsStore
