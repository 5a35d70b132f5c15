#include "core/PrefsStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unicode/locid.h>
#include <unistd.h>

#include "core/Constants.h"
#include "core/JsonFields.h"
#include "core/Log.h"
#include "core/StorageNotice.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/BoundedRead.h"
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
    QByteArray bytes;  // of a file that loaded cleanly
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
    // Through a link (settings kept with the user's dotfiles), but never a
    // FIFO or a device, and never past the cap.
    std::optional<QByteArray> read = BoundedRead::regularFile(file, maxFileBytes);
    if (!read) return out;
    QByteArray bytes = std::move(*read);
    // JSON that is not an object holds no settings: damage as much as text
    // that is not JSON at all.
    const nlohmann::json parsed = JsonFields::parse(bytes);
    if (parsed.is_discarded() || !parsed.is_object()) return out;
    int dropped = 0;
    out.prefs = Prefs::fromJson(parsed, &dropped);
    out.state = dropped ? FileRead::State::damaged : FileRead::State::good;
    if (!dropped) out.bytes = std::move(bytes);
    return out;
}

// True for a regular file that is empty or holds a JSON object with at least
// one settings key (or none at all): writing it loses nothing of another
// program's.
bool holdsSettings(const QString& file) {
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > maxFileBytes) return false;
    if (info.size() == 0) return true;
    const std::optional<QByteArray> bytes = BoundedRead::regularFile(file, maxFileBytes);
    if (!bytes) return false;
    const nlohmann::json parsed = JsonFields::parse(*bytes);
    if (!parsed.is_object()) return false;
    if (parsed.empty()) return true;
    static const nlohmann::ordered_json known = Prefs().toJson();
    for (auto it = parsed.begin(); it != parsed.end(); ++it)
        if (known.contains(it.key())) return true;
    return false;
}

// The file the settings link names when it holds something other than
// Quorline settings (another program's file, a device, damage that cannot
// be told from either): it is neither read nor written. None for a plain
// file, a link to settings, or a link whose target does not exist yet.
std::optional<QString> foreignLinkTarget() {
    const QFileInfo info(path());
    if (!info.isSymLink()) return std::nullopt;
    const QString target = info.canonicalFilePath();
    if (target.isEmpty() || holdsSettings(target)) return std::nullopt;
    return target;
}

std::atomic<bool> keepBeforeNextSave{false};
// Set when the last good copy could not be read either: it is kept aside
// before the next save writes a new one over it.
std::atomic<bool> keepLastGoodBeforeNextSave{false};

// The settings file, else the last good copy when the file cannot be read.
// `restored` is set when the copy stands in for the file; `clean` receives
// the bytes of a file that loaded cleanly.
Prefs readSettings(bool noteDamage, bool* restored, QByteArray* clean = nullptr) {
    const std::optional<QString> foreign = foreignLinkTarget();
    const FileRead file = foreign ? FileRead{FileRead::State::unreadable, {}, {}} : readFile(path());
    if (file.state == FileRead::State::damaged && noteDamage) keepBeforeNextSave = true;
    if (file.state != FileRead::State::unreadable && file.state != FileRead::State::empty) {
        if (clean) *clean = file.bytes;
        return file.prefs;
    }
    // The changes of a session whose file could not be replaced come first:
    // they are newer than the last good copy.
    const FileRead elsewhere = readFile(keptElsewherePath());
    if (elsewhere.state == FileRead::State::good || elsewhere.state == FileRead::State::damaged) {
        if (noteDamage) {
            Log::write(QStringLiteral("settings: %1 could not be read; using the settings kept in %2")
                           .arg(path(), keptElsewherePath()));
            if (restored) *restored = true;
        }
        return elsewhere.prefs;
    }
    const FileRead copy = readFile(lastGoodPath());
    if (copy.state == FileRead::State::good || copy.state == FileRead::State::damaged) {
        if (noteDamage) {
            Log::write(foreign ? QStringLiteral("settings: %1 links to %2, which does not hold settings; using the "
                                                "last good copy %3")
                                     .arg(path(), *foreign, lastGoodPath())
                               : QStringLiteral("settings: %1 could not be read; using the last good copy %2")
                                     .arg(path(), lastGoodPath()));
            if (restored) *restored = true;
        }
        return copy.prefs;
    }
    // Neither the file nor its copy: the user is told their settings are
    // gone, and where the damaged ones are kept (at the next save). An empty
    // file holds nothing to keep; another program's file is left where it is.
    if (noteDamage) {
        const bool copyKept = copy.state == FileRead::State::unreadable;
        if (copyKept) keepLastGoodBeforeNextSave = true;
        if (!foreign)
            StorageNotice::report(
                StorageNotice::Kind::settingsUnreadable,
                QStringList{
                    file.state == FileRead::State::empty || QFileInfo(path()).isDir() ? QString() : keptBadPath(),
                    copyKept ? keptBadLastGoodPath() : QString()});
    }
    return Prefs();
}

