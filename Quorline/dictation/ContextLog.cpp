/*
 * Keeps a log of dictation takes made with context, one JSON object per line, and sums it up as
 * text. entry() turns an outcome into an Entry, append() encodes it and adds it to the file if
 * logging is switched on, read() decodes the lines back, and report() counts over the result.
 * encode() and decode() must agree on keys and types, because decode() rejects a line that lacks a
 * required key. Appends in this process share one lock. report() takes the entries in the order
 * given and treats the first and last as the ends of the period.
 */
#include "dictation/ContextLog.h"

#include <QFile>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/Constants.h"
#include "core/Log.h"
#include "dictation/TextCharacters.h"
#include "platform/files/BoundedRead.h"
#include "platform/files/FileAppend.h"
#include "platform/files/Folders.h"
#include "platform/files/UserDefaults.h"

namespace ContextLog {

// Settled at the first call and kept for the life of the process. A test home gets its own file,
// so test runs do not add to the real log.
const QString& url() {
    static const QString v = kTestHome()
                                 ? *kTestHome() + "/context-prompting.jsonl"
                                 : Folders::logs() + "/Quorline" + kVariantSuffix() + " context-prompting.jsonl";
    return v;
}

Entry entry(const ContextPrompt::Outcome& o, const std::vector<ContextPrompt::Change>& changes,
            std::optional<double> shadowSeconds, const QDateTime& now) {
    Entry e;
    e.time = now;
    e.app = o.capture.app;
    e.language = o.language;
    e.tokens = o.tokens;
    e.replacedStyle = o.replacedStyle;
    e.guardSeconds = o.guardSeconds;
    e.shadowSeconds = shadowSeconds;
    // Counts the text that was sent or, if none was, the text that was captured. With neither,
    // chars keeps its default.
    if (o.sent) e.chars = TextCharacters::count(*o.sent);
    else if (o.capture.text) e.chars = TextCharacters::count(*o.capture.text);
    const bool used = o.used();
    e.result = used ? QStringLiteral("used") : QStringLiteral("skipped");
    if (o.skip) e.reason = ContextPrompt::rawValue(*o.skip);
    // For a skipped take the changes passed in are ignored and the reverted ones are stored
    // instead; the echo section of the report relies on this.
    e.changes = used ? changes : o.reverted;
    return e;
}

namespace {

std::string utf8(const QString& s) { return s.toStdString(); }

// Written in UTC with whole seconds, so an entry read back has lost its milliseconds.
QString isoTime(const QDateTime& t) { return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + "Z"; }

// The internet date-time form with whole seconds: a "Z" or a numeric offset.
std::optional<QDateTime> parseTime(const QString& s) {
    // The two lengths are "yyyy-MM-ddTHH:mm:ss" plus "Z", 20 characters, or plus an offset such as
    // "+09:00", 25. Fractions of a second do not fit either form and are refused.
    if (s.size() != 20 && s.size() != 25) return std::nullopt;
    if (s.size() == 20 && s.back() != u'Z') return std::nullopt;
    if (s.size() == 25 && s.at(19) != u'+' && s.at(19) != u'-') return std::nullopt;
    if (s.at(10) != u'T' && s.at(10) != u't') return std::nullopt;
    // These are the digit positions of date and time, with the separators left out. An impossible
    // value such as month 13 passes here and is caught by isValid().
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!s.at(i).isDigit()) return std::nullopt;
    const QDateTime t = QDateTime::fromString(s, Qt::ISODate);
    if (!t.isValid()) return std::nullopt;
    return t.toUTC();
}

}  // namespace

