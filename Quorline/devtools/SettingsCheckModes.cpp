// --prefs-check, --terms-check and --paths: what the settings decode to, the
// terms shipped and accepted, and every file location this build uses.
#include "core/Constants.h"
#include "core/Log.h"
#include "core/PrefsStore.h"
#include "devtools/ModeOutput.h"
#include "recognition/WhisperModel.h"
#include "selfcheck/Describe.h"
#include "shell/Terms.h"
#include "shell/app/DevModes.h"

namespace {
// Prints diagnostic values as plain text lines. Two of the modes load the saved settings once and
// format fields from that single copy, while the third prints a table of computed locations. The
// terms mode puts a word or a dash in place of absent values, so its line keeps the same shape.
// All three return 0 whatever they find, so a caller must read the text, not the exit status, to
// learn that terms are missing or not accepted.
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

QL_DEV_MODE(prefsCheck, "--prefs-check") {
    const Prefs p = PrefsStore::load();
    ModeOutput::line("voice=" + p.voice + " speed=" + Describe::number(p.speed) +
                     " vocab=" + QString::number(p.vocabularyEntries.size()));
    ModeOutput::line("dictationLanguage=" + p.dictationLanguage + " (legacy) dictationLanguages=" +
                     p.dictationLanguages().join(',') + " voiceKey=" + p.voiceKey.label);
    ModeOutput::line("renderMarkdown=" + boolText(p.renderMarkdown) + " opacity=" + Describe::number(p.panelOpacity) +
                     " dock=" + boolText(p.showInDock));
    // An entry reads code/provider/voice. An empty voice leaves a trailing slash, and an empty
    // list leaves only the heading.
    QStringList languages;
    for (const LanguagePref& l : p.languages)
        languages << l.code + "/" + Providers::rawValue(l.provider) + "/" + l.voice;
    ModeOutput::line("languages: " + languages.join(QStringLiteral(", ")));
    return 0;
}

QL_DEV_MODE(termsCheck, "--terms-check") {
    const Prefs p = PrefsStore::load();
    const std::optional<QString> bundled = Terms::version();
    // The word "missing" is for display only: needsAcceptance gets the optional itself, so it can
    // tell absence from a version.
    ModeOutput::line("bundled=" + bundled.value_or(QStringLiteral("missing")) + " accepted=" +
                     (p.acceptedTermsVersion.isEmpty() ? QStringLiteral("none") : p.acceptedTermsVersion) +
                     " at=" + (p.acceptedTermsAt.isEmpty() ? QStringLiteral("-") : p.acceptedTermsAt) +
                     " needsAcceptance=" + boolText(Terms::needsAcceptance(bundled, p)));
    return 0;
}

QL_DEV_MODE(paths, "--paths") {
    const std::pair<const char*, QString> rows[] = {
        {"variant:", kIsReleaseVariant() ? QStringLiteral("release") : QStringLiteral("dev")},
        {"bundle id:", kBundleID()},
        {"config dir:", PrefsStore::dir()},
        {"config file:", PrefsStore::path()},
        {"support dir:", kSupportDir()},
        {"socket:", kSocketPath()},
        {"venv python:", kVenvPython()},
        {"whisper model:", WhisperModel::path()},
        {"log:", Log::url()},
        {"engine agent:", kEngineAgentLabel()},
        {"agent plist:", kEngineAgentPlist()},
        {"engine http:", kEngineHTTP()},
    };
    // Padding to 15 columns lines the values up: the longest label, "whisper model:", has 14
    // characters and keeps one space. A longer label would touch its value, as leftJustified does
    // not cut.
    for (const auto& [label, value] : rows) ModeOutput::line(QString::fromLatin1(label).leftJustified(15) + value);
    return 0;
}
