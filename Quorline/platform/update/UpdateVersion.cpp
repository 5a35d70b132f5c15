#include "platform/update/UpdateVersion.h"

#include <QStringList>
#include <algorithm>

#include "DebianVersion.h"

namespace {

// Splits a version into runs of digits and runs of other characters, so
// "0.3.22" compares 0, 3, 22 and "1.0b2" compares 1, 0, "b", 2.
QStringList versionParts(const QString& v) {
    QStringList parts;
    QString run;
    int kind = -1;  // 0 digit, 1 period, 2 other
    for (const QChar c : v) {
        const int k = c.isDigit() ? 0 : (c == u'.' ? 1 : 2);
        if (k != kind && !run.isEmpty()) {
            parts << run;
            run.clear();
        }
        kind = k;
        if (k == 1) {
            parts << QStringLiteral(".");
            kind = -1;
        } else {
            run += c;
        }
    }
    if (!run.isEmpty()) parts << run;
    return parts;
}

}  // namespace

namespace UpdateVersion {

bool isNewer(const QString& a, const QString& b) {
    const QStringList pa = versionParts(a), pb = versionParts(b);
    const qsizetype n = std::max(pa.size(), pb.size());
    for (qsizetype i = 0; i < n; ++i) {
        // A missing component counts as 0 ("0.4" equals "0.4.0").
        const QString x = i < pa.size() ? pa[i] : QStringLiteral("0");
        const QString y = i < pb.size() ? pb[i] : QStringLiteral("0");
        if (x == y) continue;
        bool xn = false, yn = false;
        const qulonglong xv = x.toULongLong(&xn), yv = y.toULongLong(&yn);
        if (xn && yn) {
            // "01" is 1: the components after it decide.
            if (xv == yv) continue;
            return xv > yv;
        }
        // One order of kinds for every pair, so that the newest of a list
        // does not depend on its order: a period outranks a number (1.0.1 is
        // newer than 1.0), a number a letter suffix (1.0 is newer than 1.0b1).
        if (x == QStringLiteral(".")) return true;
        if (y == QStringLiteral(".")) return false;
        if (xn != yn) return xn;
        return x > y;
    }
    return false;
}

bool ordersAgree(const QString& a, const QString& b) {
    const auto x = DebianVersion::parse(a.toStdString()), y = DebianVersion::parse(b.toStdString());
    if (!x || !y) return false;
    return isNewer(a, b) == (DebianVersion::compare(*x, *y) > 0);
}

}  // namespace UpdateVersion
