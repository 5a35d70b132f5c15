// The review prompt: when it may ask, how answers are stored, the alert, the
// menu item and the page for the interface language. Private defaults and a
// recording opener keep the user's state and browser untouched.
#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QMessageBox>
#include <QUrl>
#include <QUuid>

#include "core/L10n.h"
#include "platform/files/UserDefaults.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "shell/ReviewAsk.h"

namespace {
// A fixed start keeps all the day counts below independent of the computer's clock.
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
QDateTime at(qint64 seconds) { return t0.addSecs(seconds); }
constexpr qint64 kDay = 86400;
}  // namespace

QL_CHECK_GROUP(reviewAsk) {
    using UnitTests::check;
    using namespace ReviewAsk;
    const QString folder = QDir::tempPath() + "/quorline-unit-review-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString suite1 = folder + "/defaults";
    // A folder that can't be made gives a null pointer as well, so one test covers both failures.
    std::shared_ptr<UserDefaults> d1 = QDir().mkpath(folder) ? UserDefaults::suite(suite1) : nullptr;
    if (!d1) {
        UnitTests::setupFailure("review: test defaults");
        QDir(folder).removeRecursively();
        return;
    }
    // The switch and the opener are shared by the whole program, not owned by this check. Each
    // exit from here on has to call cleanUp, also because the new opener refers to the local list.
    const bool savedOn = isOn;
    const auto savedOpener = opener;
    QStringList opened;
    opener = [&opened](const QString& url) { opened << url; };
    const auto cleanUp = [&] {
        isOn = savedOn;
        opener = savedOpener;
        UserDefaults::removeSuite(suite1);
        QDir(folder).removeRecursively();
    };

    check("review: this build ships switched on", switchedOnInBuild);
    isOn = false;
    check("review: off, no menu item", menuItem() == nullptr);
    // 500 uses and 400 days are far past the limits of 20 and 7, so only the switch can be what
    // holds the ask back.
    const State past{t0, 500, 0, std::nullopt, std::nullopt};
    check("review: off, no ask even past both thresholds", !ReviewAsk::isDue(past, at(400 * kDay), false));
    openReviewPage();
    check("review: off, nothing opens", opened.isEmpty(), [&] { return Describe::list(opened); });

    isOn = true;
    Store store(d1);
    store.noteLaunch(t0);
    // Nine days after the first launch. Had it replaced the start, the ask at day 7 below would
    // not be due.
    store.noteLaunch(at(9 * kDay));
    check("review: first launch is the start, later launches keep it", store.state().firstSeen == t0, [&] {
        const auto f = store.state().firstSeen;
        return f ? f->toString(Qt::ISODateWithMs) : QStringLiteral("nil");
    });
    for (int i = 0; i < 19; ++i) store.noteSuccess();
    check("review: 19 uses is not enough, even after 30 days", !store.isDue(at(30 * kDay), false));
    store.noteSuccess();
    // 596160 s is 6.9 days, just short of the limit; 604800 s below is exactly 7, so the limit
    // itself already counts.
    check("review: 20 uses before 7 days is not enough", !store.isDue(at(596160), false));
    const QDateTime T1 = at(604800);
    check("review: due at 7 days and 20 uses", store.isDue(T1, false));
    check("review: never while something is under way", !store.isDue(T1, true));
    // Showing the prompt stores "not now" straight away, so one that is never answered still
    // starts the 30 quiet days.
    store.noteShown(T1);
    check("review: shown counts as not now before any answer",
          !store.isDue(T1.addSecs(1), false) && store.state().lastAnswer == Answer::notNow);
    apply(answerFor(1001), store);
    // 2583360 s is 29.9 days and 2592000 s is 30, both counted from the showing at T1.
    check("review: not now stays quiet for 29.9 days", !store.isDue(T1.addSecs(2583360), false));
    const QDateTime T2 = T1.addSecs(2592000);
    check("review: not now reminds once after 30 days", store.isDue(T2, false));
    check("review: the reminder still waits for a calm moment", !store.isDue(T2, true));
    store.noteShown(T2);
    apply(Answer::notNow, store);
    // A whole year later it is still not due. The two asks come from the two showings; the answers
    // applied in between don't add to the count.
    check("review: a second not now is final",
          !store.isDue(T2.addSecs(31536000), false) && store.state().asks == 2);

    const QString suite2 = suite1 + "-max";
    if (auto d2 = UserDefaults::suite(suite2)) {
        // A suite of its own, so the asks already used up above don't count here.
        Store daily(d2);
        daily.noteLaunch(t0);
        for (int i = 0; i < 1000; ++i) daily.noteSuccess();
        int shown = 0;
        // Asks once a day for three years of 365 days. "Not now" is recorded on even days whether
        // or not anything was shown, so stray answers must neither add a showing nor use one up.
        for (int day = 0; day < 1095; ++day) {
            const QDateTime now = at(day * kDay);
            if (daily.isDue(now, false)) {
                daily.noteShown(now);
                ++shown;
            }
            if (day % 2 == 0) daily.noteAnswer(Answer::notNow);
        }
        UserDefaults::removeSuite(suite2);
        check("review: at most 2 showings in total", shown == 2, [=] { return QString::number(shown); });
    } else {
        UnitTests::setupFailure("review: test defaults 2");
    }

    const auto finalAfter = [](Answer a) {
        // Only one ask is recorded, and 34560000 s is 400 days after it. Neither the limit of two
        // nor the 30 days can explain a refusal, which leaves the answer itself.
        const State s{t0, 500, 1, at(604800), a};
        return ReviewAsk::isDue(s, at(604800 + 34560000), false);
    };
    check("review: don't ask again is final", !finalAfter(Answer::never));
    check("review: leave a review is final", !finalAfter(Answer::review));
    check("review: nothing recorded means no ask", !ReviewAsk::isDue(State(), t0, false));
    // The alert is built and read but never run, so the check doesn't wait for a click.
    const auto alert = makeAlert();
    check("review: ask title and body",
          alert->text() == L("Want to review Quorline?") &&
              alert->informativeText() ==
                  L("I\u2019d like to hear what you think of Quorline. Honest feedback is welcome."));
    QStringList titles;
    for (QAbstractButton* b : alert->buttons()) titles << b->text();
    // The order matters beyond looks: codes 1000, 1001 and 1002 stand for the buttons by position,
    // so moving one would store the wrong answer.
    check("review: three buttons, review first",
          titles == QStringList{L("Leave a review"), L("Not now"), L("Don't ask again")},
          [=] { return Describe::list(titles); });
    check("review: button order maps to answers", answerFor(1000) == Answer::review &&
                                                      answerFor(1001) == Answer::notNow &&
                                                      answerFor(1002) == Answer::never);

    opened.clear();
    Store again(d1);
    // Of the three answers only the last may open the page. With the menu item triggered below,
    // that makes exactly two entries in the list.
    apply(Answer::never, again);
    apply(Answer::notNow, again);
    apply(Answer::review, again);
    const auto item = menuItem();
    if (!item) {
        UnitTests::setupFailure("review: on, the menu item is there");
        cleanUp();
        return;
    }
    item->trigger();
    check("review: menu item is Rate Quorline…", item->text() == L("Rate Quorline\u2026"));
    const QUrl page(reviewURL());
    check("review: only leave a review and the menu item open the page, which is ours",
          opened == QStringList{pageURL(), pageURL()} && page.path() == "/review/",
          [&] { return Describe::list(opened); });

    // pageURL() is asked again after each switch, so it has to follow the current language. The
    // language is shared too and is put back before the check reports.
    const AppLanguage before = L10n::language();
    L10n::use(AppLanguage::korean);
    const QString korean = pageURL();
    L10n::use(AppLanguage::english);
    const QString english = pageURL();
    L10n::use(before);
    check("review: Korean opens the Korean page, English the English one",
          korean == reviewURL() + "?lang=ko" && english == reviewURL(), [=] { return korean + " " + english; });
    cleanUp();
}
