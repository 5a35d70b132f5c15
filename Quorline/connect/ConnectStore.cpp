/*
 * Holds the Connect state in memory, read from the file once at construction, and rewrites the
 * whole file when it changes. Settings, revocations and new grants take the same path: change
 * state_, save, tell the listeners through changed, then post any notification, so whoever is told
 * already sees the new state. A failed write does not undo the change; memory stays the authority
 * while a retry waits. Revocations and switch-offs are marked as having to reach the disk, since
 * losing one would give access back at the next launch.
 */
#include "connect/ConnectStore.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "connect/ConnectCrypto.h"
#include "connect/ConnectPaths.h"
#include "core/JsonFields.h"
#include "core/Log.h"
#include "core/StorageNotice.h"
#include "platform/files/BoundedRead.h"
#include "platform/queues/MainQueue.h"
#include "platform/queues/NotificationCenter.h"

namespace {

using Json = nlohmann::json;

std::string utf8(const QString& s) { return s.toStdString(); }
// Throws when the value is not a string, so callers check is_string first.
QString text(const Json& j) { return QString::fromStdString(j.get<std::string>()); }

std::optional<QDateTime> dateOf(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return ConnectDate::parse(text(*it));
}

// Id, identity and date are required. A missing or null clientId is accepted as unknown, but one
// of another type rejects the whole entry.
std::optional<ConnectStore::Revocation> revocationFrom(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    auto id = j.find("id");
    auto identity = j.find("identity");
    auto revokedAt = dateOf(j, "revokedAt");
    if (id == j.end() || !id->is_string() || identity == j.end() || !identity->is_string() || !revokedAt)
        return std::nullopt;
    ConnectStore::Revocation r{text(*id), text(*identity), *revokedAt, std::nullopt};
    if (auto client = j.find("clientId"); client != j.end() && !client->is_null()) {
        if (!client->is_string()) return std::nullopt;
        r.clientId = text(*client);
    }
    return r;
}

std::optional<ConnectStore::InstanceRecord> instanceFrom(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    auto instance = j.find("instance");
    auto seenAt = dateOf(j, "seenAt");
    if (instance == j.end() || !instance->is_string() || !seenAt) return std::nullopt;
    return ConnectStore::InstanceRecord{text(*instance), *seenAt};
}

// Element by element: one that does not decode is left out alone and
// counted in `dropped`.
template <typename T, typename Decode>
std::vector<T> listFrom(const Json& object, const char* key, Decode decode, int& dropped) {
    auto it = object.find(key);
    // A missing key is an empty list and not a loss, so it does not count as dropped.
    if (it == object.end()) return {};
    // A value that is not an array counts as a single dropped entry, which is enough to make load
    // keep a copy of the file.
    if (!it->is_array()) {
        ++dropped;
        return {};
    }
    std::vector<T> out;
    for (const Json& element : *it) {
        if (auto decoded = decode(element)) out.push_back(std::move(*decoded));
        else ++dropped;
    }
    return out;
}

}  // namespace

// The file is read on the first call, and the path found then stays for the life of the process.
const std::shared_ptr<ConnectStore>& ConnectStore::shared() {
    static const std::shared_ptr<ConnectStore> store =
        std::make_shared<ConnectStore>(ConnectPaths::dir() + "/" + ConnectPaths::stateFileName());
    return store;
}

// fileURL_ is declared before state_ in the class and so is initialised first; load must be given
// the member, because the parameter has been moved from by then.
ConnectStore::ConnectStore(QString fileURL)
    : now([] { return QDateTime::currentDateTimeUtc(); }), fileURL_(std::move(fileURL)), state_(load(fileURL_)) {}

ConnectStore::~ConnectStore() {
    if (pendingRetry_) pendingRetry_.cancel();
    if (pendingTouch_) save();
}

const QString& ConnectStore::didChangeSettings() {
    static const QString v = QStringLiteral("QuorlineConnectSettingsChanged");
    return v;
}

const QString& ConnectStore::didDisable() {
    static const QString v = QStringLiteral("QuorlineConnectDisabled");
    return v;
}

