/*
 * Picks the largest unit that fits the elapsed seconds, rounds down to a whole count and lets ICU
 * phrase it as a past time.
 */
#include "platform/text/RelativeTime.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace RelativeTime {

QString ago(double date, double now, const QString& localeName) {
    // A date in the future counts as zero seconds ago.
    const double elapsed = std::max(0.0, now - date);
    struct Step {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // The order must stay longest first, because the loop stops at the first fit. Months are 30
    // days and years 365, so 360 days give 12 months.
    static const Step steps[] = {
        {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH}, {7.0 * 86400, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY},          {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
    };
    double amount = std::floor(elapsed);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& step : steps)
        if (elapsed >= step.seconds) {
            amount = std::floor(elapsed / step.seconds);
            unit = step.unit;
            break;
        }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(localeName.toUtf8().constData());
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString text;
    // A negative amount means the past: 108000 seconds are 1.25 days, floored to 1 and passed as
    // -1, "yesterday" in English.
    formatter.format(-amount, unit, text, status);
    if (U_FAILURE(status)) return {};
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace RelativeTime
