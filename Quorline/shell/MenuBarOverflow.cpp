/*
 * Counts the looks of one check and turns each into a verdict. One visible look settles the
 * matter, while hidden needs three hidden looks in a row; look() adds a log line to what record()
 * decides.
 */
#include "shell/MenuBarOverflow.h"

#include "core/Log.h"

MenuBarOverflow::Verdict MenuBarOverflow::record(bool hidden) {
    ++looks;
    if (!hidden) return Verdict::visible;
    // Hidden looks 1 and 2 give keepLooking; at the third, looks is 3 and the verdict is hidden.
    return looks > 2 ? Verdict::hidden : Verdict::keepLooking;
}

MenuBarOverflow::Verdict MenuBarOverflow::look(bool hidden, const std::function<void(const QString&)>& log) {
    const Verdict v = record(hidden);
    // record() has already raised looks, so the line carries this look's own number, counted from
    // 1.
    const QString line = logLine(v, looks);
    if (log) log(line);
    else Log::write(line);
    return v;
}

QString MenuBarOverflow::logLine(Verdict verdict, std::int64_t n) {
    switch (verdict) {
    case Verdict::keepLooking: return QStringLiteral("tray: status item hidden at look %1 of 3, looking again").arg(n);
    case Verdict::visible:
        return QStringLiteral("tray: status item visible at look %1").arg(n) +
               (n >= 2 ? QStringLiteral(", hidden before it") : QString());
    case Verdict::hidden: return QStringLiteral("tray: status item hidden at look %1 of 3").arg(n);
    }
    return {};
}

QString MenuBarOverflow::name(Verdict verdict) {
    switch (verdict) {
    case Verdict::keepLooking: return QStringLiteral("MenuBarOverflow.Verdict.keepLooking");
    case Verdict::visible: return QStringLiteral("MenuBarOverflow.Verdict.visible");
    case Verdict::hidden: return QStringLiteral("MenuBarOverflow.Verdict.hidden");
    }
    return {};
}
