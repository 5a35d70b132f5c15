/*
 * Decides when to ask for a review, shows the question and remembers the answer. Store keeps the
 * counts and dates in UserDefaults, and isDue() judges a State read from it without changing
 * anything. An ask runs from present() through noteShown() to the clicked button, whose index
 * becomes an Answer that apply() stores and acts on. While isOn is false, nothing is due, no menu
 * item is made, and neither the question nor the page opens.
 */
#include "shell/ReviewAsk.h"

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <limits>

#include "core/Constants.h"
#include "core/L10n.h"
#include "core/Log.h"
#include "platform/files/UserDefaults.h"
#include "shell/NoticeBox.h"

namespace ReviewAsk {

bool isOn = switchedOnInBuild;
std::function<void(const QString&)> opener = [](const QString& url) {
    // Without a browser nothing would show: say so, with the address.
    openInBrowser(url, [url] {
        Log::write(QStringLiteral("review: no web browser opened the review page"));
        NoticeBox::noBrowserForReview(url);
    });
};

namespace {
const QString kFirstSeen = QStringLiteral("reviewAsk.firstSeen");
const QString kSuccesses = QStringLiteral("reviewAsk.successes");
const QString kAsks = QStringLiteral("reviewAsk.asks");
const QString kLastAskedAt = QStringLiteral("reviewAsk.lastAskedAt");
const QString kLastAnswer = QStringLiteral("reviewAsk.lastAnswer");
constexpr qint64 kDay = 86400;

// Dates are stored as ISO 8601 text with milliseconds; anything else reads
// as absent.
std::optional<QDateTime> readDate(const UserDefaults& d, const QString& key) {
    const auto v = d.value(key);
    if (!v || !v->is_string()) return std::nullopt;
    const QDateTime t = QDateTime::fromString(QString::fromStdString(v->get<std::string>()), Qt::ISODateWithMs);
    if (!t.isValid()) return std::nullopt;
    return t;
}
void writeDate(UserDefaults& d, const QString& key, const QDateTime& t) {
    // UTC text carries a Z, so it reads back as the same instant even after the time zone changes.
    d.set(key, t.toUTC().toString(Qt::ISODateWithMs).toStdString());
}
// A missing or non-integer value reads as 0.
long long readCount(const UserDefaults& d, const QString& key) {
    const auto v = d.value(key);
    return v && v->is_number_integer() ? v->get<long long>() : 0;
}

// Serves as the context object of the menu connections. It is never deleted, so a connection lasts
// as long as its action.
QObject& menuTarget() {
    static QObject* target = new QObject();
    return *target;
}
}  // namespace

QString reviewURL() { return QStringLiteral("https://quorline.app/review/"); }
QString reviewURLKorean() { return reviewURL() + QStringLiteral("?lang=ko"); }
QString pageURL() { return L10n::language() == AppLanguage::korean ? reviewURLKorean() : reviewURL(); }

QString rawValue(Answer a) {
    switch (a) {
    case Answer::review: return QStringLiteral("review");
    case Answer::notNow: return QStringLiteral("notNow");
    case Answer::never: return QStringLiteral("never");
    }
    return {};
}

// Unknown text gives no answer, which isDue() does not take for notNow, so no second ask follows
// from it.
std::optional<Answer> answerFromRaw(const QString& raw) {
    for (Answer a : {Answer::review, Answer::notNow, Answer::never})
        if (rawValue(a) == raw) return a;
    return std::nullopt;
}

// The first ask needs enough days and enough successes. A second comes only when the first ended
// in notNow and the retry wait has passed; after two asks nothing is due again.
bool isDue(const State& s, const QDateTime& now, bool busy) {
    if (!isOn || busy) return false;
    // Compared in milliseconds, 86,400,000 to a day, hence the 64-bit arithmetic: 25 days already
    // exceed a 32-bit int. A clock set back before firstSeen gives a negative span, which is not
    // due.
    if (!s.firstSeen || s.firstSeen->msecsTo(now) < qint64(minDaysInstalled) * kDay * 1000) return false;
    if (s.successes < minSuccesses) return false;
    if (s.asks == 0) return true;
    return s.asks == 1 && s.lastAnswer == Answer::notNow && s.lastAskedAt &&
           s.lastAskedAt->msecsTo(now) >= qint64(retryAfterDays) * kDay * 1000;
}

State Store::state() const {
    State s;
    s.firstSeen = readDate(*d_, kFirstSeen);
    s.successes = readCount(*d_, kSuccesses);
    s.asks = readCount(*d_, kAsks);
    s.lastAskedAt = readDate(*d_, kLastAskedAt);
    if (const auto v = d_->value(kLastAnswer); v && v->is_string())
        s.lastAnswer = answerFromRaw(QString::fromStdString(v->get<std::string>()));
    return s;
}

void Store::noteLaunch(const QDateTime& now) {
    // Only an absent key is written, so later launches don't restart the count of days.
    if (!d_->contains(kFirstSeen)) writeDate(*d_, kFirstSeen, now);
}

void Store::noteSuccess() {
    const long long n = readCount(*d_, kSuccesses);
    // The count stays at its largest value, because adding 1 there would overflow a signed
    // integer.
    if (n < std::numeric_limits<long long>::max()) d_->set(kSuccesses, n + 1);
}

void Store::noteShown(const QDateTime& now) {
    d_->set(kAsks, readCount(*d_, kAsks) + 1);
    writeDate(*d_, kLastAskedAt, now);
    // Entered as notNow in advance, so a question that goes away without a clicked button still
    // has an answer. noteAnswer() overwrites it and therefore has to come later.
    d_->set(kLastAnswer, rawValue(Answer::notNow).toStdString());
}

void Store::noteAnswer(Answer answer) { d_->set(kLastAnswer, rawValue(answer).toStdString()); }

Store& shared() {
    // Never deleted, so references to it, such as the one held by an open question, stay valid
    // until the process ends.
    static Store* store = new Store(kDefaults());
    return *store;
}

void openReviewPage() {
    if (!isOn) return;
    Log::write(QStringLiteral("review: opened the review page"));
    opener(pageURL());
}

std::unique_ptr<QAction> menuItem(QObject* parent) {
    // Callers get null while the feature is off and must check before adding the item to a menu.
    if (!isOn) return nullptr;
    auto action = std::make_unique<QAction>(L(QStringLiteral("Rate Quorline\u2026")), parent);
    QObject::connect(action.get(), &QAction::triggered, &menuTarget(), [] { openReviewPage(); });
    return action;
}

std::unique_ptr<QMessageBox> makeAlert(QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setText(L(QStringLiteral("Want to review Quorline?")));
    box->setInformativeText(
        L(QStringLiteral("I\u2019d like to hear what you think of Quorline. Honest feedback is welcome.")));
    // Buttons in this order answer 1000, 1001 and 1002.
    box->addButton(L(QStringLiteral("Leave a review")), QMessageBox::AcceptRole);
    box->addButton(L(QStringLiteral("Not now")), QMessageBox::RejectRole);
    box->addButton(L(QStringLiteral("Don't ask again")), QMessageBox::DestructiveRole);
    return box;
}

// Anything but 1000 and 1002 counts as notNow, including the -1001 side of no match: an unknown
// button never opens the page or ends the asking.
Answer answerFor(int response) {
    if (response == 1000) return Answer::review;
    if (response == 1002) return Answer::never;
    return Answer::notNow;
}

void apply(Answer answer, Store& store) {
    store.noteAnswer(answer);
    Log::write("review: ask answered " + rawValue(answer));
    if (answer == Answer::review) openReviewPage();
}

void present(QWidget* window, Store& store) {
    if (!isOn) return;
    store.noteShown(QDateTime::currentDateTimeUtc());
    // Read after noteShown(), so the first question logs as ask 1.
    Log::write(QStringLiteral("review: asking (ask %1 of %2)").arg(store.state().asks).arg(maxAsks));
    // release() hands the box over to Qt: it deletes itself on close, or goes with its parent
    // window.
    QMessageBox* box = makeAlert(window).release();
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The store is captured by reference and must outlive the box. "Don't ask again" has index 2,
    // giving 1002 and so Answer::never.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [box, &store](QAbstractButton* b) {
        const int index = static_cast<int>(box->buttons().indexOf(b));
        apply(answerFor(1000 + index), store);
    });
    box->open();
}

}  // namespace ReviewAsk
