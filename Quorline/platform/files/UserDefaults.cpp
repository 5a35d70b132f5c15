/*
 * Keeps suites in memory as JSON objects and rewrites a suite's whole file after a change. suite()
 * turns a name into a file path and hands out one shared object per path; its constructor fills it
 * through reload(). set() and remove() change values_ and call persistLocked() while holding the
 * object's mutex_, and the typed getters go through value(), which copies out under the same lock.
 * A separate registry mutex guards the map of suites.
 */
#include "platform/files/UserDefaults.h"
#include "platform/files/BoundedRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <map>
#include <unistd.h>

#include "platform/files/AtomicFile.h"
#include "platform/files/Bundle.h"
#include "platform/files/Folders.h"
#include "platform/files/PlatformLog.h"
#include "platform/files/StoredJson.h"

// An empty result means the name is refused. A relative name may not hold a slash or be a dot
// entry, so it cannot lead out of the defaults folder: "window" becomes
// ".../defaults/window.json", while "/tmp/x" becomes "/tmp/x.json".
static QString suiteFile(const QString& name) {
    if (name.isEmpty()) return {};
    if (name.startsWith('/')) return QDir::cleanPath(name) + ".json";
    if (name.contains('/') || name == "." || name == "..") return {};
    const bool release = Bundle::identifier() == QLatin1String("com.quorline.app");
    return Folders::config() + (release ? "/quorline" : "/quorline-dev") + "/defaults/" + name + ".json";
}

static std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

// Keyed by file path, not by name, so two spellings of one absolute path share an object. The map
// is never destroyed, which keeps it usable while other statics are torn down at exit.
static std::map<QString, std::shared_ptr<UserDefaults>>& registry() {
    static auto* r = new std::map<QString, std::shared_ptr<UserDefaults>>();
    return *r;
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    static std::shared_ptr<UserDefaults> s = suite(Bundle::identifier());
    return s;
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const QString& name) {
    QString file = suiteFile(name);
    if (file.isEmpty()) return nullptr;
    // Held until the new object is registered. Otherwise two threads could each build one for the
    // same file, and each would overwrite the other's changes with its own full set of values.
    std::lock_guard<std::mutex> lock(registryMutex());
    auto& r = registry();
    if (auto it = r.find(file); it != r.end()) return it->second;
    if (!Folders::makePath(QFileInfo(file).absolutePath(), 0700)) return nullptr;
    auto s = std::make_shared<UserDefaults>(file);
    r[file] = s;
    return s;
}

// Callers still holding the shared pointer keep a working object, and a later change through it
// writes to the same path again. The next suite() call for the name builds a new one.
void UserDefaults::removeSuite(const QString& name) {
    QString file = suiteFile(name);
    if (file.isEmpty()) return;
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().erase(file);
    QFile::remove(file);
}

UserDefaults::UserDefaults(QString filePath) : path_(std::move(filePath)) { reload(); }

namespace {

// The file as it was, before the next write replaces what could not be read:
// a hard link keeps the very bytes without reading them, a copy where links
// are not possible.
void keepAside(const QString& path, const QString& why) {
    const QString kept = path + QStringLiteral(".bad");
    const QByteArray from = QFile::encodeName(path), to = QFile::encodeName(kept);
    const QByteArray staging = to + ".tmp";
    ::unlink(staging.constData());
    // link() fails when its target exists, so a leftover staging file is removed first. Staging
    // also lets the rename replace an older ".bad" in one step, leaving that older copy in place
    // if linking and copying fail.
    const bool staged =
        ::link(from.constData(), staging.constData()) == 0 || QFile::copy(path, QFile::decodeName(staging));
    if (staged && ::rename(staging.constData(), to.constData()) == 0) {
        PlatformLog::write(QStringLiteral("defaults: %1 %2; kept it as %3").arg(path, why, kept));
        return;
    }
    // Taken before the unlink below, which may change errno.
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    ::unlink(staging.constData());
    PlatformLog::write(QStringLiteral("defaults: %1 %2 and could not be kept (%3)").arg(path, why, reason));
}

}  // namespace

// Replaces the values in memory outright: a file that is empty or was not read leaves an empty
// object.
void UserDefaults::reload() {
    nlohmann::json parsed = nlohmann::json::object();
    const BoundedRead::Whole file = BoundedRead::ownFile(path_, maxFileBytes);
    if (file.refused()) {
        PlatformLog::write(QStringLiteral("defaults: ") + file.told(path_));
    } else if (file.read() && !file.bytes.isEmpty()) {
        // What can be read is kept; the rest waits in the kept copy.
        StoredJson::Members members = StoredJson::objectMembers(file.bytes);
        if (!members.whole) keepAside(path_, QStringLiteral("could not be read whole"));
        parsed = std::move(members.object);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    values_ = std::move(parsed);
}

// Returns a copy, so the result stays valid after the lock is released and other threads change
// the suite.
std::optional<nlohmann::json> UserDefaults::value(const QString& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key.toStdString());
    if (it == values_.end()) return std::nullopt;
    return *it;
}

bool UserDefaults::contains(const QString& key) const { return value(key).has_value(); }

void UserDefaults::set(const QString& key, const nlohmann::json& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string name = key.toStdString();
    std::optional<nlohmann::json> before;
    // Moving the old value out leaves a null in its place, which the next assignment overwrites.
    // An absent key leaves `before` empty, so undoing the change erases the key instead of storing
    // a null.
    if (auto it = values_.find(name); it != values_.end()) before = std::move(*it);
    values_[name] = value;
    if (persistLocked()) return;
    // A change too large to be read back is refused, not kept in memory
    // where it would block every later write.
    if (before) values_[name] = std::move(*before);
    else values_.erase(name);
}

void UserDefaults::remove(const QString& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Removing an absent key writes nothing.
    if (values_.erase(key.toStdString()) > 0) persistLocked();
}

// The caller must hold mutex_, which is not recursive, so nothing here may call value() or
// lastError(). Invalid UTF-8 in a string is written as the replacement character; the default
// handler would throw.
bool UserDefaults::persistLocked() {
    // Compact: indentation grows with depth and would multiply a nested value.
    const std::string text = values_.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Never write what the next reload would refuse.
    if (static_cast<qint64>(text.size()) > maxFileBytes) {
        lastError_ = QStringLiteral("%1 would be larger than %2 bytes; not written").arg(path_).arg(maxFileBytes);
        PlatformLog::write(QStringLiteral("defaults: ") + lastError_);
        return false;
    }
    // A failed write still returns true: the false result is kept for the size limit, so set()
    // keeps the new value in memory and the reason is found through lastError().
    lastError_ = AtomicFile::write(path_, QByteArray(text.data(), static_cast<qsizetype>(text.size())), 0600);
    return true;
}

QString UserDefaults::lastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

// Like the getters below, gives the fallback for a value of another type as well as for a missing
// key; a stored 5 is not turned into "5".
QString UserDefaults::string(const QString& key, const QString& fallback) const {
    auto v = value(key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : fallback;
}

bool UserDefaults::boolean(const QString& key, bool fallback) const {
    auto v = value(key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

double UserDefaults::number(const QString& key, double fallback) const {
    auto v = value(key);
    return v && v->is_number() ? v->get<double>() : fallback;
}

// A stored fraction is cut toward zero: 3.9 reads as 3 and -3.9 as -3.
long long UserDefaults::integer(const QString& key, long long fallback) const {
    auto v = value(key);
    if (v && v->is_number_integer()) return v->get<long long>();
    if (v && v->is_number_float()) return static_cast<long long>(v->get<double>());
    return fallback;
}
