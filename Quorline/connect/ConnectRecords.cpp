/*
 * Converts the Connect records between their C++ form and JSON, and holds the protocol's fixed
 * lists. Reading is all or nothing: small typed lookups turn a missing key and a value of the
 * wrong type into the same empty result, and one empty result rejects the whole record. Dates pass
 * through ConnectDate in both directions, so stored grants share a single strict text form.
 */
#include "connect/ConnectRecords.h"


namespace ConnectLimits {

// This and the lists below are built on first use, so callers in other static initialisers never
// meet an unconstructed value. The returned references stay valid until the program's statics are
// destroyed.
const QString& protocolName() {
    static const QString v = QStringLiteral("quorline-connect");
    return v;
}

const std::vector<int>& versions() {
    static const std::vector<int> v{1};
    return v;
}

const std::vector<QString>& serverCapabilities() {
    static const std::vector<QString> v{
        QStringLiteral("word-events"), QStringLiteral("sentence-events"), QStringLiteral("progress"),
        QStringLiteral("seek"),        QStringLiteral("rate"),            QStringLiteral("chunking"),
        QStringLiteral("voices"),      QStringLiteral("hotkey-routing"),
    };
    return v;
}

}  // namespace ConnectLimits

namespace {

std::string utf8(const QString& s) { return s.toStdString(); }

std::optional<QString> stringAt(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    // The type is tested before get, which would throw on a mismatch; callers thus see an empty
    // result instead of an exception.
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<bool> boolAt(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    // Strict about type: the number 1 or the string "true" is not taken as a boolean.
    if (it == object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<QDateTime> dateAt(const nlohmann::json& object, const char* key) {
    auto text = stringAt(object, key);
    // Empty both when the text is missing and when it is not a date that ConnectDate::parse
    // accepts.
    return text ? ConnectDate::parse(*text) : std::nullopt;
}

}  // namespace

nlohmann::ordered_json ConnectSettings::toKeyed() const {
    // ordered_json keeps the keys in the order they are added here; the plain json type used for
    // grants sorts them by name.
    nlohmann::ordered_json j;
    j["enabled"] = enabled;
    j["routeHotkey"] = routeHotkey;
    j["prefer"] = utf8(prefer);
    j["showControls"] = showControls;
    return j;
}

std::optional<ConnectSettings> ConnectSettings::fromKeyed(const nlohmann::json& keyed) {
    if (!keyed.is_object()) return std::nullopt;
    auto enabled = boolAt(keyed, "enabled");
    auto routeHotkey = boolAt(keyed, "routeHotkey");
    auto prefer = stringAt(keyed, "prefer");
    auto showControls = boolAt(keyed, "showControls");
    if (!enabled || !routeHotkey || !prefer || !showControls) return std::nullopt;
    // Values are matched by position, so they must follow the order in which the struct declares
    // its fields. Swapping two of the booleans would still compile. Any string is accepted for
    // prefer.
    return ConnectSettings{*enabled, *routeHotkey, *prefer, *showControls};
}

namespace ConnectDate {

QString format(const QDateTime& date) {
    // A time of 02:00:00 at +02:00 is written as "00:00:00Z". Because fractions are dropped, a
    // record whose dates carry milliseconds does not compare equal to itself after being written
    // and read back.
    QDateTime utc = date.toUTC();
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> parse(const QString& text) {
    // Exactly yyyy-MM-ddTHH:mm:ss, then "Z" or "+hh:mm" / "-hh:mm".
    static const QString shapeZ = QStringLiteral("0000-00-00T00:00:00Z");
    static const QString shapeOffset = QStringLiteral("0000-00-00T00:00:00+00:00");
    // The length picks the pattern: 20 characters for "Z", otherwise the 25 of the offset form.
    // "2099-01-01T00:00:00.5Z" has 22 and fails the next test.
    const QString& shape = text.size() == shapeZ.size() ? shapeZ : shapeOffset;
    if (text.size() != shape.size()) return std::nullopt;
    for (qsizetype i = 0; i < shape.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char16_t want = shape[i].unicode();
        // In the pattern "0" stands for any ASCII digit and "+" for either sign; other characters
        // must match exactly, so a lower-case "z" is refused.
        bool ok = want == u'0' ? (c >= u'0' && c <= u'9') : want == u'+' ? (c == u'+' || c == u'-') : c == want;
        if (!ok) return std::nullopt;
    }
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    // The pattern checks shape alone. "2099-13-01T00:00:00Z" passes it and is rejected here,
    // because there is no month 13.
    if (!date.isValid()) return std::nullopt;
    return date.toUTC();
}

}  // namespace ConnectDate

nlohmann::json GrantRecord::toKeyed() const {
    return nlohmann::json{
        {"id", utf8(id)},
        {"clientId", utf8(clientId)},
        {"identity", utf8(identity)},
        {"name", utf8(name)},
        {"createdAt", utf8(ConnectDate::format(createdAt))},
        {"lastUsedAt", utf8(ConnectDate::format(lastUsedAt))},
    };
}

std::optional<GrantRecord> GrantRecord::fromKeyed(const nlohmann::json& keyed) {
    if (!keyed.is_object()) return std::nullopt;
    auto id = stringAt(keyed, "id");
    auto clientId = stringAt(keyed, "clientId");
    auto identity = stringAt(keyed, "identity");
    auto name = stringAt(keyed, "name");
    auto createdAt = dateAt(keyed, "createdAt");
    auto lastUsedAt = dateAt(keyed, "lastUsedAt");
    if (!id || !clientId || !identity || !name || !createdAt || !lastUsedAt) return std::nullopt;
    // The first four fields are all strings matched by position, so a changed order in the struct
    // would mix them up without a compile error.
    return GrantRecord{*id, *clientId, *identity, *name, *createdAt, *lastUsedAt};
}

QString toString(SessionPhase phase) {
    switch (phase) {
    case SessionPhase::loading: return QStringLiteral("loading");
    case SessionPhase::playing: return QStringLiteral("playing");
    case SessionPhase::paused: return QStringLiteral("paused");
    case SessionPhase::ended: return QStringLiteral("ended");
    }
    // Reached only for a value outside the enumeration. The switch has no default, which lets
    // compilers warn when a new phase lacks its text.
    return {};
}

std::optional<SessionPhase> sessionPhaseFromString(const QString& text) {
    // Searches by way of toString, so the two directions cannot disagree on spelling. A new phase
    // has to be added to this list as well, or its text will not be recognised.
    for (SessionPhase p : {SessionPhase::loading, SessionPhase::playing, SessionPhase::paused, SessionPhase::ended})
        if (toString(p) == text) return p;
    return std::nullopt;
}
