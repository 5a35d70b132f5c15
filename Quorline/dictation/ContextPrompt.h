#pragma once
// Context prompting, a switch of the development variant: the text just
// before the caret is read when a take begins and given to the recogniser as
// prompt context. This holds the switch, the records that travel with a
// take, the read at the press, the window of text taken and its fit into the
// prompt budget, the plan, the script tests, and the echo and word-change
// tests that judge afterwards whether the context only copied the note.
//
// `atPress` is called on the main thread and returns at once; the read runs
// on the serial queue "com.quorline.context-read"; `Pending::wait` blocks its
// caller (the dictation queue) for at most its time-out. Everything else is
// pure and runs on any thread.
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "dictation/FieldAccess.h"
#include "dictation/LiveTyper.h"
#include "synthesis/LanguageRouter.h"

class UserDefaults;

namespace ContextPrompt {

inline const QString defaultsKey = QStringLiteral("contextPrompting");
constexpr int maxChars = 300;
constexpr int promptWindow = 223;
constexpr float noSpeechThreshold = 0.6f;
constexpr double soundsLikeFloor = 0.65;
constexpr double openingSoundsLikeFloor = 0.9;

enum class Skip { noField, secureField, languageMismatch, empty, echoGuard, foreignScript, split };
const std::vector<Skip>& allSkips();
QString rawValue(Skip skip);
std::optional<Skip> skip(const QString& raw);

struct Capture {
    QString app;
    std::optional<QString> text;
    std::optional<Skip> skip;
    double readTime = 0;
};

// One changed stretch of words between the decode without context (before)
// and the one with it (after); a side is empty when words were only added or
// only removed.
struct Change {
    QString before;
    QString after;
    bool operator==(const Change&) const = default;
};

struct Outcome {
    Capture capture;
    QString language;
    std::optional<QString> sent;
    int tokens = 0;
    std::optional<Skip> skip;
    bool replacedStyle = false;
    std::optional<QString> plain;
    std::optional<double> guardSeconds;
    std::vector<Change> reverted;

    bool used() const { return sent.has_value() && !skip.has_value(); }
};

// One capture in progress on the context-read queue; waited for with a bound.
class Pending {
public:
    Pending(QString app, std::function<Capture()> read);
    const QString& app() const { return app_; }
    // The finished capture, or a "no field" capture for `app` when it is not
    // ready within `timeout` seconds.
    Capture wait(double timeout = 0.3) const;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Capture> value;
    };
    QString app_;
    std::shared_ptr<State> state_;
};

bool isOn(const std::shared_ptr<UserDefaults>& defaults, bool release);
bool isOn();
// None when the switch is off; else the read started on its own queue.
std::shared_ptr<Pending> atPress(const QString& app, const std::shared_ptr<UserDefaults>& defaults, bool release,
                                 std::function<Capture()> read);
// The same with the application's defaults and build variant.
std::shared_ptr<Pending> atPress(const QString& app, std::function<Capture()> read);

// The real read of the focused field of the application `pid`.
Capture capture(std::int32_t pid, const QString& app, const FieldAccess& access = FieldAccess::system());

// The same decision with every outside answer passed in.
template <typename E>
Capture capture(const QString& app, bool trusted, bool secureInput, const std::function<std::optional<E>()>& element,
                const std::function<std::optional<QString>(const E&)>& subrole,
                const std::function<std::optional<FieldRead>(const E&)>& read);

// The simulated field of the dictation simulation.
Capture capture(const LiveTyper::Sink& sink);

std::optional<QString> window(const QString& text, int caret, int maxChars = ContextPrompt::maxChars);
QString dropToBoundary(const QString& text);
std::optional<QString> fit(const QString& text, int budget, const std::function<int(const QString&)>& count);
Outcome plan(const Capture& capture, const QString& language);

std::optional<LanguageRouter::CharScript> dominantScript(const QString& text);
bool languageMatches(const QString& text, const QString& language);
bool inForeignScript(const QString& text, const QString& language);

// Echo and change tests.
QString letters(const QString& text);
int longestCommonRun(const QStringList& a, const QStringList& b);
int copiedRun(const QString& text, const QString& source, const QString& notIn);
bool isEcho(const QString& text, const QString& context, float noSpeechProb);
bool mayCopy(const QString& text, const QString& context);
QStringList words(const QString& text);
std::vector<Change> changes(const QString& before, const QString& after);
std::vector<Change> echoedChanges(const std::vector<Change>& changes, const QString& context);
double soundsLike(const QString& a, const QString& b);
QString phonetic(const QString& text);
int editDistance(const QStringList& a, const QStringList& b);

// ---- template definition ----

namespace detail {
Capture decide(const QString& app, bool trusted, bool secureInput, bool hasElement,
               const std::function<std::optional<QString>()>& subrole,
               const std::function<std::optional<FieldRead>()>& read);
}

template <typename E>
Capture capture(const QString& app, bool trusted, bool secureInput, const std::function<std::optional<E>()>& element,
                const std::function<std::optional<QString>(const E&)>& subrole,
                const std::function<std::optional<FieldRead>(const E&)>& read) {
    // The focused element is asked for only when trust and secure entry allow it.
    std::optional<E> e;
    if (trusted && !secureInput) e = element();
    return detail::decide(
        app, trusted, secureInput, e.has_value(), [&] { return subrole(*e); }, [&] { return read(*e); });
}

}  // namespace ContextPrompt
