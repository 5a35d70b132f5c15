/*
 * Decides by version comparison which update counts as waiting and which one the user has skipped.
 * Events go through apply, whose result depends only on the event and the two optional fields;
 * saved and save carry those fields to and from the user defaults. The titles and the version text
 * are derived from the waiting update, so they are empty when there is none.
 */
#include "shell/UpdateIndicator.h"

#include "core/L10n.h"
#include "platform/files/UserDefaults.h"
#include "platform/update/UpdateVersion.h"


bool UpdateIndicator::isNewer(const QString& a, const QString& b) { return UpdateVersion::isNewer(a, b); }

void UpdateIndicator::apply(const Event& event) {
    if (const auto* e = std::get_if<Launched>(&event)) {
        // Settled first, because the test for the waiting update uses it. Running 0.3.9 keeps a
        // skipped 0.3.22; running 0.3.22 drops it. With 0.3.22 still skipped, a waiting 0.3.22
        // goes and a waiting 0.3.23 stays.
        skipped = (e->skipped && isNewer(*e->skipped, e->running)) ? e->skipped : std::nullopt;
        if (e->pending && isNewer(e->pending->version, e->running) &&
            (!skipped || isNewer(e->pending->version, *skipped)))
            pending = e->pending;
        else
            pending.reset();
    } else if (const auto* e = std::get_if<WillShow>(&event)) {
        if (e->userInitiated) {
            // Asking by hand overrides an earlier skip of this version or an older one; a skip of
            // a newer version stands.
            if (skipped && !isNewer(*skipped, e->version)) skipped.reset();
        } else if (skipped && !isNewer(e->version, *skipped)) {
            // A scheduled update at or below the skipped version changes nothing, not even an
            // update already waiting.
            return;
        }
        pending = Pending{e->version, e->display.value_or(e->version)};
    } else if (const auto* e = std::get_if<Skipped>(&event)) {
        skipped = e->version;
        if (pending && !isNewer(pending->version, e->version)) pending.reset();
    } else if (const auto* e = std::get_if<NoUpdateFound>(&event)) {
        // The waiting update stays only while the feed's latest is newer than the running version;
        // with no latest item it is cleared.
        if (!(e->latestInFeed && isNewer(*e->latestInFeed, e->running))) pending.reset();
    }
}

UpdateIndicator UpdateIndicator::saved(const UserDefaults& defaults) {
    UpdateIndicator out;
    if (const auto v = defaults.value(pendingKey); v && v->is_object()) {
        bool allStrings = true;
        // One value that is not a string discards the whole record, since get<std::string>()
        // throws on other JSON types.
        for (const auto& [k, item] : v->items()) allStrings = allStrings && item.is_string();
        if (allStrings && v->contains("version")) {
            const QString version = QString::fromStdString((*v)["version"].get<std::string>());
            const QString display =
                v->contains("display") ? QString::fromStdString((*v)["display"].get<std::string>()) : version;
            out.pending = Pending{version, display};
        }
    }
    if (const auto v = defaults.value(skippedKey); v && v->is_string())
        out.skipped = QString::fromStdString(v->get<std::string>());
    return out;
}

void UpdateIndicator::save(UserDefaults& defaults) const {
    if (pending)
        defaults.set(pendingKey, nlohmann::json{{"version", pending->version.toStdString()},
                                                {"display", pending->display.toStdString()}});
    else
        defaults.remove(pendingKey);
    if (skipped)
        defaults.set(skippedKey, skipped->toStdString());
    else
        defaults.remove(skippedKey);
}

std::optional<QString> UpdateIndicator::version() const {
    if (!pending) return std::nullopt;
    return pending->display;
}

std::optional<QString> UpdateIndicator::menuTitle() const {
    if (!pending) return std::nullopt;
    return L(QStringLiteral("Update Available: Quorline %@\u2026"), pending->display);
}

std::optional<QString> UpdateIndicator::homeTitle() const {
    if (!pending) return std::nullopt;
    return L(QStringLiteral("Update available: Quorline %@"), pending->display);
}

std::optional<QString> UpdateIndicator::fakeVersion(const QHash<QString, QString>& environment, bool isRelease) {
    if (isRelease) return std::nullopt;
    const auto it = environment.find(QStringLiteral("QUORLINE_FAKE_UPDATE"));
    if (it == environment.end()) return std::nullopt;
    // Only spaces and tabs are trimmed: " 0.4.0\t" gives "0.4.0", and a value of blanks alone
    // gives none.
    QString v = *it;
    while (!v.isEmpty() && (v.front() == u' ' || v.front() == u'\t')) v.remove(0, 1);
    while (!v.isEmpty() && (v.back() == u' ' || v.back() == u'\t')) v.chop(1);
    if (v.isEmpty()) return std::nullopt;
    return v;
}

UpdateIndicator::AlertTiming UpdateIndicator::alertTiming(bool userInitiated, bool dictating, bool settling,
                                                          bool reading) {
    // Tested first, so a check the user asked for is not held back by dictation or reading.
    if (userInitiated) return AlertTiming::alreadyShown;
    if (dictating || settling || reading) return AlertTiming::whenIdle;
    return AlertTiming::now;
}

bool UpdateIndicator::standardUIShowsScheduledUpdate(bool) { return false; }