QByteArray encode(const Entry& e) {
    nlohmann::json o;  // keys come out sorted
    o["time"] = utf8(isoTime(e.time));
    o["app"] = utf8(e.app);
    o["language"] = utf8(e.language);
    o["chars"] = e.chars;
    o["tokens"] = e.tokens;
    o["result"] = utf8(e.result);
    // Optional values are left out rather than written as null; decode() takes a missing key as
    // "no value" but refuses a null.
    if (e.reason) o["reason"] = utf8(*e.reason);
    o["replacedStyle"] = e.replacedStyle;
    nlohmann::json changes = nlohmann::json::array();
    for (const auto& c : e.changes) changes.push_back({{"after", utf8(c.after)}, {"before", utf8(c.before)}});
    o["changes"] = changes;
    if (e.shadowSeconds) o["shadowSeconds"] = *e.shadowSeconds;
    if (e.guardSeconds) o["guardSeconds"] = *e.guardSeconds;
    // An indent of -1 keeps the object on one line, and line breaks inside strings are escaped,
    // which the one-entry-per-line format depends on. The replace handler substitutes invalid
    // UTF-8 where dump() would otherwise throw.
    return QByteArray::fromStdString(o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// All or nothing: a missing required key or a wrong type gives no entry, never a half-filled one.
// With exceptions turned off, broken JSON parses to a discarded value, which is not an object and
// so ends at the first check.
std::optional<Entry> decode(const QByteArray& line) {
    const auto o = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    if (!o.is_object()) return std::nullopt;
    auto string = [&](const char* k) -> std::optional<QString> {
        auto it = o.find(k);
        if (it == o.end() || !it->is_string()) return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    auto integer = [&](const char* k) -> std::optional<int> {
        auto it = o.find(k);
        // Only JSON integers pass; 12.0 is a floating-point number and is refused.
        if (it == o.end() || !it->is_number_integer()) return std::nullopt;
        return it->get<int>();
    };
    // Tells a missing key, which is fine, from a value of the wrong type, which sets bad. The flag
    // stays set across both calls, so one check afterwards covers the two timings.
    auto number = [&](const char* k, bool& bad) -> std::optional<double> {
        auto it = o.find(k);
        if (it == o.end()) return std::nullopt;
        if (!it->is_number()) bad = true;
        return bad ? std::nullopt : std::optional<double>(it->get<double>());
    };
    Entry e;
    const auto time = string("time");
    const auto app = string("app"), language = string("language"), result = string("result");
    const auto chars = integer("chars"), tokens = integer("tokens");
    const auto replaced = o.find("replacedStyle");
    const auto changes = o.find("changes");
    if (!time || !app || !language || !result || !chars || !tokens) return std::nullopt;
    if (replaced == o.end() || !replaced->is_boolean() || changes == o.end() || !changes->is_array())
        return std::nullopt;
    const auto parsedTime = parseTime(*time);
    if (!parsedTime) return std::nullopt;
    e.time = *parsedTime;
    e.app = *app;
    e.language = *language;
    e.result = *result;
    e.chars = *chars;
    e.tokens = *tokens;
    e.replacedStyle = replaced->get<bool>();
    for (const auto& c : *changes) {
        if (!c.is_object()) return std::nullopt;
        auto b = c.find("before"), a = c.find("after");
        if (b == c.end() || a == c.end() || !b->is_string() || !a->is_string()) return std::nullopt;
        e.changes.push_back(
            {QString::fromStdString(b->get<std::string>()), QString::fromStdString(a->get<std::string>())});
    }
    if (o.contains("reason")) {
        // A reason that is present but not a string rejects the line instead of passing as absent.
        e.reason = string("reason");
        if (!e.reason) return std::nullopt;
    }
    bool bad = false;
    e.shadowSeconds = number("shadowSeconds", bad);
    e.guardSeconds = number("guardSeconds", bad);
    if (bad) return std::nullopt;
    return e;
}

// Writes nothing in a release variant, without a defaults store, or unless the setting is on; it
// is off by default. False therefore means "not logged" as well as "failed".
bool append(const Entry& entry, const QString& path, const std::shared_ptr<UserDefaults>& defaults, bool release) {
    if (release) return false;
    if (!defaults || !defaults->boolean(ContextPrompt::defaultsKey, false)) return false;
    // encode() gives no line end, so it is added here and goes out in the same append as the
    // entry.
    const QByteArray line = encode(entry) + "\n";
    // Static, so it is shared by all calls whatever their path, and threads of this process append
    // one after another. Mode 0600 limits a newly created file to its owner.
    static std::mutex lock;
    std::lock_guard<std::mutex> g(lock);
    // One open with append and create: a failure never replaces earlier lines.
    return FileAppend::append(path, line, 0600);
}

bool append(const Entry& entry, const QString& path) { return append(entry, path, kDefaults(), kIsReleaseVariant()); }

std::vector<Entry> read(const QString& path) {
    const BoundedRead::Whole f = BoundedRead::ownFile(path, maxBytes);
    // A refusal is logged; other reasons for having no content, such as no file yet, just give an
    // empty list.
    if (f.refused()) Log::write(QStringLiteral("context log: ") + f.told(path));
    if (!f.read()) return {};
    const QByteArray& bytes = f.bytes;
    // Not UTF-8: nothing is read.
    const QString text = QString::fromUtf8(bytes);
    // fromUtf8 puts replacement characters in place of invalid bytes, so converting back gives
    // different bytes exactly when something was lost.
    if (text.toUtf8() != bytes) return {};
    std::vector<Entry> out;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.isEmpty()) continue;
        // A line that does not decode is skipped by itself, so one cut-off line does not cost the
        // others.
        if (auto e = decode(line)) out.push_back(std::move(*e));
    }
    return out;
}

// ---- the report ----

namespace {

// The check avoids dividing by zero when no take was used. Rounded to whole percent: 1 of 3 gives
// "33%".
QString share(int part, int whole) {
    if (whole == 0) return QStringLiteral("0%");
    return QString::asprintf("%.0f%%", part * 100.0 / whole);
}

template <typename T>
T median(std::vector<T> values) {
    // For an even number of values this takes the upper of the middle two, without averaging: 1,
    // 2, 3, 4 gives 3. The vector is a copy, so sorting leaves the caller's order alone.
    if (values.empty()) return T{};
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The empty-set sign stands for a missing side, so inserted and dropped words remain readable in
// the tally.
QString changeKey(const ContextPrompt::Change& c) {
    const QString empty = QStringLiteral("\u2205");
    return (c.before.isEmpty() ? empty : c.before) + QStringLiteral(" \u2192 ") + (c.after.isEmpty() ? empty : c.after);
}

// Counts, highest first, then by key.
template <typename Key>
std::vector<std::pair<Key, int>> ranked(const std::map<Key, int>& counts) {
    std::vector<std::pair<Key, int>> v(counts.begin(), counts.end());
    // The map delivers its keys in ascending order, and the stable sort keeps that order among
    // equal counts. A plain sort would leave ties in no fixed order.
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return v;
}

// Counts changes, not takes: the same change twice in one take adds 2.
QStringList tallyLines(const std::vector<const Entry*>& takes) {
    std::map<QString, int> counts;
    for (const Entry* e : takes)
        for (const auto& c : e->changes) ++counts[changeKey(c)];
    QStringList lines;
    for (const auto& [key, n] : ranked(counts)) lines << QStringLiteral("  %1\u00D7  %2").arg(n).arg(key);
    return lines;
}

// The log holds UTC, the report shows local time. The C locale keeps the format the same under any
// system language.
QString localMinute(const QDateTime& t) {
    return QLocale::c().toString(t.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace

// The vectors below hold pointers into entries, which works because entries outlives them and is
// not modified. An entry exactly at since is included.
QString report(const std::vector<Entry>& entries, const std::optional<QDateTime>& since) {
    std::vector<const Entry*> takes;
    for (const Entry& e : entries)
        if (!since || e.time >= *since) takes.push_back(&e);
    if (takes.empty())
        return QStringLiteral("No takes logged") + (since ? QStringLiteral(" in that period.") : QStringLiteral("."));

    // A result other than "used" counts as skipped. echoed is chosen by reason and overlaps these
    // two lists, so it must not be added to the total.
    std::vector<const Entry*> used, skipped, echoed;
    for (const Entry* e : takes) {
        (e->result == QLatin1String("used") ? used : skipped).push_back(e);
        if (e->reason && *e->reason == ContextPrompt::rawValue(ContextPrompt::Skip::echoGuard)) echoed.push_back(e);
    }
    const int total = static_cast<int>(takes.size());
    const int usedCount = static_cast<int>(used.size());

    QStringList lines;
    lines << QStringLiteral("Context prompting, ") + localMinute(takes.front()->time) + QStringLiteral(" to ") +
                 localMinute(takes.back()->time);
    lines << QString();
    lines << QStringLiteral("Takes: %1").arg(total);
    QString usedLine = QStringLiteral("Used: %1 (%2)").arg(usedCount).arg(share(usedCount, total));
    // Without used takes the medians would print as zeros, so they are left out.
    if (usedCount > 0) {
        std::vector<int> chars, tokens;
        for (const Entry* e : used) {
            chars.push_back(e->chars);
            tokens.push_back(e->tokens);
        }
        usedLine += QString::asprintf(", median %d chars / %d tokens", median(chars), median(tokens));
    }
    lines << usedLine;
    const auto replacing = std::count_if(used.begin(), used.end(), [](const Entry* e) { return e->replacedStyle; });
    if (replacing > 0) lines << QStringLiteral("  in place of the style sample: %1").arg(replacing);
    // Takes with at least one change, shown as a share of the used takes and not of all.
    const int changedSome =
        static_cast<int>(std::count_if(used.begin(), used.end(), [](const Entry* e) { return !e->changes.empty(); }));
    lines << QStringLiteral("  changed at least one word: %1 (%2 of used)")
                 .arg(changedSome)
                 .arg(share(changedSome, usedCount));
    const int skippedCount = static_cast<int>(skipped.size());
    lines << QStringLiteral("Skipped: %1 (%2)").arg(skippedCount).arg(share(skippedCount, total));
    std::map<QString, int> reasons;
    for (const Entry* e : skipped) ++reasons[e->reason.value_or(QStringLiteral("unknown"))];
    for (const auto& [reason, n] : ranked(reasons)) lines << QStringLiteral("  %1: %2").arg(reason).arg(n);

    lines << QString() << QStringLiteral("By app (takes, used):");
    // A vector instead of a map, so that apps with equally many takes stay in order of first
    // appearance after the stable sort. The pair holds takes first, then used ones.
    std::vector<std::pair<QString, std::pair<int, int>>> apps;  // in order of first appearance
    for (const Entry* e : takes) {
        auto it = std::find_if(apps.begin(), apps.end(), [&](const auto& a) { return a.first == e->app; });
        if (it == apps.end()) it = apps.insert(apps.end(), {e->app, {0, 0}});
        ++it->second.first;
        if (e->result == QLatin1String("used")) ++it->second.second;
    }
    std::stable_sort(apps.begin(), apps.end(),
                     [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
    for (const auto& [app, counts] : apps)
        lines << QStringLiteral("  %1: %2, %3").arg(app).arg(counts.first).arg(counts.second);

    // The sum of all changes; the tally below groups equal ones, so it can have fewer lines than
    // this number.
    int changeTotal = 0;
    for (const Entry* e : used) changeTotal += static_cast<int>(e->changes.size());
    lines << QString() << QStringLiteral("Words changed (without context \u2192 with it), %1 in all:").arg(changeTotal);
    const QStringList usedTally = tallyLines(used);
    if (usedTally.isEmpty()) lines << QStringLiteral("  none");
    else lines << usedTally;

    const QStringList echoTally = tallyLines(echoed);
    // The section depends on there being changes to show, while the number in its heading counts
    // takes: three echoed takes with five changes print 3.
    if (!echoTally.isEmpty()) {
        lines << QString()
              << QStringLiteral(
                     "Taken back by the echo guard (without context \u2192 what the context made of it), %1 takes:")
                     .arg(echoed.size());
        lines << echoTally;
    }

    // Timings are gathered from skipped takes too, since a take's result does not decide whether
    // they were recorded. The checks for empty lists also protect max_element, whose result could
    // not be dereferenced then.
    std::vector<double> shadows, guards;
    for (const Entry* e : takes) {
        if (e->shadowSeconds) shadows.push_back(*e->shadowSeconds);
        if (e->guardSeconds) guards.push_back(*e->guardSeconds);
    }
    if (!shadows.empty())
        lines << QString()
              << QString::asprintf("Shadow decode after the paste: median %.2fs, max %.2fs", median(shadows),
                                   *std::max_element(shadows.begin(), shadows.end()));
    if (!guards.empty())
        lines << QString::asprintf("Echo-guard decode before the paste: %d takes, median %.2fs, max %.2fs",
                                   static_cast<int>(guards.size()), median(guards),
                                   *std::max_element(guards.begin(), guards.end()));
    return lines.join(u'\n');
}

}  // namespace ContextLog
