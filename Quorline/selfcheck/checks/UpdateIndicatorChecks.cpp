// The waiting-update record: when an update waits, what keeps or clears it,
// its persistence, its titles in every interface language and the
// development build's fake update.
#include <QDir>
#include <QUuid>

#include "core/L10n.h"
#include "platform/files/UserDefaults.h"
#include "selfcheck/UnitTests.h"
#include "selfcheck/checks/UpdateIndicatorBlocks.h"
#include "shell/UpdateIndicator.h"
#include "windows/home/HomeState.h"

namespace {

using UI = UpdateIndicator;

// start is a copy, so a shared state such as waiting can begin many sequences without being
// changed by them. Events are applied in the order listed.
UI after(UI start, std::initializer_list<UI::Event> events) {
    for (const auto& e : events) start.apply(e);
    return start;
}
// Without a display version the version itself is what titles show. The flag stays false for a
// scheduled check and is true for one the user asked for.
UI::Event show(const QString& v, bool user = false) { return UI::WillShow{v, std::nullopt, user}; }
// Version and display version are alike here, so the relaunch checks can compare and show the same
// text.
const UI::Pending kSaved{QStringLiteral("0.3.22"), QStringLiteral("0.3.22")};

void timingAndFirstSightings(const UI& waiting) {
    using UnitTests::check;
    const UI fresh;
    check("no update: no badge, no menu item", !fresh.badge() && !fresh.menuTitle());
    // The answer must be no for both values of the flag, because the app decides through
    // alertTiming when the alert appears.
    for (bool focus : {false, true})
        check(QStringLiteral("the update framework never presents a scheduled update itself (immediateFocus %1)")
                  .arg(focus ? "true" : "false"),
              !UI::standardUIShowsScheduledUpdate(focus));
    check("a background update opens the alert at once when idle",
          UI::alertTiming(false, false, false, false) == UI::AlertTiming::now);
    // Each activity is tried alone and then all together. A condition that forgets one, or that
    // waits only when all are true, fails one of the rows.
    const struct {
        const char* name;
        bool d, s, r;
    } activities[] = {{"recording a take", true, false, false},
                      {"transcribing or correcting a take", false, true, false},
                      {"reading aloud", false, false, true},
                      {"all at once", true, true, true}};
    for (const auto& a : activities)
        check(QStringLiteral("a background update's alert waits while ") + a.name,
              UI::alertTiming(false, a.d, a.s, a.r) == UI::AlertTiming::whenIdle);
    // The user's own request comes before the activities: even with all three true the answer is
    // alreadyShown, not whenIdle.
    for (bool busy : {false, true})
        check(QStringLiteral("a user-initiated check's alert is the update framework's own (busy %1)")
                  .arg(busy ? "true" : "false"),
              UI::alertTiming(true, busy, busy, busy) == UI::AlertTiming::alreadyShown);
    check("a background update badges the icon", waiting.badge());
    check("a background update shows its menu item with the version",
          waiting.version() == QStringLiteral("9.9.9") && waiting.menuTitle().value_or("").contains("9.9.9"));
    // Here the two versions differ: the titles must use "9.9.9" while pending keeps "100". With
    // equal values a mix-up of the two would go unnoticed.
    const UI build = after({}, {UI::WillShow{"100", QStringLiteral("9.9.9"), false}});
    check("the menu names the display version, not the build number",
          build.version() == QStringLiteral("9.9.9") && build.pending && build.pending->version == "100");
}

// Of the events tried on a waiting update here, only Skipped takes it away; attention and the end
// of a session leave it as it was.
void attentionAndSkipping(const UI& waiting, const UI& skippedOne) {
    using UnitTests::check;
    // Remind Me Later is the sequence without a Skipped event: the user saw the alert, then the
    // session ended.
    const UI later = after(waiting, {UI::UserAttention{}, UI::SessionFinished{}});
    check("Remind Me Later keeps badge, menu item and home row",
          later.badge() && later.version() == QStringLiteral("9.9.9") && later.homeTitle());
    check("attention keeps the badge and the menu item", after(waiting, {UI::UserAttention{}}) == waiting);
    check("dismissing (or an error ending the session) keeps everything",
          after(waiting, {UI::SessionFinished{}}) == waiting);
    for (bool user : {false, true}) {
        const UI found = after({}, {show("9.9.9", user)});
        check(QStringLiteral("an update found by any check is waiting (userInitiated %1)").arg(user ? "true" : "false"),
              found.badge() && found.version() == QStringLiteral("9.9.9"));
    }
    // This starts from nothing and from a user check, yet must equal waiting, which came from a
    // scheduled one. Who started the check must therefore not show in the comparison.
    check("Install… after the session ended (a user check) keeps the indicator",
          after({}, {show("9.9.9", true), UI::UserAttention{}, UI::SessionFinished{}}) == waiting);
    check("skipping clears badge, menu item and home row",
          !skippedOne.badge() && !skippedOne.version() && !skippedOne.homeTitle());
    check("skipping records the version", skippedOne.skipped == QStringLiteral("9.9.9"));
    // The skipped version is still 9.9.9, so the same version from a scheduled check is ignored
    // and version() stays empty.
    check("a scheduled check does not bring a skipped version back", !after(skippedOne, {show("9.9.9")}).version());
    // A skip covers the one version it was made for, so 9.9.10 is shown although 9.9.9 is still
    // recorded as skipped.
    const UI newer = after(skippedOne, {show("9.9.10")});
    check("a newer version after a skip shows again", newer.badge() && newer.version() == QStringLiteral("9.9.10"));
    // Showing the version is not enough: the skip itself must be cleared too, or the record would
    // call one version both waiting and skipped.
    const UI unskipped = after(skippedOne, {show("9.9.9", true)});
    check("a user check offering the skipped version un-skips it",
          unskipped.version() == QStringLiteral("9.9.9") && !unskipped.skipped);
    check("a newer version replaces the waiting one",
          after(waiting, {show("9.9.10")}).version() == QStringLiteral("9.9.10"));
}

// Launched takes the running version, the saved waiting update and the saved skip, and settles
// which of the two saved values still hold. NoUpdateFound takes the running version and the newest
// one in the feed, if there is one.
void relaunchAndEmptyChecks(const UI& relaunched) {
    using UnitTests::check;
    // The same version, a later patch and a later minor version all count as installed. "0.4" has
    // fewer parts than "0.3.22" but is newer, since 4 is more than 3 in the second part.
    for (const char* running : {"0.3.22", "0.3.23", "0.4"}) {
        const UI r = after({}, {UI::Launched{running, kSaved, std::nullopt}});
        check(QStringLiteral("relaunch running %1 clears a saved 0.3.22 (installed)").arg(running),
              !r.version() && !r.badge());
    }
    check("relaunch running 0.3.21 shows a saved 0.3.22 at once",
          relaunched.badge() && relaunched.version() == QStringLiteral("0.3.22") && relaunched.homeTitle());
    // Compared as text, "0.3.22" sorts before "0.3.9" because 2 comes before 9, and the waiting
    // update would be cleared as if installed.
    check("versions compare as numbers: 0.3.22 is newer than 0.3.9",
          after({}, {UI::Launched{"0.3.9", kSaved, std::nullopt}}).version() == QStringLiteral("0.3.22"));
    // The same version is saved as waiting and as skipped; the skip wins and is itself kept.
    const UI notBack = after({}, {UI::Launched{"0.3.21", kSaved, QStringLiteral("0.3.22")}});
    check("relaunch does not bring back a version saved as skipped",
          !notBack.version() && notBack.skipped == QStringLiteral("0.3.22"));
    // Comparing with a default indicator shows that the skip is gone too, not just that nothing is
    // waiting.
    check("a skip the running build has caught up with is forgotten",
          after({}, {UI::Launched{"0.3.22", std::nullopt, QStringLiteral("0.3.22")}}) == UI());
    // The saved 0.3.22 is no longer on offer when the feed's newest is the running 0.3.21, so
    // keeping it would announce an update that cannot be had.
    check("no update and the feed's newest is running: stale indicator clears",
          !after(relaunched, {UI::NoUpdateFound{"0.3.21", QStringLiteral("0.3.21")}}).version());
    check("no update and no item in the feed: stale indicator clears",
          !after(relaunched, {UI::NoUpdateFound{"0.3.21", std::nullopt}}).version());
    // The newest item, 0.3.22, is above the running 0.3.21, so the update does exist even though
    // the check could not offer it.
    check("no update but a newer item exists (system too old): indicator stays",
          after(relaunched, {UI::NoUpdateFound{"0.3.21", QStringLiteral("0.3.22")}}).version() ==
              QStringLiteral("0.3.22"));
}

// The suite is stored under the given temporary folder, which keeps the user's real defaults out
// of the checks.
void persistence(const UI& relaunched, const UI& skippedOne, const QString& folder) {
    using UnitTests::check;
    if (!QDir().mkpath(folder)) return;
    const QString suiteName = folder + "/defaults";
    const auto suite = UserDefaults::suite(suiteName);
    if (!suite) return;
    relaunched.save(*suite);
    const UI back = UI::saved(*suite);
    check("the waiting version round-trips through UserDefaults", back.pending == kSaved && !back.skipped);
    // Saved over the first record on purpose: save must delete the stored 0.3.22 when nothing is
    // waiting, not merely leave it unwritten, or back2 would still load it.
    skippedOne.save(*suite);
    const UI back2 = UI::saved(*suite);
    check("a skip removes the saved version and keeps the skip",
          !back2.pending && back2.skipped == QStringLiteral("9.9.9"));
    UserDefaults::removeSuite(suiteName);
}

void titlesAgreementAndFake(const UI& waiting) {
    using UnitTests::check;
    // The language is shared by the whole program, so each pass sets it before asking for the
    // titles. The home row must also do without the closing ellipsis.
    for (const AppLanguage lang : AppLanguage::allCases()) {
        L10n::use(lang);
        const QString code = lang.rawValue();
        const QString menu = waiting.menuTitle().value_or(QString());
        const QString home = waiting.homeTitle().value_or(QString());
        check("update item in " + code + " names Quorline 9.9.9", menu.contains("9.9.9") && menu.contains("Quorline"),
              [=] { return menu; });
        check("home update row in " + code + " names Quorline 9.9.9",
              home.contains("9.9.9") && home.contains("Quorline") && !home.endsWith(u'\u2026'), [=] { return home; });
    }
    // Back to English, so that the checks after this do not run in whichever language came last.
    L10n::use(AppLanguage::english);

    const UI::Launched relaunchedEarlier{"0.3.21", kSaved, std::nullopt};
    // Each sequence starts from an empty indicator. Together they end both with and without a
    // waiting update, so the agreement below is tested in both states.
    const std::vector<std::pair<QString, std::vector<UI::Event>>> scenarios = {
        {"no update", {}},
        {"background check found one", {show("9.9.9")}},
        {"attended to", {show("9.9.9"), UI::UserAttention{}}},
        {"dismissed", {show("9.9.9"), UI::SessionFinished{}}},
        {"skipped", {show("9.9.9"), UI::UserAttention{}, UI::Skipped{"9.9.9"}, UI::SessionFinished{}}},
        {"user-initiated check", {show("9.9.9", true)}},
        {"found again after a skip", {show("9.9.9"), UI::Skipped{"9.9.9"}, show("9.9.10")}},
        {"relaunched, not yet installed", {relaunchedEarlier}},
        {"relaunched, installed", {UI::Launched{"0.3.22", kSaved, std::nullopt}}},
    };
    for (const auto& [name, events] : scenarios) {
        UI ind;
        for (const auto& e : events) ind.apply(e);
        // The three must be all present or all absent, and the badge must equal all. After a skip,
        // for example, none is true and the badge must be off; a home row left behind would make
        // both all and none false.
        const bool all = ind.homeTitle() && ind.menuTitle() && ind.version();
        const bool none = !ind.homeTitle() && !ind.menuTitle() && !ind.version();
        check("home update row and badge follow the menu item: " + name, (all || none) && ind.badge() == all);
        if (ind.version())
            check("home update row names the waiting version: " + name,
                  ind.homeTitle().value_or("").contains(*ind.version()),
                  [ind] { return ind.homeTitle().value_or(QStringLiteral("nil")); });
    }

    check("a fresh indicator puts no update row on the card", !HomeState().updateTitle);

    const QHash<QString, QString> set{{"QUORLINE_FAKE_UPDATE", "9.9.9"}};
    // The variable is set but holds a single blank, which has to count as no version at all.
    const QHash<QString, QString> blank{{"QUORLINE_FAKE_UPDATE", " "}};
    check("dev build fakes an update from the environment", UI::fakeVersion(set, false) == QStringLiteral("9.9.9"));
    // The second argument marks a release build, and it must win even though the variable holds a
    // usable version.
    check("release build ignores QUORLINE_FAKE_UPDATE", !UI::fakeVersion(set, true));
    check("an empty QUORLINE_FAKE_UPDATE fakes nothing", !UI::fakeVersion(blank, false));
}

}  // namespace

QL_CHECK_GROUP(updateIndicator) {
    // The three states are built once and passed by const reference. No step can change them, so
    // each one starts from the same values.
    const UI waiting = after({}, {show("9.9.9")});
    const UI skippedOne = after(waiting, {UI::UserAttention{}, UI::Skipped{"9.9.9"}, UI::SessionFinished{}});
    const UI relaunched = after({}, {UI::Launched{"0.3.21", kSaved, std::nullopt}});
    timingAndFirstSightings(waiting);
    attentionAndSkipping(waiting, skippedOne);
    relaunchAndEmptyChecks(relaunched);
    // The random part of the name keeps two runs at the same time from sharing, and deleting, each
    // other's folder.
    const QString folder =
        QDir::tempPath() + "/quorline-unit-update-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    persistence(relaunched, skippedOne, folder);
    titlesAgreementAndFake(waiting);
    UpdateIndicatorBlocks::badgeAndClipboard();
    UpdateIndicatorBlocks::statusMenuRows();
    UpdateIndicatorBlocks::processing();
    // Done last, since the folder holds the defaults suite that persistence writes and reads back.
    QDir(folder).removeRecursively();
}
