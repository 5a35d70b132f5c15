// The Home card: it keeps to its 360 pt window in every interface language
// and its busiest states, and its recent lists show, copy, replay and clear
// what they should.
#include <QLabel>
#include <QUuid>
#include <algorithm>

#include "core/KeyCombo.h"
#include "core/L10n.h"
#include "selfcheck/UnitTests.h"
#include "widgets/PaperLabel.h"
#include "widgets/QuietIconButton.h"
#include "widgets/SegmentedControl.h"
#include "windows/home/HomeView.h"
#include "windows/home/RecentRow.h"
#include "windows/settings/SettingsWindow.h"

namespace {

using UnitTests::check;

// The age is subtracted from the current time, so a larger number means an older entry.
HistoryItem item(const QString& text, qint64 ageSeconds) {
    return {QUuid::createUuid(), text, QDateTime::currentDateTimeUtc().addSecs(-ageSeconds)};
}

// The texts shown in the tree, depth first, a view before its children.
QStringList labels(const QWidget* view) {
    QStringList out;
    // Both label kinds end the walk: their text is returned and their children are not visited.
    if (auto* p = qobject_cast<const PaperLabel*>(view)) return {p->text()};
    if (auto* l = qobject_cast<const QLabel*>(view)) return {l->text()};
    // Direct children only, because the recursion does the descending. A recursive search here
    // would list nested texts once for each level above them.
    for (const QWidget* child : view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        out << labels(child);
    return out;
}

// The tags of the visible clear buttons.
std::vector<int> trashes(const QWidget* view) {
    std::vector<int> out;
    if (qobject_cast<const QuietIconButton*>(view) && view->objectName() == QStringLiteral("clearHistory")) {
        // The views in these checks are never shown on screen, so isVisible would be false for
        // every button. For a child widget, isHidden reports whether it was hidden explicitly.
        if (!view->isHidden()) out.push_back(view->property("tag").toInt());
        return out;
    }
    for (const QWidget* child : view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        for (int tag : trashes(child)) out.push_back(tag);
    return out;
}

// Sorting lets the checks compare tags without depending on where the buttons sit in the tree.
std::vector<int> sortedTrashes(const QWidget* view) {
    auto tags = trashes(view);
    std::sort(tags.begin(), tags.end());
    return tags;
}

// Whether a text of the tree is exactly `text`.
bool contains(const QWidget* view, const QString& text) {
    if (!view) return false;
    if (auto* l = qobject_cast<const QLabel*>(view)) return l->text() == text;
    if (auto* p = qobject_cast<const PaperLabel*>(view)) return p->text() == text;
    for (const QWidget* child : view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (contains(child, text)) return true;
    return false;
}

// This search is recursive, unlike the ones above, so rows are found however deeply they are
// nested. The click checks take the first as a dictation and the last as a reading.
std::vector<RecentRow*> rows(const QWidget* view) {
    std::vector<RecentRow*> out;
    for (RecentRow* row : view->findChildren<RecentRow*>()) out.push_back(row);
    return out;
}

// The width the card takes when asked for 360 pt but free to grow.
double laidOutWidth(HomeView* home, QWidget* container) {
    home->setParent(container);
    // The card gets 360 unless its minimum is larger. A minimum of 340 gives 360, while 375 gives
    // 375, and the caller's limit then fails.
    const int width = std::max(360, home->minimumSizeHint().width());
    home->setGeometry(0, 0, width, home->heightForWidth(width));
    return home->width();
}

void homeWidthChecks() {
    // Only the label is used here, to fill the shortcut hints at a realistic length.
    const KeyCombo voiceKey{61, {}, QStringLiteral("Right ⌥")};
    for (AppLanguage language : AppLanguage::allCases()) {
        // Has to come before the L calls below, so that the texts being measured are in this
        // language.
        L10n::use(language);
        const QString code = language.rawValue();
        HomeState base;
        base.statusDetail = L("Both engines warm");
        base.dictateHint = L("Hold %@", voiceKey.label);
        base.readHint = L("Double-tap %@", voiceKey.label);
        // Fills both lists with the same three entries. Their ages, 90 seconds, 3 hours and 26
        // hours, bring out the minute, hour and day forms of the age text.
        base.dictations = base.recents = {
            item(QStringLiteral("Meeting notes: we agreed to share the draft by next Tuesday."), 90),
            item(QStringLiteral("The new option is off by default and can be turned on in Settings."), 10800),
            item(QStringLiteral("Deploy starts at three this afternoon."), 93600)};
        // Each variant starts as a copy of the base state, so it differs only in the fields set
        // after it.
        HomeState update = base;
        update.dictateHint = L("Press %@", voiceKey.label);
        update.updateTitle = L("Update available: Quorline %@", QStringLiteral("0.3.25"));
        HomeState needsAX = base;
        needsAX.statusTitle = L("Almost ready");
        needsAX.statusDetail = L("The accessibility bus is off");
        needsAX.status = HomeState::Status::attention;
        needsAX.needsAccessibility = true;
        needsAX.dictateNote = needsAX.readNote = L("Needs the accessibility bus");
        const std::vector<std::pair<QString, HomeState>> variants = {{QStringLiteral("ready"), base},
                                                                     {QStringLiteral("update"), update},
                                                                     {QStringLiteral("needs Accessibility"), needsAX}};
        for (const auto& [label, state] : variants) {
            QWidget container;
            container.setGeometry(0, 0, 800, 600);
            // Created without a parent; laidOutWidth puts it in the container, which deletes it at
            // the end of each pass.
            auto* home = new HomeView;
            home->apply(state);
            home->setVoices({}, QStringLiteral("bf_emma"));
            home->select(1.0);
            const QString suffix = QStringLiteral(" (") + code + QStringLiteral(", ") + label + QStringLiteral(")");
            double width = laidOutWidth(home, &container);
            check(QStringLiteral("home card fits its 360 pt window") + suffix, width <= 360.5,
                  [width] { return QString::asprintf("%.1f pt wide", width); });
            HomeState empty = state;
            empty.recents.clear();
            empty.dictations.clear();
            // The same card is reused on purpose: it must also fit after going from filled lists
            // to empty ones, and is laid out again before it is measured.
            home->apply(empty);
            width = laidOutWidth(home, &container);
            check(QStringLiteral("empty histories fit its 360 pt window") + suffix, width <= 360.5,
                  [width] { return QString::asprintf("%.1f pt wide", width); });
        }
    }
    // The language is shared by the whole run, and other checks look for English texts, so it is
    // set back here.
    L10n::use(AppLanguage::english);
}

void homeHistoryChecks() {
    HomeView home;
    // Optionals tell a callback that never ran from one that ran with an empty text.
    std::optional<QString> copied, replayed;
    home.onCopy = [&copied](const QString& text) { copied = text; };
    home.onReplay = [&replayed](const QString& text) { replayed = text; };
    HomeState state;
    // Five entries, so that the limit of three has something to cut. Take 1 is first in the list
    // and counts as the newest.
    for (int i = 1; i <= 5; ++i) state.dictations.push_back(item(QStringLiteral("Take %1").arg(i), 0));
    state.recents = {item(QStringLiteral("A longer reading"), 0)};
    home.apply(state);

    bool tabStrip = false;
    // Only the card's direct children are examined, so a segmented control nested deeper does not
    // count as a tab strip.
    for (QWidget* child : home.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        tabStrip = tabStrip || qobject_cast<SegmentedControl*>(child);
    check("home shows three dictations and the one reading, no tab strip", rows(&home).size() == 4 && !tabStrip);

    const QStringList shown = labels(&home);
    // The last "Read aloud" is taken so that an earlier label with the same words is not mistaken
    // for the heading.
    const qsizetype i = shown.indexOf(QStringLiteral("Dictations")),
                    r = shown.lastIndexOf(QStringLiteral("Read aloud")), j = shown.indexOf(QStringLiteral("Take 1")),
                    k = shown.indexOf(QStringLiteral("A longer reading"));
    // A missing text has index -1, which would pass as coming before the others. It is reported as
    // a setup failure instead, with the texts that were found.
    if (i < 0 || r < 0 || j < 0 || k < 0) {
        QStringList quoted;
        for (const QString& s : shown) quoted << QStringLiteral("\"") + s + QStringLiteral("\"");
        UnitTests::setupFailure(QStringLiteral("each history sits under its own heading, Dictations first \u2014 [") +
                                quoted.join(QStringLiteral(", ")) + QStringLiteral("]"));
    } else {
        check("each history sits under its own heading, Dictations first", i < j && j < r && k >= r);
    }
    check("only the newest three dictations show", !shown.contains(QStringLiteral("Take 4")));

    auto list = rows(&home);
    // Calling front on an empty vector is undefined. With no rows the click is skipped and the
    // check below fails on the missing copy.
    if (!list.empty()) list.front()->click();
    check("dictation row copies instead of replaying", copied == QStringLiteral("Take 1") && !replayed);
    if (!list.empty()) list.back()->click();
    check("reading row replays instead of copying",
          replayed == QStringLiteral("A longer reading") && copied == QStringLiteral("Take 1"));
    // Tag 0 stands for dictations and 1 for readings, the same numbers clearHistory takes further
    // down.
    check("each history has its own trash", sortedTrashes(&home) == std::vector<int>{0, 1});

    state.recents.clear();
    // Applying a shorter state to the same card shows that old rows are removed and not just added
    // to. The rows are fetched again, as earlier pointers may no longer be valid.
    home.apply(state);
    check("empty reading history removes stale rows, dictations stay", rows(&home).size() == 3);
    const QStringList emptyReading = labels(&home);
    check("an empty history says so under its heading",
          emptyReading.contains(QStringLiteral("Anything you have read aloud shows up here.")) &&
              emptyReading.contains(QStringLiteral("Read aloud")));
    check("an empty history hides its own trash only", sortedTrashes(&home) == std::vector<int>{0});

    state.dictations.clear();
    home.apply(state);
    check("both empty: no rows, both hints, no trash",
          rows(&home).empty() && labels(&home).contains(QStringLiteral("Nothing dictated yet.")) &&
              trashes(&home).empty());

    // An open Settings window follows the stores at once, with no wait.
    {
        SettingsWindow settings;
        settings.refresh(Prefs());
        // The random id keeps the text from matching an entry already in the history, which would
        // upset both the search and the check after removal.
        const QString text = QStringLiteral("History update ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        for (const HistoryKind kind : {HistoryKind::dictations, HistoryKind::readings}) {
            const QString name =
                kind == HistoryKind::dictations ? QStringLiteral("dictations") : QStringLiteral("readings");
            settings.select(kind == HistoryKind::dictations ? QStringLiteral("Dictation")
                                                            : QStringLiteral("Read Aloud"));
            // This store is obtained, not created here, so the entry added to it is removed again
            // below.
            HistoryStore& history = store(kind);
            history.add(text);
            check(QStringLiteral("open Settings updates after a new ") + name + QStringLiteral(" entry"),
                  contains(&settings, text));
            const auto& items = history.items();
            const auto added =
                std::find_if(items.begin(), items.end(), [&](const HistoryItem& i) { return i.text == text; });
            // Passes a copy of the id, because the iterator points into the list that remove is
            // about to change.
            if (added != items.end()) history.remove(QUuid(added->id));
            check(QStringLiteral("open Settings removes a deleted ") + name + QStringLiteral(" entry"),
                  !contains(&settings, text));
        }
        settings.closeWindow();
    }

    // Clearing asks first: Cancel reports nothing, Clear reports the kind.
    std::vector<HistoryKind> cleared;
    home.onClearHistory = [&cleared](HistoryKind kind) { cleared.push_back(kind); };
    bool answer = false;
    std::optional<HistoryKind> asked;
    // Stands in for the confirmation question. It reads answer by reference, so changing that
    // variable later changes the reply without setting a new callback.
    home.confirmClear = [&](HistoryKind kind) {
        asked = kind;
        return answer;
    };
    home.clearHistory(0);
    // Evaluated now, because the calls below add to cleared. It also confirms that the question
    // was asked, and for dictations.
    const bool cancelled = cleared.empty() && asked == HistoryKind::dictations;
    answer = true;
    home.clearHistory(1);
    // No history has the number 7. The answer is still yes, so only the check for a known kind can
    // keep this call out of the result.
    home.clearHistory(7);
    check("clearing a history asks first and reports only Clear, for a known kind",
          cancelled && cleared == std::vector<HistoryKind>{HistoryKind::readings});

    // One fixed time is used for both ends of each age, so the seconds spent running cannot push a
    // value over a limit.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The values sit at the edges of each unit and are rounded down: 3599 s is 59 minutes, 86399 s
    // is 23 hours and 90000 s is one day. A time 30 s in the future also reads as now.
    const struct {
        qint64 age;
        QString shown;
    } ages[] = {{59, L("now")},        {60, L("%dm", 1)},    {3599, L("%dm", 59)}, {3600, L("%dh", 1)},
                {86399, L("%dh", 23)}, {90000, L("%dd", 1)}, {-30, L("now")}};
    for (const auto& a : ages)
        check(QStringLiteral("an age of %1 s reads %2").arg(a.age).arg(a.shown),
              HomeView::relative(now.addSecs(-a.age), now) == a.shown,
              [&] { return HomeView::relative(now.addSecs(-a.age), now); });
}

}  // namespace

QL_CHECK_GROUP(homeWidth) { homeWidthChecks(); }
QL_CHECK_GROUP(homeHistory) { homeHistoryChecks(); }
