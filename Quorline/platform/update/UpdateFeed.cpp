/*
 * Turns the feed's JSON into UpdateItem values and picks the newest one that suits the caller.
 * Parsing is strict and stops at the first bad release: item() reads and checks one entry through
 * text(), and parse() passes its complaint on with a prefix. Choosing works on the parsed list
 * without changing it: both newest functions hand a filter to newestWhere(), which ranks by
 * UpdateVersion::isNewer. Nothing is kept between calls.
 */
#include "platform/update/UpdateFeed.h"

#include <nlohmann/json.hpp>

#include "PackageCheck.h"
#include "platform/update/UpdateVersion.h"

namespace UpdateFeed {

namespace {

using json = nlohmann::json;

// Three results matter to item(): the text, an empty string for an optional key that is absent or
// null, and nullopt for a required key that is absent or a value of another type. So nullopt on an
// optional key can only mean a wrong type.
std::optional<QString> text(const json& entry, const char* key, bool required) {
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null()) return required ? std::nullopt : std::optional<QString>(QString());
    if (!it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

bool isHex(const QString& s) {
    for (const QChar c : s)
        if (!c.isDigit() && !(c >= u'a' && c <= u'f') && !(c >= u'A' && c <= u'F')) return false;
    return true;
}

// One release, or what is wrong with it.
std::variant<UpdateItem, QString> item(const json& entry) {
    if (!entry.is_object()) return QStringLiteral("a release is not an object");
    UpdateItem out;
    const auto version = text(entry, "version", true);
    // The emptiness test must come before at(0), which may not be called on an empty string.
    if (!version || version->trimmed().isEmpty() || !version->at(0).isDigit())
        return QStringLiteral("a release has no version");
    out.version = version->trimmed();
    const auto display = text(entry, "display", false), notes = text(entry, "notes", false),
               url = text(entry, "url", true), sha = text(entry, "sha256", true),
               signature = text(entry, "signature", true), channel = text(entry, "channel", false),
               arch = text(entry, "architecture", false);
    const QString name = "release " + out.version;
    if (!display || !notes || !channel || !arch) return name + " has a field that is not text";
    out.display = display->trimmed().isEmpty() ? out.version : display->trimmed();
    out.notes = *notes;
    out.channel = *channel;
    out.architecture = *arch;
    if (!url || !url->startsWith(QLatin1String("https://"))) return name + " has no https address";
    out.url = *url;
    const auto size = entry.find("size");
    // Only a JSON integer counts: 123456 passes, while 123456.0 and "123456" are refused, as are
    // zero and negative sizes.
    if (size == entry.end() || !size->is_number_integer() || size->get<long long>() <= 0)
        return name + " has no size";
    out.size = size->get<long long>();
    // fromHex skips characters it does not know instead of failing, so length and characters are
    // tested before decoding; 64 hex digits give 32 bytes.
    if (!sha || sha->size() != 64 || !isHex(*sha)) return name + " has no SHA-256 digest";
    out.sha256 = QByteArray::fromHex(sha->toLatin1());
    if (!signature) return name + " has no signature";
    const auto decoded = QByteArray::fromBase64Encoding(signature->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 64) return name + " has no Ed25519 signature";
    out.signature = decoded.decoded;
    return out;
}

bool allowed(const UpdateItem& item, const QSet<QString>& channels) {
    return item.channel.isEmpty() || channels.contains(item.channel);
}

// Only a strictly newer release replaces the best one, so among equals, such as 1.1 and 1.01, the
// first in the feed stays.
std::optional<UpdateItem> newestWhere(const std::vector<UpdateItem>& items, const auto& keep) {
    std::optional<UpdateItem> best;
    for (const UpdateItem& i : items)
        if (keep(i) && (!best || UpdateVersion::isNewer(i.version, best->version))) best = i;
    return best;
}

}  // namespace

std::variant<std::vector<UpdateItem>, QString> parse(const QByteArray& document) {
    // The last argument turns exceptions off; a syntax error then yields a discarded value, tested
    // next.
    const json doc = json::parse(document.constData(), document.constData() + document.size(), nullptr, false);
    if (doc.is_discarded()) return QStringLiteral("the update feed is not JSON");
    if (!doc.is_object() || !doc.contains("releases") || !doc["releases"].is_array())
        return QStringLiteral("the update feed has no list of releases");
    std::vector<UpdateItem> items;
    for (const json& entry : doc["releases"]) {
        auto one = item(entry);
        if (const QString* problem = std::get_if<QString>(&one)) return "the update feed is invalid: " + *problem;
        items.push_back(std::move(std::get<UpdateItem>(one)));
    }
    return items;
}

QString architecture() { return QString::fromLatin1(PackageCheck::debianArchitecture()); }

std::optional<UpdateItem> newest(const std::vector<UpdateItem>& items, const QSet<QString>& channels) {
    return newestWhere(items, [&](const UpdateItem& i) { return allowed(i, channels); });
}

// Filtering comes before ranking, so an unsuitable release does not hide an older suitable one:
// with 1.2 for arm64 and 1.1 for amd64, an amd64 machine gets 1.1. The result need not be newer
// than `installed`: 0.2 against 0.3 passes, since both orders call it not newer, so the caller
// still has to compare.
std::optional<UpdateItem> newestInstallable(const std::vector<UpdateItem>& items, const QSet<QString>& channels,
                                            const QString& arch, const QString& installed) {
    return newestWhere(items, [&](const UpdateItem& i) {
        return allowed(i, channels) && (i.architecture.isEmpty() || i.architecture == arch) &&
               UpdateVersion::ordersAgree(i.version, installed);
    });
}

}  // namespace UpdateFeed
