#pragma once
// "2 hours ago" in a locale's own words, through ICU's relative date-time
// formatter (full unit names, named forms such as "yesterday" where the
// language has them). Any thread.
#include <QString>

namespace RelativeTime {
// The distance from `date` to `now`, both in seconds since 1970, as the
// largest whole unit that fits (seconds up to years); empty when ICU has
// no formatter for the locale.
QString ago(double date, double now, const QString& localeName);
}  // namespace RelativeTime