const QString& ConnectStore::didRevoke() {
    static const QString v = QStringLiteral("QuorlineConnectGrantRevoked");
    return v;
}

// The digest doubles as the grant's id: grantForToken and isRecentlyRevoked hash the token they
// are given and compare ids, so the token itself never needs storing.
QString ConnectStore::hash(const QString& token) { return ConnectCrypto::sha256Hex(token.toUtf8()); }

std::optional<QString> ConnectStore::makeToken() {
    auto bytes = ConnectCrypto::secureRandomBytes(32);
    if (!bytes) return std::nullopt;
    return QStringLiteral("ql1_") + ConnectCrypto::base64url(*bytes);
}

// A missing or empty file, or a refused one that was moved aside, gives the defaults with Connect
// on. A refused file that is still in place, or one that is not a JSON object, gives the defaults
// with Connect off. Otherwise each readable part is taken and unreadable list entries are dropped.
ConnectStore::State ConnectStore::load(const QString& fileURL) {
    const BoundedRead::Whole file = BoundedRead::ownFile(fileURL, maxStateBytes);
    if (file.state == BoundedRead::Whole::State::missing) return {};
    // Not a file of ours (a FIFO, a device, a link, a size no state reaches):
    // nothing in it can be read, so it is moved aside and the defaults hold.
    if (file.refused()) {
        Log::connect(file.told(QStringLiteral("state.json")));
        if (!file.movedTo.isEmpty()) return {};
        // Still there and unread: Connect stays off, as for a damaged file.
        State s;
        s.enabled = false;
        s.fromDamage = true;
        return s;
    }
    const QByteArray bytes = file.bytes;
    if (bytes.isEmpty()) return {};
    Json root = JsonFields::parse(bytes);
    if (root.is_discarded() || !root.is_object()) return damaged(fileURL);

    // Starting from the defaults means that an absent key keeps its default: a file holding only
    // "enabled": false still has hotkey routing and controls on, while "enabled": "no" counts as
    // damage.
    State s;
    // A settings key of the wrong type discards the whole file.
    const std::pair<const char*, bool*> flags[] = {
        {"enabled", &s.enabled}, {"routeHotkey", &s.routeHotkey}, {"showControls", &s.showControls}};
    for (auto [key, field] : flags) {
        auto it = root.find(key);
        if (it == root.end()) continue;
        if (!it->is_boolean()) return damaged(fileURL);
        *field = it->get<bool>();
    }
    if (auto it = root.find("prefer"); it != root.end()) {
        if (!it->is_string()) return damaged(fileURL);
        s.prefer = text(*it);
    }
    // One counter runs through all three lists, so any unreadable entry in them leads to a single
    // copy of the file.
    int dropped = 0;
    s.grants = listFrom<GrantRecord>(
        root, "grants", [](const Json& j) { return GrantRecord::fromKeyed(j); }, dropped);
    s.revoked = listFrom<Revocation>(root, "revoked", revocationFrom, dropped);
    if (auto it = root.find("lastInstances"); it != root.end() && it->is_object()) {
        for (auto member = it->begin(); member != it->end(); ++member) {
            if (auto record = instanceFrom(member.value()))
                s.lastInstances.emplace(QString::fromStdString(member.key()), *record);
            else ++dropped;
        }
    }
    // What could not be read is kept before the next save writes over it.
    if (dropped) {
        // Unlike damaged, this leaves the settings as they were read: with one bad grant out of
        // three, the other two still work and Connect stays on if it was on.
        const bool kept = keepDamaged(fileURL);
        Log::connect(
            QStringLiteral("state.json had %1 entries that could not be read; ").arg(dropped) +
            (kept ? QStringLiteral("kept it as ") + keptDamagedPath(fileURL) : QStringLiteral("it could not be kept")));
    }
    return s;
}

bool ConnectStore::keepDamaged(const QString& fileURL) {
    const QString kept = keptDamagedPath(fileURL);
    // QFile::copy refuses to overwrite, so the earlier copy has to go first; only the latest
    // damaged file is kept.
    QFile::remove(kept);
    const bool copied = QFile::copy(fileURL, kept);
    if (copied) QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return copied;
}

