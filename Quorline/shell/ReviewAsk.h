#pragma once
// Asks once, politely, for a review after the user has used the application
// for a while with success, and at most once more after "Not now".
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMessageBox;
class QObject;
class QWidget;
class UserDefaults;

namespace ReviewAsk {

inline constexpr bool switchedOnInBuild = true;
// Every operation does nothing while it is false (the checks switch it).
extern bool isOn;
inline constexpr int minDaysInstalled = 7;
inline constexpr int minSuccesses = 20;
inline constexpr int retryAfterDays = 30;
inline constexpr int maxAsks = 2;
QString reviewURL();
QString reviewURLKorean();
QString pageURL();

enum class Answer { review, notNow, never };
QString rawValue(Answer a);
std::optional<Answer> answerFromRaw(const QString& raw);

struct State {
    std::optional<QDateTime> firstSeen;
    long long successes = 0;
    long long asks = 0;
    std::optional<QDateTime> lastAskedAt;
    std::optional<Answer> lastAnswer;
    bool operator==(const State&) const = default;
};

bool isDue(const State& state, const QDateTime& now, bool busy);

class Store {
public:
    explicit Store(std::shared_ptr<UserDefaults> d) : d_(std::move(d)) {}
    State state() const;
    void noteLaunch(const QDateTime& now);
    void noteSuccess();
    bool isDue(const QDateTime& now, bool busy) const { return ReviewAsk::isDue(state(), now, busy); }
    void noteShown(const QDateTime& now);
    void noteAnswer(Answer answer);

private:
    std::shared_ptr<UserDefaults> d_;
};

Store& shared();

// Opens a URL; the checks put a recorder in its place.
extern std::function<void(const QString&)> opener;

void openReviewPage();
// "Rate Quorline…"; none while switched off. The action records nothing.
std::unique_ptr<QAction> menuItem(QObject* parent = nullptr);
std::unique_ptr<QMessageBox> makeAlert(QWidget* parent = nullptr);
// The first button's response gives review, the third's never, any other notNow.
Answer answerFor(int response);
void apply(Answer answer, Store& store = shared());
// Shows the alert as a sheet on the window, records the showing at once and
// the answer when the sheet ends.
void present(QWidget* window, Store& store = shared());

}  // namespace ReviewAsk
