/*
 * Holds a capped, newest-first list in memory and mirrors it as one JSON string under a key of the
 * defaults store. The constructor loads that string and copies aside a value that did not decode
 * whole, before a change can overwrite it. add(), remove() and clear() first alter the list, then
 * write or delete the key, then post the notification, so an observer finds both already updated.
 * With null defaults the list lives in memory only.
 */
#include "dictation/HistoryStore.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/Constants.h"
#include "core/JsonFields.h"
#include "core/Log.h"
#include "core/TextUnits.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/Folders.h"
#include "platform/files/UserDefaults.h"
#include "platform/queues/NotificationCenter.h"
#include "platform/text/TextBreaks.h"

const QString HistoryStore::didChange = QStringLiteral("QuorlineHistoryChanged");

namespace {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
constexpr double referenceOffset = 978307200.0;

double referenceSeconds(const QDateTime& date) { return date.toMSecsSinceEpoch() / 1000.0 - referenceOffset; }

// Rounds to the nearest millisecond instead of truncating: a sum such as 978307200.123 has no
// exact double and could otherwise come out one millisecond low.
QDateTime fromReferenceSeconds(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround((seconds + referenceOffset) * 1000.0)),
                                          Qt::UTC);
}

bool isLineBreak(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// The shared stores' defaults: the application's, except in a self-check run
// outside a test home, where a private suite stands in for it.
std::shared_ptr<UserDefaults> historyDefaults() {
    // Built on first use and shared by both stores, so a check run has one private folder for the
    // two lists.
    static const std::shared_ptr<UserDefaults> v = []() -> std::shared_ptr<UserDefaults> {
        if (kTestHome() || !kIsTestRun()) return kDefaults();
        // Static so that the captureless exit handlers can name it. It is constructed before they
        // are registered, so at a normal exit it is destroyed only after they have run.
        static const QString folder =
            Folders::temporary() + "/quorline-unit-history-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        std::atexit([] { QDir(folder).removeRecursively(); });
        std::at_quick_exit([] { QDir(folder).removeRecursively(); });  // how developer modes end
        if (auto suite = UserDefaults::suite(folder + "/defaults")) return suite;
        // Never fall back on the user's own store in a check run.
        return std::make_shared<UserDefaults>(folder + "/defaults.json");
    }();
    return v;
}

}  // namespace

std::optional<HistoryKind> historyKind(int rawValue) {
    if (rawValue == 0) return HistoryKind::dictations;
    if (rawValue == 1) return HistoryKind::readings;
    return std::nullopt;
}

HistoryStore& store(HistoryKind kind) {
    return kind == HistoryKind::dictations ? HistoryStore::dictations() : HistoryStore::readings();
}

QString HistoryItem::preview() const {
    QStringList pieces;
    int start = 0;
    // Runs one step past the end so that a last line without a break is closed too. In "A\r\nB"
    // the break at 1 yields "A", the one at 2 yields nothing because start is already 2, and the
    // end at 4 yields "B".
    for (int i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text.at(i).unicode())) continue;
        if (i > start) pieces << text.mid(start, i - start);
        start = i + 1;
    }
    QString line = text;
    for (const QString& piece : pieces)
        if (!TextUnits::trimmedBlanks(piece).isEmpty()) {
            line = piece;
            break;
        }
    line = TextUnits::trimmedBlanks(line);
    const std::vector<int> bounds = TextBreaks::graphemeBoundaries(line);
    // The boundaries include both ends, so 90 characters give 91 of them and stay whole. With 91
    // characters, bounds[90] is the offset where the last one starts, and cutting there splits no
    // combined character.
    const int characters = static_cast<int>(bounds.size()) - 1;
    if (characters > 90) return line.left(bounds[90]) + QStringLiteral("\u2026");
    return line;
}

HistoryStore& HistoryStore::dictations() {
    // Never deleted, so references to the store stay valid while the process shuts down.
    static auto* s = new HistoryStore(QStringLiteral("dictationHistory"), 20, historyDefaults());
    return *s;
}

HistoryStore& HistoryStore::readings() {
    static auto* s = new HistoryStore(QStringLiteral("readingHistory"), 10, historyDefaults());
    return *s;
}

HistoryStore::HistoryStore(QString key, int limit, std::shared_ptr<UserDefaults> defaults,
                           std::function<QDateTime()> now)
    : key_(std::move(key)), limit_(limit), defaults_(std::move(defaults)), now_(std::move(now)) {
    if (!defaults_) return;
    const auto stored = defaults_->value(key_);
    if (!stored) return;
    // A stored value that is not a string is never decoded, but its JSON text is still needed for
    // the copy kept aside.
    const QByteArray text =
        stored->is_string() ? QByteArray::fromStdString(stored->get<std::string>()) : QByteArray::fromStdString(stored->dump());
    int dropped = 0;
    auto decoded = stored->is_string() ? decode(text, &dropped) : std::nullopt;
    if (decoded) items_ = std::move(*decoded);
    // The list is newest first, so shortening it drops the oldest items.
    if (static_cast<int>(items_.size()) > limit_) items_.resize(static_cast<std::size_t>(limit_));
    // The -1 says that the value as a whole was unreadable, as opposed to a number of single
    // items.
    if (!decoded || dropped) keepAside(text, decoded ? dropped : -1);
}

QString HistoryStore::keptAsidePath() const {
    return defaults_ ? defaults_->filePath() + u'.' + key_ + QStringLiteral(".bad") : QString();
}