// A damaged file is kept for the user (it may hold a switch-off or grants
// that matter), and Connect stays off rather than silently on again.
ConnectStore::State ConnectStore::damaged(const QString& fileURL) {
    // This copies and does not move, so the damaged file stays in place until the next save
    // replaces it. That save writes enabled as false but not fromDamage, so a later launch finds
    // an ordinary file with Connect off.
    const QString kept = keptDamagedPath(fileURL);
    const bool copied = keepDamaged(fileURL);
    Log::connect(copied ? QStringLiteral("state.json was damaged; kept it as ") + kept +
                              QStringLiteral("; Connect is off until it is turned on again")
                        : QStringLiteral("state.json was damaged and could not be kept; Connect is off until it is "
                                         "turned on again"));
    State s;
    s.enabled = false;
    s.fromDamage = true;
    return s;
}

// Does not report a path failure to its caller: the failure is logged and shown, and a retry is
// set. Callers carry on with the state in memory either way.
void ConnectStore::save(bool mustPersist) {
    // This write carries any touch that waits.
    if (pendingTouch_) {
        pendingTouch_.cancel();
        // The emptied item is what tells touch that nothing is waiting; otherwise it would not
        // schedule another write.
        pendingTouch_ = WorkItem();
    }
    Json root = Json::object();
    root["enabled"] = state_.enabled;
    root["routeHotkey"] = state_.routeHotkey;
    root["prefer"] = utf8(state_.prefer);
    root["showControls"] = state_.showControls;
    root["grants"] = Json::array();
    for (const GrantRecord& g : state_.grants) root["grants"].push_back(g.toKeyed());
    root["revoked"] = Json::array();
    for (const Revocation& r : state_.revoked) {
        Json j{
            {"id", utf8(r.id)}, {"identity", utf8(r.identity)}, {"revokedAt", utf8(ConnectDate::format(r.revokedAt))}};
        // The key is left out when the client is unknown, which revocationFrom reads back as the
        // same thing.
        if (r.clientId) j["clientId"] = utf8(*r.clientId);
        root["revoked"].push_back(std::move(j));
    }
    root["lastInstances"] = Json::object();
    for (const auto& [clientId, record] : state_.lastInstances)
        root["lastInstances"][utf8(clientId)] = {{"instance", utf8(record.instance)},
                                                 {"seenAt", utf8(ConnectDate::format(record.seenAt))}};
    try {
        ConnectPaths::ensureDirectory(QFileInfo(fileURL_).absolutePath());
        // Invalid UTF-8 is replaced here instead of making dump throw, because the handler below
        // catches only path errors.
        const std::string body = root.dump(2, ' ', false, Json::error_handler_t::replace);
        ConnectPaths::writeAtomically(QByteArray(body.data(), static_cast<qsizetype>(body.size())), fileURL_);
        // Any successful write clears the flag, even an ordinary one, since the file always
        // carries the full state, earlier revocations included.
        unsavedMustPersist_ = false;
        if (pendingRetry_) {
            pendingRetry_.cancel();
            pendingRetry_ = WorkItem();
        }
    } catch (const ConnectPathError& e) {
        // The flag is only ever set here, never cleared: an ordinary save that fails after a
        // revocation must not make the store forget that the revocation is still unsaved.
        if (mustPersist) unsavedMustPersist_ = true;
        Log::connect(QStringLiteral("state.json not saved: ") + e.description());
        StorageNotice::report(StorageNotice::Kind::cannotSave, e.description());
        // Several failures in a row share the one retry that is already waiting.
        if (!pendingRetry_)
            pendingRetry_ = MainQueue::after(retrySeconds, [this] {
                // Emptied before saving, so that another failure can schedule the next retry; with
                // the old item still set, the retries would stop after one.
                pendingRetry_ = WorkItem();
                save(unsavedMustPersist_);
            });
    }
}

// One save is enough for both cases, since it also carries a waiting touch. The result speaks only
// of revocations and switch-offs: a touch that could not be written still gives true.
bool ConnectStore::flush() {
    if (unsavedMustPersist_) save(true);
    else if (pendingTouch_) save();
    return !unsavedMustPersist_;
}

