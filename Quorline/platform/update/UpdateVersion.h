#pragma once
// The framework's standard version comparator. Any thread.
#include <QString>

namespace UpdateVersion {
// Numeric, component by component: "0.3.22" is newer than "0.3.9"; a missing
// component counts as 0, a number outranks a letter suffix ("1.0" is newer
// than "1.0b1").
bool isNewer(const QString& a, const QString& b);

// Whether this order and dpkg's judge `a` against `b` alike, and dpkg reads
// both. They part on letter suffixes and revisions ("1.0" is newer than
// "1.0b1" here, older there); the install helper goes by dpkg's order, so a
// release they part on would be offered and then refused.
bool ordersAgree(const QString& a, const QString& b);
}  // namespace UpdateVersion
