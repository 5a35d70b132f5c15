/*
 * Puts the engine's remarks about a voice into the interface language. spokenBy() splits an engine
 * name into voice and reason, reasonShown() looks the reason up in a table of whole-sentence
 * patterns, and the matching entry builds the translated sentence from the captured details. Some
 * details are themselves reasons and go through reasonShown() again. Text that fits no pattern
 * passes through unchanged, so the user still sees what the engine said.
 */
#include "synthesis/VoiceTexts.h"

#include <QRegularExpression>
#include <vector>

namespace VoiceTexts {

QString interfaceLocale() { return L10n::language().locale().bcp47Name(); }

namespace {

using Match = QRegularExpressionMatch;

// Declared ahead because the table's lambdas call it for nested reasons, while its definition
// needs the table.
QString reasonShown(const QString& reason);

// The engine's own words (kokoro_judgement.py, kokoro_voice.py,
// neural_voice.py, helper_voices.py, speaking.py), matched whole: why a
// backup reads a voice. A detail they carry (an error of the model, a
// number) is kept as the engine gave it.
struct Reason {
    QRegularExpression said;
    // A plain function pointer, so the lambdas in the table cannot capture anything; all they need
    // comes from the match. L() runs at each call rather than when the table is built, so no
    // translated text is stored in the static table.
    QString (*shown)(const Match&);
};

// Searched from the top, and the first match wins, so a broad new pattern belongs below the
// narrower ones it overlaps. "(\S+)" takes a single word without spaces: "festival stopped"
// matches, "the helper stopped" does not.
const std::vector<Reason>& reasons() {
    static const std::vector<Reason> table = [] {
        const auto whole = [](const char* pattern) {
            // The anchors keep short patterns from matching inside longer sentences. Without them
            // "(\S+) stopped" would also accept "festival stopped: broken pipe", and as it stands
            // before the entry with a detail, "broken pipe" would be lost. A pattern with a
            // top-level "|" would need its own group, since each anchor would bind to one branch
            // only.
            return QRegularExpression(QStringLiteral("^") + QLatin1String(pattern) + QStringLiteral("$"));
        };
        return std::vector<Reason>{
            {whole("the Kokoro voices are not installed"),
             [](const Match&) { return L("the Kokoro voices are not installed"); }},
            {whole("this computer is too slow for the Kokoro voices"),
             [](const Match&) { return L("this computer is too slow for the Kokoro voices"); }},
            {whole("this computer is too busy for the Kokoro voices just now"),
             [](const Match&) { return L("this computer is too busy for the Kokoro voices just now"); }},
            {whole("the Kokoro voices stopped answering"),
             [](const Match&) { return L("the Kokoro voices stopped answering"); }},
            {whole("the Kokoro voices' Python environment is missing"),
             [](const Match&) { return L("the Kokoro voices' Python environment is missing"); }},
            {whole("the Kokoro helper was put away while it loaded"),
             [](const Match&) { return L("the Kokoro helper was put away while it loaded"); }},
            {whole("the Kokoro model changed its sample rate"),
             [](const Match&) { return L("the Kokoro model changed its sample rate"); }},
            {whole("the model gave no audio"), [](const Match&) { return L("the model gave no audio"); }},
            {whole("the Kokoro model does not load: (.+)"),
             [](const Match& m) { return L("the Kokoro model does not load: %@", reasonShown(m.captured(1))); }},
            {whole("the Kokoro voices could not speak: (.+)"),
             [](const Match& m) { return L("the Kokoro voices could not speak: %@", reasonShown(m.captured(1))); }},
            {whole("the neural voice is not installed \\((.+)\\): run scripts/setup"),
             [](const Match& m) {
                 return L("the neural voice is not installed (%@): run scripts/setup", m.captured(1));
             }},
            {whole("the neural voice's Python environment is missing in (.+)"),
             [](const Match& m) { return L("the neural voice's Python environment is missing in %@", m.captured(1)); }},
            {whole("the neural voice does not load: (.+)"),
             [](const Match& m) { return L("the neural voice does not load: %@", reasonShown(m.captured(1))); }},
            {whole("the neural voice could not speak: (.+)"),
             [](const Match& m) { return L("the neural voice could not speak: %@", reasonShown(m.captured(1))); }},
            // A voice program (festival, flite, kokoro, neural) that failed.
            {whole("(\\S+) did not answer in time"),
             [](const Match& m) { return L("%@ did not answer in time", m.captured(1)); }},
            {whole("(\\S+) is closed"), [](const Match& m) { return L("%@ is closed", m.captured(1)); }},
            {whole("(\\S+) stopped"), [](const Match& m) { return L("%@ stopped", m.captured(1)); }},
            {whole("(\\S+) stopped: (.+)"),
             [](const Match& m) { return L("%@ stopped: %@", m.captured(1), m.captured(2)); }},
            {whole("(\\S+) failed"), [](const Match& m) { return L("%@ failed", m.captured(1)); }},
            {whole("(\\S+) gave up after (\\d+) failed starts"),
             [](const Match& m) { return L("%@ gave up after %@ failed starts", m.captured(1), m.captured(2)); }},
            {whole("cannot start (\\S+): (.+)"),
             [](const Match& m) { return L("cannot start %@: %@", m.captured(1), m.captured(2)); }},
            {whole("cannot load (.+)"), [](const Match& m) { return L("cannot load %@", m.captured(1)); }},
            {whole("(\\S+) changed its sample rate"),
             [](const Match& m) { return L("%@ changed its sample rate", m.captured(1)); }},
            {whole("(\\S+) gave the sample rate (.+)"),
             [](const Match& m) { return L("%@ gave the sample rate %@", m.captured(1), m.captured(2)); }},
            {whole("(\\S+) answered something that is not JSON"),
             [](const Match& m) { return L("%@ answered something that is not JSON", m.captured(1)); }},
            {whole("(\\S+) answered something that is not a JSON object"),
             [](const Match& m) { return L("%@ answered something that is not a JSON object", m.captured(1)); }},
            {whole("(\\S+) answered nonsense: (.+)"),
             [](const Match& m) { return L("%@ answered nonsense: %@", m.captured(1), m.captured(2)); }},
            {whole("(\\S+) sent a reply line longer than (\\d+) bytes"),
             [](const Match& m) {
                 return L("%@ sent a reply line longer than %@ bytes", m.captured(1), m.captured(2));
             }},
            {whole("(\\S+) announced (.+) samples"),
             [](const Match& m) { return L("%@ announced %@ samples", m.captured(1), m.captured(2)); }},
            {whole("(\\S+) announced (\\d+) s of audio for (\\d+) characters"),
             [](const Match& m) {
                 // Captures are handed on in the order of the sentence: "neural announced 90 s of
                 // audio for 12 characters" gives "neural", "90" and "12". Numbers stay text, so
                 // their size does not matter, but "1.5" does not fit "\d+" and leaves the whole
                 // reason untranslated.
                 return L("%@ announced %@ s of audio for %@ characters", m.captured(1), m.captured(2), m.captured(3));
             }},
            {whole("(\\S+) sent (\\d+) bytes of audio, not (\\d+)"),
             [](const Match& m) {
                 return L("%@ sent %@ bytes of audio, not %@", m.captured(1), m.captured(2), m.captured(3));
             }},
        };
    }();
    return table;
}

// For "the Kokoro voices could not speak: kokoro stopped" the outer entry captures "kokoro
// stopped" and sends it back here, so both parts are translated. The recursion ends because a
// captured detail is always shorter than the sentence around it.
QString reasonShown(const QString& reason) {
    for (const Reason& r : reasons())
        if (const Match m = r.said.match(reason); m.hasMatch()) return r.shown(m);
    // Also reached by a detail with a line break inside it, since "." does not match one.
    return reason;
}

}  // namespace

QString spokenBy(const QString& engineName) {
    // "festival slt (why)": a voice's name has no parentheses, its reason may.
    const qsizetype open = engineName.indexOf(QStringLiteral(" ("));
    // A plain voice name, or one whose bracket is not closed at the very end, is returned
    // untouched.
    if (open < 0 || !engineName.endsWith(u')')) return engineName;
    // The 3 stands for " (" and the final ")". In "festival slt (kokoro stopped)" open is 12 and
    // the size 29, so 14 characters are taken from position 14: "kokoro stopped". With "x ()" the
    // length is 0, and the empty reason comes back empty.
    const QString reason = engineName.mid(open + 2, engineName.size() - open - 3);
    // Only the reason is translated; the voice's name stays as the engine wrote it.
    return engineName.left(open) + QStringLiteral(" (") + reasonShown(reason) + u')';
}

}  // namespace VoiceTexts