void ConnectStore::changed() {
    // Calling a copy keeps the function alive even if it assigns a new onChange while it runs.
    if (auto callback = onChange) callback();
    // A listener may add or drop listeners while it runs: call a copy.
    std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
    const auto listeners = observers_;
    for (const auto& weak : listeners)
        if (auto listener = weak.lock()) (*listener)();
}

ConnectStore::Observation::~Observation() = default;

// The returned Observation is the only owner of the listener and the store holds just a weak
// pointer, so letting the result go ends the listening at once.
ConnectStore::Observation ConnectStore::observe(std::function<void()> listener) {
    Observation observation;
    observation.alive_ = std::make_shared<std::function<void()>>(std::move(listener));
    observers_.push_back(observation.alive_);
    return observation;
}

double ConnectStore::ageInSeconds(const QDateTime& date) const { return date.msecsTo(now()) / 1000.0; }

ConnectSettings ConnectStore::settings() const {
    return ConnectSettings{state_.enabled, state_.routeHotkey, state_.prefer, state_.showControls};
}

// Equal settings return early, with no write and no notification.
void ConnectStore::setSettings(const ConnectSettings& settings) {
    if (settings == this->settings()) return;
    // Must be worked out before state_ is overwritten. Only a change from on to off counts, and it
    // alone posts didDisable, after didChangeSettings.
    const bool switchedOff = state_.enabled && !settings.enabled;
    state_.enabled = settings.enabled;
    state_.routeHotkey = settings.routeHotkey;
    state_.prefer = settings.prefer;
    state_.showControls = settings.showControls;
    save(switchedOff);
    changed();
    NotificationCenter::shared().post(didChangeSettings(), this);
    if (switchedOff) {
        Log::connect(QStringLiteral("allow other apps switched off"));
        NotificationCenter::shared().post(didDisable(), this);
    }
}

std::vector<GrantRecord> ConnectStore::grants() const {
    std::vector<GrantRecord> sorted = state_.grants;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const GrantRecord& a, const GrantRecord& b) { return a.createdAt > b.createdAt; });
    return sorted;
}

// The grant becomes a revocation with the same id, so its token no longer opens anything but is
// still recognised as recently revoked. An unknown id does nothing.
void ConnectStore::revoke(const QString& grantId) {
    auto it =
        std::find_if(state_.grants.begin(), state_.grants.end(), [&](const GrantRecord& g) { return g.id == grantId; });
    if (it == state_.grants.end()) return;
    // Copied because erase invalidates the iterator, while the revocation, the log line and the
    // notification all still need the grant.
    const GrantRecord grant = *it;
    state_.grants.erase(it);
    state_.revoked.push_back(Revocation{grant.id, grant.identity, now(), grant.clientId});
    Log::connect(QStringLiteral("grant revoked identity=") + grant.identity + QStringLiteral(" client=") +
                 grant.clientId);
    save(true);
    changed();
    NotificationCenter::shared().post(didRevoke(), this, {{QStringLiteral("grant"), QVariant::fromValue(grant)}});
}

void ConnectStore::prune() {
    const auto before = state_.revoked.size();
    // With a window of 600 seconds, a revocation 599 seconds old stays and one of exactly 600
    // goes.
    std::erase_if(state_.revoked, [&](const Revocation& r) { return ageInSeconds(r.revokedAt) >= revokedWindow; });
    if (state_.revoked.size() != before) save();
}

std::set<QString> ConnectStore::recentlyRevokedClientIds() {
    prune();
    std::set<QString> ids;
    // Records from older files without a client id cannot contribute here, though their tokens
    // still count in isRecentlyRevoked.
    for (const Revocation& r : state_.revoked)
        if (r.clientId) ids.insert(*r.clientId);
    return ids;
}

