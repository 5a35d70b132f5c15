/*
 * Decides the language a released take is decoded in and whether the take needs a fresh detection
 * first. The controller asks redetectReason(), which draws on staleReading() and unwatched(), may
 * replace the guess, then passes it through chooseLanguage() and watchOverrules(). Sample counts
 * are at 16 kHz, while a reading's end is in seconds, so comparisons convert between the two.
 */
#include "dictation/LanguageSettling.h"

QString LanguageSettling::chooseLanguage(const std::optional<Guess>& d, int heardSamples,
                                         const std::optional<QString>& lastLanguage, const QStringList& declared) {
    // The last take's language counts only while it is still declared.
    const bool sticky = lastLanguage && declared.contains(*lastLanguage);
    if (d) {
        if (d->isConfident()) return d->code;
        // An unsure guess yields to the last language when its share is under 0.6 or it heard
        // under 2.5 s (40000 samples). Unsure at 0.55 over 4 s gives the last language; unsure at
        // 0.65 over 3 s keeps the guess.
        if ((d->share < 0.6f || heardSamples < 40000) && sticky) return *lastLanguage;
        return d->code;
    }
    if (sticky) return *lastLanguage;
    return declared.isEmpty() ? QStringLiteral("en") : declared.front();
}

std::optional<QString> LanguageSettling::redetectReason(const std::optional<Guess>& latest, int s, int t,
                                                        const std::vector<Reading>& readings, bool watched) {
    // From 480000 samples (30 s, the length of Whisper's input window) the pass stands, however
    // unsure.
    if (s > 479999) return std::nullopt;
    const double grew = static_cast<double>(t - s) / 16000.0;
    const double seen = static_cast<double>(s) / 16000.0;
    const bool unsure = !latest || !latest->isConfident();
    // The first reason that matches wins, and its text goes into the log. With no guess s is 0, so
    // grew is the whole take.
    if (grew >= 1.5 && unsure) {
        if (!latest) return QString::asprintf(" (unsure: no pass landed, grew %.2f s)", grew);
        return QString::asprintf(" (unsure: %s share %.2f over %.2f s, grew %.2f s)", latest->code.toUtf8().constData(),
                                 static_cast<double>(latest->share), seen, grew);
    }
    if (latest && !latest->undeclared && latest->declaredP <= elsewhereCeiling && grew >= 0.5)
        return QString::asprintf(" (elsewhere: declared together p=%.2f over %.2f s, grew %.2f s)",
                                 static_cast<double>(latest->declaredP), seen, grew);
    // A language the model gives little of its weight to, heard over a small
    // part of the take, was a guess on too little: the whole take tells.
    if (latest && !latest->undeclared && latest->probability < likely && 2LL * s < t)
        return QString::asprintf(" (improbable: %s p=%.2f over %.2f s of %.2f s)", latest->code.toUtf8().constData(),
                                 static_cast<double>(latest->probability), seen, static_cast<double>(t) / 16000.0);
    if (const auto r = staleReading(latest, s, readings))
        return QString::asprintf(" (stale: %s read at %.2f s, the last pass saw %.2f s)", r->code.toUtf8().constData(),
                                 r->end, seen);
    if (unwatched(s, t, readings, watched))
        return QString::asprintf(" (unwatched: no watch reading after the %.2f s the last pass saw, of %.2f s)", seen,
                                 static_cast<double>(t) / 16000.0);
    return std::nullopt;
}

bool LanguageSettling::needsRedetectAtCommit(const std::optional<Guess>& latest, int seenSamples, int totalSamples,
                                             const std::vector<Reading>& readings, bool watched) {
    return redetectReason(latest, seenSamples, totalSamples, readings, watched).has_value();
}

std::optional<LanguageSettling::Reading> LanguageSettling::staleReading(const std::optional<Guess>& latest, int s,
                                                                        const std::vector<Reading>& readings) {
    for (const Reading& r : readings) {
        if (r.share < LanguageSwitch::sure) continue;
        if (latest && r.code == latest->code) continue;
        // A reading covers the two seconds before its end, and all of them must lie past what the
        // pass saw. With s at 48000 (3 s), a reading ending at 5.0 s counts and one at 4.5 s does
        // not.
        if (static_cast<long long>((r.end - 2.0) * 16000.0) >= s) return r;
    }
    return std::nullopt;
}

bool LanguageSettling::unwatched(int s, int t, const std::vector<Reading>& readings, bool watched) {
    // Under 1.5 s (24000 samples) of unseen audio is let go.
    if (!watched || t - s < 24000) return false;
    for (const Reading& r : readings)
        if (r.end * 16000.0 > static_cast<double>(s) + 160) return false;
    return true;
}

std::optional<QString> LanguageSettling::watchOverrules(const QString& settled, const std::optional<Guess>& latest,
                                                        const std::vector<Reading>& readings) {
    // settleLanguage() dereferences latest whenever a value comes back, so the null test here must
    // stay.
    if (!latest || latest->isConfident() || readings.empty()) return std::nullopt;
    const QString code = readings.front().code;
    int sureCount = 0;
    for (const Reading& r : readings) {
        if (r.code != code) return std::nullopt;
        if (r.share >= LanguageSwitch::sure) ++sureCount;
    }
    // Unanimity is not enough: two readings must also be sure, and the code must change the
    // outcome.
    if (sureCount < 2 || code == latest->code || code == settled) return std::nullopt;
    return code;
}