constexpr int kKeptBadCopies = 3;

// config.json.bad, then .bad.1 … .bad.3 for older ones (the same for the
// last good copy's).
QString keptBadCopy(const QString& kept, int age) { return age == 0 ? kept : kept + QStringLiteral(".%1").arg(age); }

// Moves each kept copy one place older; the oldest beyond the limit goes.
// Only files move: anything else in the way is left for the rename to fail on.
void ageKeptCopies(const QString& kept) {
    QFile::remove(keptBadCopy(kept, kKeptBadCopies));
    for (int age = kKeptBadCopies - 1; age >= 0; --age) {
        const QByteArray from = keptBadCopy(kept, age).toLocal8Bit(), to = keptBadCopy(kept, age + 1).toLocal8Bit();
        struct stat st {};
        if (::lstat(from.constData(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) continue;
        ::rename(from.constData(), to.constData());
    }
}

// A file that exists with content but is not a settings object would be
// lost to the next save: keep it beside the new one first (as `kept`), as a
// regular file, after the copies kept from earlier damage. `always` keeps it
// even when it reads as an object. False when it could not be kept (the
// save is then skipped).
bool keepUnreadableFile(const QString& file, const QString& kept, std::atomic<bool>& always) {
    QFileInfo info(file);
    if (!info.exists() || info.size() == 0) return true;
    if (!always.exchange(false) && info.size() <= maxFileBytes) {
        if (const auto bytes = BoundedRead::regularFile(file, maxFileBytes)) {
            auto parsed = JsonFields::parse(*bytes);
            if (!parsed.is_discarded() && parsed.is_object()) return true;
        }
    }
    const QByteArray from = file.toLocal8Bit(), to = kept.toLocal8Bit();
    const QByteArray staging = to + ".tmp";
    unlink(staging.constData());
    // A hard link keeps the very bytes without reading them; a copy is the
    // fallback where links are not possible.
    bool staged =
        link(from.constData(), staging.constData()) == 0 || QFile::copy(file, QString::fromLocal8Bit(staging));
    if (staged) ::chmod(staging.constData(), 0600);
    if (staged) ageKeptCopies(kept);
    if (!staged || rename(staging.constData(), to.constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(strerror(errno));
        unlink(staging.constData());
        Log::write(QStringLiteral("settings: %1 could not be read and could not be kept (%2); not replacing it")
                       .arg(file, reason));
        always = true;
        return false;
    }
    Log::write(QStringLiteral("settings: %1 could not be read; kept it as %2").arg(file, kept));
    return true;
}

// Where the settings are written: through a symbolic link (settings kept
// with the user's dotfiles) to the file it names, so the link stays; but
// never into another program's file: the link is then replaced (`replacesLink`)
// and the user told once.
QString writeTarget(bool& replacesLink) {
    replacesLink = false;
    const QFileInfo info(path());
    if (!info.isSymLink()) return path();
    if (const std::optional<QString> foreign = foreignLinkTarget()) {
        Log::write(QStringLiteral("settings: %1 links to %2, which does not hold settings; saving in place of the link")
                       .arg(path(), *foreign));
        StorageNotice::report(StorageNotice::Kind::settingsLinkLeft, *foreign);
        replacesLink = true;
        return path();
    }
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

QString keptBadLastGoodPath() { return lastGoodPath() + QStringLiteral(".bad"); }

QString keptElsewherePath() { return path() + QStringLiteral(".unsaved"); }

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

namespace {

void refreshLastGoodCopy(const QByteArray& bytes) {
    if (QFile(lastGoodPath()).size() == bytes.size() &&
        BoundedRead::regularFile(lastGoodPath(), maxFileBytes) == std::optional<QByteArray>(bytes))
        return;
    const QString error = AtomicFile::write(lastGoodPath(), bytes, 0600);
    if (!error.isEmpty()) Log::write(QStringLiteral("settings: last good copy not written: ") + error);
}

}  // namespace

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
    // Writes that a kill cut short leave their temporary files behind.
    static std::once_flag swept;
    std::call_once(swept, [] {
        const int n = AtomicFile::sweepLeftovers(path()) + AtomicFile::sweepLeftovers(lastGoodPath());
        if (n > 0) Log::write(QStringLiteral("settings: removed %1 unfinished temporary files").arg(n));
    });
    const VoiceFacts facts = voiceFacts();
    bool restored = false;
    QByteArray clean;
    Prefs p = readSettings(true, &restored, &clean);
    // A file that loads cleanly is the copy to fall back on, also when no
    // save has written one yet (an older build, hand edits).
    if (!clean.isEmpty()) refreshLastGoodCopy(clean);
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

enum class Written { yes, failed, refused };

// The file in the settings' place cannot be replaced (a folder): the record
// goes beside it, where the next start reads it, and the user is told both.
Written keepElsewhere(const QByteArray& bytes, const QString& target, QString& error) {
    error = AtomicFile::write(keptElsewherePath(), bytes, 0600);
    if (!error.isEmpty()) return Written::failed;
    Log::write(QStringLiteral("settings: %1 cannot be replaced; saved in %2").arg(target, keptElsewherePath()));
    StorageNotice::report(StorageNotice::Kind::settingsKeptElsewhere, QStringList{target, keptElsewherePath()});
    return Written::yes;
}

// `failed` when the record could not be written (a retry may mend it);
// `refused` when it never will be.
Written writeRecord(const Prefs& prefs, QString& error) {
    const auto bytes = prefs.encode();
    if (!bytes) {
        Log::write(QStringLiteral("settings: not saved, a number cannot be written as JSON"));
        return Written::yes;  // nothing a retry could mend
    }
    // The reader refuses a larger file: writing it would lose every setting
    // at the next start.
    if (bytes->size() > maxFileBytes) {
        Log::write(QStringLiteral("settings: not saved, %1 bytes is more than the %2 a start reads")
                       .arg(bytes->size())
                       .arg(maxFileBytes));
        StorageNotice::report(StorageNotice::Kind::settingsTooLarge,
                              QStringLiteral("%1 MB").arg(maxFileBytes / (1024 * 1024)));
        return Written::refused;
    }
    if (!Folders::makePath(dir(), 0700)) {
        error = dir() + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno));
        return Written::failed;
    }
    bool replacesLink = false;
    const QString target = writeTarget(replacesLink);
    // Another program's file stays where it is, untouched: nothing to keep.
    if (!replacesLink && !keepUnreadableFile(target, keptBadPath(), keepBeforeNextSave))
        return keepElsewhere(*bytes, target, error);
    error = AtomicFile::write(target, *bytes, 0600);
    if (!error.isEmpty()) return Written::failed;
    // Saved in their file again: the copy kept meanwhile has served.
    if (QFileInfo(keptElsewherePath()).isFile() && QFile::remove(keptElsewherePath()))
        Log::write(QStringLiteral("settings: saved in %1 again; removed %2").arg(target, keptElsewherePath()));
    // The copy a damaged file is restored from; a failure here leaves the
    // settings themselves saved. A damaged copy is kept first, as the
    // notice said.
    if (!keepUnreadableFile(lastGoodPath(), keptBadLastGoodPath(), keepLastGoodBeforeNextSave)) return Written::yes;
    const QString copyError = AtomicFile::write(lastGoodPath(), *bytes, 0600);
    if (!copyError.isEmpty()) Log::write(QStringLiteral("settings: last good copy not written: ") + copyError);
    return Written::yes;
}

void scheduleRetry();

bool saveOrKeep(const Prefs& prefs) {
    QString error;
    const Written written = writeRecord(prefs, error);
    if (written == Written::refused) return false;
    Retry& r = retry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (written == Written::yes) {
        if (r.failing) Log::write(QStringLiteral("settings: saved again"));
        r.pending.reset();
        r.failing = false;
        return true;
    }
    if (!std::exchange(r.failing, true)) Log::write(QStringLiteral("settings: not saved: ") + error);
    StorageNotice::report(StorageNotice::Kind::cannotSave, error);
    r.pending = prefs;
    if (!r.scheduled && QCoreApplication::instance()) {
        r.scheduled = true;
        scheduleRetry();
    }
    return true;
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
        if (pending) (void)saveOrKeep(*pending);
    });
}

}  // namespace

bool save(const Prefs& prefs) { return saveOrKeep(prefs); }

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
    if (auto cached = facts.cachedKokoroVoice(language))
        return VoiceRoute{cached->first, Provider::kokoro, cached->second};
    const QString region = QString::fromUtf8(locale.getCountry());
    const QString tag = region.isEmpty() ? language : language + u'-' + region;
    auto identifier = facts.bestAppleVoice(tag);
    if (!identifier) return std::nullopt;
    for (const SystemVoice& v : facts.installedSystemVoices())
        if (v.identifier == *identifier) return VoiceRoute{v.language, Provider::apple, v.identifier};
    return std::nullopt;
}

}  // namespace PrefsStore