void ConnectStore::liftCoolDown(const std::set<QString>& clientIds) {
    const auto before = state_.revoked.size();
    // A record without a client id is matched through its identity instead: "unverified:abc" is
    // lifted when "abc" is in the set. One with any other identity waits for its window to run
    // out.
    std::erase_if(state_.revoked, [&](const Revocation& r) {
        if (r.clientId) return clientIds.count(*r.clientId) != 0;
        const QString prefix = QStringLiteral("unverified:");
        return r.identity.startsWith(prefix) && clientIds.count(r.identity.mid(prefix.size())) != 0;
    });
    if (state_.revoked.size() == before) return;
    QStringList sorted(clientIds.begin(), clientIds.end());  // a std::set is already ascending
    Log::connect(QStringLiteral("revocation cool-down lifted for ") + sorted.join(QLatin1Char(',')));
    save();
}

std::optional<GrantRecord> ConnectStore::grantForToken(const QString& token) const {
    const QString id = hash(token);
    for (const GrantRecord& g : state_.grants)
        if (g.id == id) return g;
    return std::nullopt;
}

// Expired records are pruned first, so a token revoked five minutes ago gives true and one revoked
// ten minutes ago gives false.
bool ConnectStore::isRecentlyRevoked(const QString& token) {
    prune();
    const QString id = hash(token);
    return std::any_of(state_.revoked.begin(), state_.revoked.end(), [&](const Revocation& r) { return r.id == id; });
}

// Adds a grant without replacing earlier ones, so one client can hold several, told apart by their
// token hashes.
std::optional<QString> ConnectStore::mintGrant(const QString& clientId, const QString& identity, const QString& name,
                                               const std::optional<QString>& instance) {
    const auto token = makeToken();
    if (!token) {
        Log::connect(QStringLiteral("grant not minted: the secure random source failed client=") + clientId);
        return std::nullopt;
    }
    const QDateTime t = now();
    state_.grants.push_back(GrantRecord{hash(*token), clientId, identity, name, t, t});
    if (instance) state_.lastInstances.insert_or_assign(clientId, InstanceRecord{*instance, t});
    // A failed write does not hold back the token; the grant works from memory while the retry
    // waits.
    save();
    changed();
    return token;
}

// The first touch starts the timer and later ones join it without restarting it: with a delay of 2
// seconds, touches at 0, 1 and 1.9 seconds cause one write at 2. Steady reconnects therefore
// cannot put the write off forever. An id no longer in the store is ignored.
void ConnectStore::touch(const QString& grantId, const QString& name, const std::optional<QString>& instance) {
    auto it =
        std::find_if(state_.grants.begin(), state_.grants.end(), [&](const GrantRecord& g) { return g.id == grantId; });
    if (it == state_.grants.end()) return;
    const QDateTime t = now();
    it->lastUsedAt = t;
    it->name = name;
    if (instance) state_.lastInstances.insert_or_assign(it->clientId, InstanceRecord{*instance, t});
    // A revocation or switch-off that failed to save is retried at once.
    if (touchSaveDelay <= 0 || unsavedMustPersist_) save();
    else if (!pendingTouch_) pendingTouch_ = MainQueue::after(touchSaveDelay, [this] { save(); });
    changed();
}

// Picks the latest seenAt among the given clients; on a tie the one earlier in the argument wins.
// Clients with no record are skipped.
std::optional<QString> ConnectStore::lastInstance(const std::vector<QString>& clientIds) const {
    const InstanceRecord* newest = nullptr;
    for (const QString& id : clientIds) {
        auto it = state_.lastInstances.find(id);
        if (it == state_.lastInstances.end()) continue;
        if (!newest || it->second.seenAt > newest->seenAt) newest = &it->second;
    }
    return newest ? std::optional<QString>(newest->instance) : std::nullopt;
}

// A sliding window over the allowed prompts. After prompts at 0, 20 and 40 seconds, one at 50 is
// refused, and one at 60 is allowed because the first is then no longer under 60 seconds old.
// Refused requests are not recorded, so asking again does not lengthen the wait.
bool ConnectStore::allowConsentRequest(const QString& identity) {
    const QDateTime t = now();
    std::vector<QDateTime> recent;
    for (const QDateTime& d : consentHistory_[identity])
        if (d.msecsTo(t) / 1000.0 < 60.0) recent.push_back(d);
    const bool allowed = recent.size() < static_cast<size_t>(consentPerMinute);
    if (allowed) recent.push_back(t);
    consentHistory_[identity] = std::move(recent);
    return allowed;
}