// The stored value as it was, before the next change writes over it.
void HistoryStore::keepAside(const QByteArray& text, int dropped) const {
    const QString kept = keptAsidePath();
    const QString error = AtomicFile::write(kept, text, 0600);
    const QString what = dropped < 0 ? QStringLiteral("could not be read")
                                     : QStringLiteral("had %1 item(s) that could not be read").arg(dropped);
    if (error.isEmpty()) Log::write(QStringLiteral("history(%1): %2; kept it as %3").arg(key_, what, kept));
    else Log::write(QStringLiteral("history(%1): %2 and could not be kept: %3").arg(key_, what, error));
}

QByteArray HistoryStore::encode(const std::vector<HistoryItem>& items) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const HistoryItem& item : items) {
        nlohmann::ordered_json o;
        o["id"] = item.id.toString(QUuid::WithoutBraces).toUpper().toStdString();
        o["text"] = item.text.toStdString();
        o["date"] = referenceSeconds(item.date);
        array.push_back(std::move(o));
    }
    // The writer escapes "/" as "\/"; a "/" can only stand inside a string here.
    return QByteArray::fromStdString(array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        .replace("/", "\\/");
}

namespace {

std::optional<HistoryItem> decodeItem(const nlohmann::json& o) {
    if (!o.is_object()) return std::nullopt;
    const auto id = o.find("id"), text = o.find("text"), date = o.find("date");
    if (id == o.end() || text == o.end() || date == o.end()) return std::nullopt;
    if (!id->is_string() || !text->is_string() || !date->is_number()) return std::nullopt;
    const QString idText = QString::fromStdString(id->get<std::string>());
    // The parser also takes the braced form, which the length test below turns away with its 38
    // characters.
    const QUuid uuid = QUuid::fromString(idText);
    // The canonical 8-4-4-4-12 form only, in either case.
    if (uuid.isNull() || idText.size() != 36) return std::nullopt;
    // The bound of 1e11 seconds is about 3,170 years, or 1e14 milliseconds, which keeps the later
    // conversion well inside a qint64. A NaN or infinity would make that rounding meaningless.
    const double seconds = date->get<double>();
    // Dates a clock can hold (some thousands of years either side).
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e11) return std::nullopt;
    return HistoryItem{uuid, QString::fromStdString(text->get<std::string>()), fromReferenceSeconds(seconds)};
}

}  // namespace

// The count is added to `dropped`, not reset, so the caller starts it at zero. An empty array
// decodes to an empty list, which differs from none.
std::optional<std::vector<HistoryItem>> HistoryStore::decode(const QByteArray& json, int* dropped) {
    const auto parsed = JsonFields::parse(json);
    if (!parsed.is_array()) return std::nullopt;
    std::vector<HistoryItem> items;
    for (const auto& o : parsed) {
        if (auto item = decodeItem(o)) items.push_back(std::move(*item));
        else if (dropped) ++*dropped;
    }
    return items;
}

void HistoryStore::add(const QString& raw) {
    const QString text = TextUnits::trimmedBlanksAndNewlines(raw);
    if (text.isEmpty()) return;
    const int characters = TextBreaks::graphemeCount(text);
    if (characters > maxCharacters) {
        Log::write(QStringLiteral("history(%1): skipped a %2-character entry").arg(key_).arg(characters));
        return;
    }
    // Texts are compared in composed form, so an "é" typed as one code point equals "e" plus a
    // combining accent. The stored text keeps its own form.
    const QString canonical = text.normalized(QString::NormalizationForm_C);
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (it->text.normalized(QString::NormalizationForm_C) == canonical) {
            // A repeated text moves to the front with a new id and date instead of standing twice.
            items_.erase(it);
            break;
        }
    items_.insert(items_.begin(), HistoryItem{QUuid::createUuid(), text, now_()});
    if (static_cast<int>(items_.size()) > limit_) items_.resize(static_cast<std::size_t>(limit_));
    persist();
    announce();
}

void HistoryStore::remove(const QUuid& id) {
    auto it = std::find_if(items_.begin(), items_.end(), [&](const HistoryItem& i) { return i.id == id; });
    // An unknown id changes nothing, so nothing is written or announced.
    if (it == items_.end()) return;
    items_.erase(it);
    // An emptied list deletes its key, leaving the same stored state as clear().
    if (items_.empty()) {
        if (defaults_) defaults_->remove(key_);
    } else {
        persist();
    }
    announce();
}

void HistoryStore::clear() {
    items_.clear();
    if (defaults_) defaults_->remove(key_);
    announce();
}

std::optional<QString> HistoryStore::recentlyInserted() const {
    if (items_.empty()) return std::nullopt;
    if (!isWithinLoopWindow(items_.front().date, now_())) return std::nullopt;
    return items_.front().text;
}

bool HistoryStore::isWithinLoopWindow(const QDateTime& inserted, const QDateTime& now) {
    // A negative span, as after the clock was set back, counts as outside the window. Both ends
    // are included: 5.000 seconds is inside, 5.001 is not.
    const double seconds = inserted.msecsTo(now) / 1000.0;
    return seconds >= 0 && seconds <= loopWindow;
}

void HistoryStore::persist() {
    // Stored as a string holding JSON, not as a JSON array, because the constructor decodes
    // nothing but a string.
    if (defaults_) defaults_->set(key_, QString::fromUtf8(encode(items_)).toStdString());
}

// The store is passed as the sender, which lets observers tell the two lists apart.
void HistoryStore::announce() { NotificationCenter::shared().post(didChange, this); }
