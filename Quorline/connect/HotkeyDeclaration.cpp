#include "connect/HotkeyDeclaration.h"

#include "connect/ConnectRecords.h"
#include "platform/desktop/AppBundle.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/files/PropertyList.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <sys/stat.h>

namespace {

bool isLowerAlpha(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isLowerAlpha(c) || isDigit(c) || (c >= 'A' && c <= 'Z'); }

// Characters kept as they are inside a query value of a wake URL: the query
// characters of a URL less the separators "&", "=" and "+", which a reader
// of the query would take apart.
bool keptInQueryItem(char c) {
    return isAlnum(c) || QByteArrayView("-._~!$'()*,;:@/?").contains(c);
}

QString percentEncode(const QString& value, bool (*keep)(char)) {
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    const QByteArray utf8 = value.toUtf8();
    for (const char ch : utf8) {
        if (keep(ch)) {
            out += QLatin1Char(ch);
        } else {
            const auto b = static_cast<unsigned char>(ch);
            out += '%';
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        }
    }
    return out;
}


bool isHex(QChar c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The scheme of URL text that parses as a URL: printable ASCII only, no
// spaces, every "%" followed by two hex digits, and a scheme before ":".
std::optional<QString> parsedScheme(const QString& url) {
    for (qsizetype i = 0; i < url.size(); ++i) {
        const QChar c = url[i];
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f) return std::nullopt;
        if (c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' || c == '|' || c == '}')
            return std::nullopt;
        if (c == '%' && (i + 2 >= url.size() || !isHex(url[i + 1]) || !isHex(url[i + 2]))) return std::nullopt;
    }
    const qsizetype colon = url.indexOf(':');
    if (colon <= 0) return std::nullopt;
    const QString scheme = url.left(colon);
    if (scheme.contains('/') || scheme.contains('?') || scheme.contains('#')) return std::nullopt;
    return scheme;
}

struct CacheEntry {
    std::optional<qint64> modified;
    std::optional<HotkeyDeclaration> declaration;
};

QHash<QString, CacheEntry>& cache() {
    static QHash<QString, CacheEntry> entries;
    return entries;
}

std::optional<qint64> modificationTime(const QString& path) {
    struct stat st {};
    if (::stat(path.toUtf8().constData(), &st) != 0) return std::nullopt;
    return static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

}  // namespace

const QString& HotkeyDeclaration::infoPlistKey() {
    static const QString key = QStringLiteral("QuorlineConnect");
    return key;
}

const QString& HotkeyDeclaration::queryValueAllowed() {
    static const QString allowed = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    return allowed;
}

std::optional<HotkeyDeclaration> HotkeyDeclaration::fromInfoDictionary(const QVariantMap& info) {
    const auto it = info.constFind(infoPlistKey());
    if (it == info.constEnd() || it->typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap decl = it->toMap();

    const auto v = decl.constFind(QStringLiteral("Versions"));
    if (v == decl.constEnd() || v->typeId() != QMetaType::QVariantList) return std::nullopt;
    QList<qint64> versions;
    for (const QVariant& element : v->toList()) {
        switch (element.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            versions.append(element.toLongLong());
            break;
        default:
            return std::nullopt;  // booleans, reals, anything else
        }
    }

    bool target = false;
    const auto t = decl.constFind(QStringLiteral("HotkeyTarget"));
    if (t != decl.constEnd()) {
        if (t->typeId() != QMetaType::Bool) return std::nullopt;
        target = t->toBool();
    }

    std::optional<QString> scheme;
    const auto s = decl.constFind(QStringLiteral("WakeURLScheme"));
    if (s != decl.constEnd()) {
        if (s->typeId() != QMetaType::QString) return std::nullopt;
        scheme = s->toString();
    }
    return HotkeyDeclaration(std::move(versions), target, std::move(scheme));
}

const QString& HotkeyDeclaration::desktopEntryKeyPrefix() {
    static const QString prefix = QStringLiteral("X-Quorline-Connect-");
    return prefix;
}

std::optional<HotkeyDeclaration> HotkeyDeclaration::fromDesktopEntryKeys(const QMap<QString, QString>& keys) {
    const auto v = keys.constFind(desktopEntryKeyPrefix() + QStringLiteral("Versions"));
    if (v == keys.constEnd()) return std::nullopt;
    QList<qint64> versions;
    for (const QString& element : v->split(';', Qt::SkipEmptyParts)) {
        const QString text = element.trimmed();
        // Decimal digits only, as a property-list integer: "1.0", "+1",
        // "0x1" and "true" are not.
        static const QRegularExpression integer(QStringLiteral("^-?[0-9]{1,18}$"));
        if (!integer.match(text).hasMatch()) return std::nullopt;
        const qint64 n = text.toLongLong();
        versions.append(n);
    }

    bool target = false;
    const auto t = keys.constFind(desktopEntryKeyPrefix() + QStringLiteral("HotkeyTarget"));
    if (t != keys.constEnd()) {
        if (*t == QLatin1String("true")) target = true;
        else if (*t != QLatin1String("false")) return std::nullopt;  // "1" and "yes" are not booleans here
    }

    std::optional<QString> scheme;
    const auto s = keys.constFind(desktopEntryKeyPrefix() + QStringLiteral("WakeURLScheme"));
    if (s != keys.constEnd()) scheme = *s;
    return HotkeyDeclaration(std::move(versions), target, std::move(scheme));
}

bool HotkeyDeclaration::usable() const {
    const std::vector<int>& spoken = ConnectLimits::versions();
    const bool shared = std::any_of(versions.begin(), versions.end(), [&](qint64 v) {
        return std::find(spoken.begin(), spoken.end(), v) != spoken.end();
    });
    return shared && hotkeyTarget && wakeURLScheme && isValidScheme(*wakeURLScheme);
}

bool HotkeyDeclaration::isValidScheme(const QString& scheme) {
    const QByteArray bytes = scheme.toUtf8();
    if (bytes.isEmpty() || !isLowerAlpha(bytes[0])) return false;
    for (const char c : bytes)
        if (!(isLowerAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) return false;
    return true;
}

bool HotkeyDeclaration::isValidRequestId(const QString& requestId) {
    const QByteArray bytes = requestId.toUtf8();
    if (bytes.isEmpty() || bytes.size() > 64) return false;
    for (const char c : bytes)
        if (!(isAlnum(c) || c == '-' || c == '.' || c == ':' || c == '_')) return false;
    return true;
}

std::optional<QString> HotkeyDeclaration::wakeURL(const QString& scheme, const QString& requestId, qint64 version) {
    if (!isValidScheme(scheme) || requestId.isEmpty() || requestId.size() > 64) return std::nullopt;
    return scheme + QStringLiteral("://quorline-connect/read?requestId=") + percentEncode(requestId, keptInQueryItem) +
           QStringLiteral("&v=") + QString::number(version);
}

std::optional<QString> HotkeyDeclaration::wakeURL(const QString& templ, const QString& requestId) {
    if (!isValidRequestId(requestId)) return std::nullopt;
    if (!templ.contains(QLatin1String("{id}"))) return std::nullopt;
    QString url = templ;
    url.replace(QLatin1String("{id}"), requestId);
    const auto scheme = parsedScheme(url);
    if (!scheme || !isValidScheme(*scheme)) return std::nullopt;
    return url;
}

std::optional<QString> HotkeyDeclaration::addressing(const QString& url, const QString& name, const QString& value) {
    const QByteArray nameBytes = name.toUtf8();
    if (nameBytes.isEmpty() || nameBytes.size() > 32) return std::nullopt;
    for (const char c : nameBytes)
        if (!(isAlnum(c) || c == '-' || c == '_')) return std::nullopt;
    if (url.contains('#')) return std::nullopt;
    const auto kept = [](char c) { return queryValueAllowed().contains(QLatin1Char(c)); };
    const QString result = url + (url.contains('?') ? '&' : '?') + name + '=' + percentEncode(value, kept);
    if (!parsedScheme(result)) return std::nullopt;
    return result;
}

std::optional<HotkeyDeclaration> HotkeyDeclaration::load(const QString& bundleURL) {
    const bool entry = bundleURL.endsWith(QLatin1String(".desktop"));
    const QString plist = entry ? bundleURL : AppBundle::infoPlistPath(bundleURL);
    const std::optional<qint64> modified = modificationTime(plist);
    const QString key = QDir::cleanPath(QDir::isAbsolutePath(bundleURL) ? bundleURL : QDir::current().absoluteFilePath(bundleURL));
    auto& entries = cache();
    const auto found = entries.constFind(key);
    if (found != entries.constEnd() && found->modified == modified) return found->declaration;
    std::optional<HotkeyDeclaration> declaration;
    if (entry) {
        if (const auto e = DesktopEntry::read(plist)) declaration = fromDesktopEntryKeys(e->extensionKeys);
    } else {
        declaration = fromInfoDictionary(PropertyList::readDictionary(plist).value_or(QVariantMap()));
    }
    entries.insert(key, CacheEntry{modified, declaration});
    return declaration;
}
