/*
 * Turns the text before the caret into prompt context for a take, or into a reason why none is
 * sent. A press with the switch on queues a read; its result carries either text or a skip, and
 * the plan then sets either the text to send or a skip on the outcome. Reader and waiter share one
 * state, kept under its mutex. The window taken at the read and the later fit to a budget both
 * shorten from the front through the same boundary cut, so the words nearest the caret survive
 * longest.
 */
#include "dictation/ContextPrompt.h"

#include <map>

#include "core/Constants.h"
#include "core/TextUnits.h"
#include "dictation/TextCharacters.h"
#include "platform/files/UserDefaults.h"
#include "platform/queues/SerialQueue.h"
#include "platform/text/TextBreaks.h"

namespace ContextPrompt {

const std::vector<Skip>& allSkips() {
    // Reading a skip back from its text searches this list, so an enumerator left out here could
    // be written but not read back.
    static const std::vector<Skip> all = {Skip::noField, Skip::secureField, Skip::languageMismatch,
                                          Skip::empty,   Skip::echoGuard,   Skip::foreignScript,
                                          Skip::split};
    return all;
}

QString rawValue(Skip s) {
    switch (s) {
    case Skip::noField: return QStringLiteral("no field");
    case Skip::secureField: return QStringLiteral("secure field");
    case Skip::languageMismatch: return QStringLiteral("language mismatch");
    case Skip::empty: return QStringLiteral("empty");
    case Skip::echoGuard: return QStringLiteral("echo-guard redecode");
    case Skip::foreignScript: return QStringLiteral("foreign-script redecode");
    // Leaves the switch for the return below, which gives the function a value on every path.
    case Skip::split: break;
    }
    return QStringLiteral("split take");
}

// The inverse of rawValue, by exact match; unknown text gives none.
std::optional<Skip> skip(const QString& raw) {
    for (Skip s : allSkips())
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

// ---- the switch and the read at the press ----

bool isOn(const std::shared_ptr<UserDefaults>& defaults, bool release) {
    // Tested before the defaults, so a stored true has no effect in a release variant. Null
    // defaults count as off.
    if (release) return false;
    return defaults && defaults->boolean(defaultsKey, false);
}

bool isOn() { return isOn(kDefaults(), kIsReleaseVariant()); }

namespace {
SerialQueue& readQueue() {
    // Never deleted, so no destructor has to wait for a running read at exit. Reads share this one
    // queue, so a slow one delays the next take's.
    static auto* q = new SerialQueue(QStringLiteral("com.quorline.context-read"));
    return *q;
}
}  // namespace

Pending::Pending(QString app, std::function<Capture()> read) : app_(std::move(app)), state_(std::make_shared<State>()) {
    // The task keeps the state and the closure alive; a read that finishes
    // after every waiter gave up is dropped with them.
    readQueue().async([state = state_, read = std::move(read)] {
        // The read runs before the lock is taken. A waiter needs the mutex to return at its
        // deadline, so reading under the lock would hold it for the whole read.
        Capture c = read();
        std::lock_guard<std::mutex> g(state->mutex);
        state->value = std::move(c);
        state->done.notify_all();
    });
}

Capture Pending::wait(double timeout) const {
    std::unique_lock<std::mutex> g(state_->mutex);
    // A negative time-out becomes zero, which still picks up a capture that is already there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::max(0.0, timeout));
    // The predicate is tested before sleeping, so a capture finished earlier is returned at once.
    // It is copied out, so a second wait gets it too.
    if (state_->done.wait_until(g, deadline, [&] { return state_->value.has_value(); })) return *state_->value;
    return Capture{app_, std::nullopt, Skip::noField, 0};
}

std::shared_ptr<Pending> atPress(const QString& app, const std::shared_ptr<UserDefaults>& defaults, bool release,
                                 std::function<Capture()> read) {
    if (!isOn(defaults, release)) return nullptr;
    return std::make_shared<Pending>(app, std::move(read));
}

std::shared_ptr<Pending> atPress(const QString& app, std::function<Capture()> read) {
    return atPress(app, kDefaults(), kIsReleaseVariant(), std::move(read));
}

namespace detail {
// The order matters: the callers' closures dereference the element, so they may run only once
// hasElement has passed, and a field with the secure subrole is refused before its value is read.
Capture decide(const QString& app, bool trusted, bool secureInput, bool hasElement,
               const std::function<std::optional<QString>()>& subrole,
               const std::function<std::optional<FieldRead>()>& read) {
    auto without = [&](Skip s) { return Capture{app, std::nullopt, s, 0}; };
    if (!trusted) return without(Skip::noField);
    if (secureInput) return without(Skip::secureField);
    if (!hasElement) return without(Skip::noField);
    if (subrole() == QStringLiteral("AXSecureTextField")) return without(Skip::secureField);
    const std::optional<FieldRead> r = read();
    // A failed read and a field without a caret both count as no field; a field that was read but
    // yields no window, such as one with the caret at 0, is "empty" instead.
    if (!r || !r->caret) return without(Skip::noField);
    const auto text = window(r->value, *r->caret, maxChars);
    return Capture{app, text, text ? std::nullopt : std::optional<Skip>(Skip::empty), 0};
}
}  // namespace detail

Capture capture(std::int32_t pid, const QString& app, const FieldAccess& access) {
    const auto started = std::chrono::steady_clock::now();
    // An accessor that is not set counts as a no, and secure input is asked about only when trust
    // is given.
    const bool trusted = access.trusted && access.trusted();
    const bool secure = trusted && access.secureInput && access.secureInput();
    // The element type is named because it cannot be deduced from lambdas passed as std::function
    // parameters.
    Capture c = capture<FieldElement>(
        app, trusted, secure,
        [&]() -> std::optional<FieldElement> { return access.focused ? access.focused(pid) : std::nullopt; },
        [&](const FieldElement& e) -> std::optional<QString> {
            return access.subrole ? access.subrole(e) : std::nullopt;
        },
        [&](const FieldElement& e) -> std::optional<FieldRead> {
            return access.read ? access.read(e, true) : std::nullopt;
        });
    c.readTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return c;
}

Capture capture(const LiveTyper::Sink& sink) {
    const QString app = QStringLiteral("model");
    if (sink.unreadable) return Capture{app, std::nullopt, Skip::noField, 0};
    const QString value = sink.fieldSuffix ? *sink.fieldSuffix : sink.text;
    // Without a caret the end of the value is taken, as after typing.
    const int caret = sink.fieldCaret ? *sink.fieldCaret : static_cast<int>(value.size());
    const auto text = window(value, caret, maxChars);
    return Capture{app, text, text ? std::nullopt : std::optional<Skip>(Skip::empty), 0};
}

// ---- the window and its fit ----

namespace {

bool isLineBreakScalar(char32_t s) { return (s >= 0x0A && s <= 0x0D) || s == 0x85 || s == 0x2028 || s == 0x2029; }

bool isSentenceEnder(const QString& c) {
    static const QStringList enders = {".",
                                       "!",
                                       "?",
                                       QStringLiteral("\u3002"),
                                       QStringLiteral("\uFF01"),
                                       QStringLiteral("\uFF1F"),
                                       QStringLiteral("\u2026")};
    return enders.contains(c);
}

bool needsNoSpaceAfter(const QString& c) {
    return c == QStringLiteral("\u3002") || c == QStringLiteral("\uFF01") || c == QStringLiteral("\uFF1F");
}

}  // namespace

// Cuts after the first line break or sentence end, and failing those after the first blank. "ld.
// See 3.5 km" gives " See 3.5 km": the full stop needs a blank after it, so 3.5 is not split. The
// leading blank stays for the callers to trim.
QString dropToBoundary(const QString& text) {
    const QStringList chars = TextCharacters::split(text);
    auto after = [&](int i) { return chars.mid(i + 1).join(QString()); };
    for (int i = 0; i < chars.size(); ++i) {
        const QString& c = chars[i];
        if (isLineBreakScalar(TextCharacters::firstScalar(c))) return after(i);
        if (!isSentenceEnder(c)) continue;
        // A sentence end as the last character leaves nothing to keep; fit takes the empty result
        // as its cue to cut by characters.
        if (i == chars.size() - 1) return {};
        if (TextCharacters::isWhitespace(chars[i + 1])) return after(i);
        if (needsNoSpaceAfter(c)) return after(i);
    }
    for (int i = 0; i < chars.size(); ++i)
        if (TextCharacters::isWhitespace(chars[i])) return after(i);
    // Unchanged text means no boundary was found.
    return text;
}

// The caret counts UTF-16 units and may equal the size. With the caret at 500 and a maximum of
// 300, the start is 200 and boundaries are looked for from 168, so that a character begun before
// 200 is seen whole.
std::optional<QString> window(const QString& text, int caret, int maxChars) {
    if (caret <= 0 || caret > text.size()) return std::nullopt;
    int start = caret - maxChars;
    if (start >= 1) {
        // Move a start inside a composed character past that character.
        const int from = std::max(0, start - 32);
        const std::vector<int> bounds = TextBreaks::graphemeBoundaries(text.mid(from, caret - from));
        for (int b : bounds)
            if (from + b >= start) {
                start = from + b;
                break;
            }
    }
    if (start <= 0) start = 0;
    if (start >= caret) return std::nullopt;
    QString piece = text.mid(start, caret - start);
    // Only a start inside the field can fall in mid-sentence; at 0 the first words are complete.
    if (start > 0) piece = dropToBoundary(piece);
    piece = TextUnits::trimmedBlanksAndNewlines(piece);
    if (!LanguageRouter::hasLetters(piece)) return std::nullopt;
    return piece;
}

// Drops leading sentences until the count is within the budget; a budget of zero or less gives
// none.
std::optional<QString> fit(const QString& text, int budget, const std::function<int(const QString&)>& count) {
    if (budget <= 0) return std::nullopt;
    QString remaining = text;
    while (!remaining.isEmpty()) {
        if (count(remaining) <= budget) break;
        QString cut = dropToBoundary(remaining);
        const int characters = TextCharacters::count(remaining);
        // With no usable boundary, a tenth of the characters goes, at least one: 50 lose 5, and 9
        // lose 1. Each round therefore shortens the text and the loop ends.
        if (cut.isEmpty() || TextCharacters::count(cut) == characters) {
            const int n = std::max(1, characters / 10);
            cut = TextCharacters::split(remaining).mid(n).join(QString());
        }
        remaining = TextUnits::trimmedBlanksAndNewlines(cut);
    }
    if (!LanguageRouter::hasLetters(remaining)) return std::nullopt;
    return remaining;
}

Outcome plan(const Capture& capture, const QString& language) {
    Outcome o;
    o.capture = capture;
    o.language = language;
    if (capture.text) {
        if (languageMatches(*capture.text, language)) o.sent = capture.text;
        else o.skip = Skip::languageMismatch;
    } else {
        // A capture with neither text nor reason still gets a skip, so an outcome without sent
        // text always says why.
        o.skip = capture.skip ? capture.skip : std::optional<Skip>(Skip::noField);
    }
    return o;
}

// ---- scripts ----

using LanguageRouter::CharScript;

std::optional<CharScript> dominantScript(const QString& text) {
    std::map<CharScript, double> totals;
    for (char32_t s : text.toUcs4()) {
        const CharScript script = LanguageRouter::charScript(s);
        if (script == CharScript::neutral) continue;
        totals[script] += LanguageRouter::weight(script);
    }
    // Japanese mixes both scripts, so with any kana present han counts towards it. Totals of kana
    // 4, han 6 and latin 7 become kana 10, which wins; unmerged, latin would. Han without kana
    // stays han.
    if (totals.count(CharScript::kana) && totals.count(CharScript::han)) {
        totals[CharScript::kana] += totals[CharScript::han];
        totals.erase(CharScript::han);
    }
    std::optional<CharScript> best;
    double bestTotal = 0;
    // Equal totals: the script first in the enumeration's order wins.
    for (const auto& [script, total] : totals)
        if (!best || total > bestTotal) {
            best = script;
            bestTotal = total;
        }
    return best;
}

namespace {
bool undecided(const QString& language) { return language.isEmpty() || language == QLatin1String("auto"); }
}  // namespace

bool languageMatches(const QString& text, const QString& language) {
    // An undecided language matches nothing, so plan skips the context as a language mismatch.
    if (undecided(language)) return false;
    const auto script = dominantScript(text);
    // Text of neutral characters alone has no dominant script and does not match.
    if (!script) return false;
    return LanguageRouter::scripts(language).count(*script) > 0;
}

// A single character outside the allowed scripts is enough here, while languageMatches goes by the
// weightiest script. Latin is allowed for every language, so a Latin name in other text does not
// count as foreign.
bool inForeignScript(const QString& text, const QString& language) {
    if (undecided(language)) return false;
    std::set<CharScript> allowed = LanguageRouter::scripts(language);
    allowed.insert(CharScript::latin);
    allowed.insert(CharScript::neutral);
    for (char32_t s : text.toUcs4())
        if (!allowed.count(LanguageRouter::charScript(s))) return true;
    return false;
}

}  // namespace ContextPrompt
