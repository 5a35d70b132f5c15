// The status-icon watcher: which looks warn, which settle it, and the lines
// each look logs.
#include <QStringList>

#include "selfcheck/UnitTests.h"
#include "shell/MenuBarOverflow.h"

namespace {

using V = MenuBarOverflow::Verdict;

// Feeds all looks to one watcher in order, since a verdict depends on the looks before it. Each
// call starts a fresh watcher, so scenarios do not affect one another.
std::vector<V> verdicts(const std::vector<bool>& looks) {
    MenuBarOverflow watcher;
    std::vector<V> out;
    for (bool hidden : looks) out.push_back(watcher.record(hidden));
    return out;
}

// The same walk through look(), which hands its log lines to a callback. The callback holds the
// local list by reference and is valid only during this call.
QStringList logged(const std::vector<bool>& looks) {
    MenuBarOverflow watcher;
    QStringList lines;
    for (bool hidden : looks) watcher.look(hidden, [&lines](const QString& line) { lines << line; });
    return lines;
}

QString describe(const std::vector<V>& vs) {
    QStringList names;
    for (V v : vs) names << MenuBarOverflow::name(v);
    return "[" + names.join(", ") + "]";
}
// Quotes each line, because the lines contain commas themselves and would otherwise run together
// in the joined list.
QString describe(const QStringList& lines) {
    QStringList quoted;
    for (const auto& l : lines) quoted << "\"" + l + "\"";
    return "[" + quoted.join(", ") + "]";
}

}  // namespace

QL_CHECK_GROUP(menuBarOverflow) {
    using UnitTests::check;
    const auto& times = MenuBarOverflow::sampleTimes;
    // The scenarios take their length from the schedule, so a change in the number of sample times
    // carries through to the expectations below.
    const int n = static_cast<int>(times.size());
    // Parentheses matter for allHidden: it is n looks of true, while the braces list the looks one
    // by one.
    const std::vector<bool> recovers{true, false}, oneVisible{false}, allHidden(n, true);
    // Hidden at every look but the last: with n = 4 this is true, true, true, false. It needs n to
    // be at least 1, as n - 1 is used as a size.
    std::vector<bool> lateVisible(n - 1, true);
    lateVisible.push_back(false);

    check("a hidden first look that recovers does not warn",
          verdicts(recovers) == std::vector<V>{V::keepLooking, V::visible},
          [&] { return describe(verdicts(recovers)); });
    check("hidden until the last look, then visible, does not warn", verdicts(lateVisible).back() == V::visible);
    // With n = 4 the expected verdicts are keepLooking three times, then hidden once.
    std::vector<V> warns(n - 1, V::keepLooking);
    warns.push_back(V::hidden);
    check("hidden at every look warns, on the last one only", verdicts(allHidden) == warns,
          [&] { return describe(verdicts(allHidden)); });
    check("visible at the first look settles it", verdicts(oneVisible) == std::vector<V>{V::visible});
    check("several looks, the last well after a slow menu bar settles",
          n >= 3 && times.back() >= 5.0 && std::is_sorted(times.begin(), times.end()));

    // Each of the next three cases turns off one argument and leaves the others on, so any single
    // one is enough to look hidden.
    check("no window looks hidden", MenuBarOverflow::looksHidden(false, true, true));
    check("an occluded window looks hidden", MenuBarOverflow::looksHidden(true, false, true));
    check("an off-screen frame looks hidden", MenuBarOverflow::looksHidden(true, true, false));
    check("on screen and visible does not look hidden", !MenuBarOverflow::looksHidden(true, true, true));

    const QStringList one = logged(oneVisible), back = logged(recovers), every = logged(allHidden);
    check("a visible first look logs that it saw the item",
          one == QStringList{QStringLiteral("tray: status item visible at look 1")}, [&] { return describe(one); });
    check("a look that recovers logs each look",
          back == QStringList{QStringLiteral("tray: status item hidden at look 1 of %1, looking again").arg(n),
                              QStringLiteral("tray: status item visible at look 2, hidden before it")},
          [&] { return describe(back); });
    // arg(n) fills both places marked %1, so with n = 4 the last line must read "look 4 of 4".
    check("hidden at every look logs every look",
          every.size() == n && every.back() == QStringLiteral("tray: status item hidden at look %1 of %1").arg(n),
          [&] { return describe(every); });
    bool noNotice = true;
    // Covers the lines of all three scenarios, and one line containing the notice's wording is
    // enough to fail.
    for (const auto& l : one + back + every)
        noNotice = noNotice && !l.contains(QStringLiteral("status item not visible"));
    check("no verdict line reads as the overflow notice", noNotice);
    // The empty test comes first because back() needs at least one line.
    check("a visible verdict carries the line the old-macOS smoke requires",
          !back.isEmpty() && back.back().startsWith(QStringLiteral("tray: status item visible at look")));
}
