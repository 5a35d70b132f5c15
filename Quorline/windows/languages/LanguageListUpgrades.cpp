/*
 * Works out what the editor tells the user about better voices and which voice a row moves to
 * after an install. The kind of upgrade selects the alert, whose text is put together from a
 * language name and, for a system voice, a numbered list of steps. Names come from the base
 * language where that is clear enough and from the full display name where regional variants must
 * be told apart. Apart from the catalogue query, the functions work from their arguments and the
 * interface language and leave the editor's state alone.
 */
#include "windows/languages/LanguageListEditor.h"

#include "core/L10n.h"

#include "platform/text/LocaleNames.h"
#include "synthesis/VoiceCatalog.h"
#include "synthesis/VoiceOrdering.h"
#include "synthesis/VoiceTexts.h"

namespace {
// Without an answer from LocaleNames the first two characters stand in, so "pt-BR" becomes "pt".
QString baseOf(const QString& code) {
    const QString base = LocaleNames::baseLanguage(code);
    return base.isEmpty() ? code.left(2) : base;
}
}  // namespace

QStringList LanguageListEditor::catalogueCodes() {
    QStringList codes;
    for (const LanguageCapability& c : VoiceCatalog::shared().capabilities())
        if (c.isAvailable()) codes << c.code;
    return codes;
}

// Named by base language, so two regional codes of one language give the same name; the full
// display name is only the fallback.
QString LanguageListEditor::upgradeLanguageName(const QString& code) {
    const std::optional<QString> name = LocaleNames::languageName(baseOf(code), VoiceTexts::interfaceLocale());
    return name ? *name : ProviderRegistry::displayName(code);
}

// The short name is used unless it would be ambiguous. For "en-GB" among "en-GB" and "en-US" the
// shared base "en" gives the full display name; among "en-GB" and "fr" the language name is
// enough.
QString LanguageListEditor::upgradeStepName(const QString& code, const QStringList& among) {
    const QString base = baseOf(code);
    for (const QString& other : among)
        if (other != code && baseOf(other) == base) return ProviderRegistry::displayName(code);
    return upgradeLanguageName(code);
}

// Release 25 takes the first branch and 26 the second; `among` matters only to the first. Each
// adds three steps before the shared last one.
QStringList LanguageListEditor::macOSUpgradeSteps(const QString& code, const QStringList& among, int osMajor) {
    QStringList steps;
    if (osMajor < 26) {
        steps << L(QStringLiteral("In Spoken Content, open the menu next to System voice"))
              << L(QStringLiteral("Choose Manage Voices…"))
              << L(QStringLiteral("Find %@ and download a voice marked Enhanced or Premium"),
                   upgradeStepName(code, among));
    } else {
        steps << L(QStringLiteral("In Read & Speak, click ⓘ next to System voice"))
              << L(QStringLiteral("Choose %@ on the left, or search for it"), upgradeLanguageName(code))
              << L(QStringLiteral(
                       "In the %@ section, click the download icon next to a voice marked Enhanced or Premium"),
                   ProviderRegistry::displayName(code));
    }
    steps << L(QStringLiteral("Then pick it in Quorline's voice menu"));
    // Numbered after the branches meet, so either way the lines run from "1. " to "4. " and a step
    // added to one branch needs no renumbering.
    for (int i = 0; i < steps.size(); ++i) steps[i] = QString::number(i + 1) + QStringLiteral(". ") + steps[i];
    return steps;
}

// The order of the buttons is part of the contract: offerUpgrade acts on index 0 only. A kind of
// none gives no alert at all.
std::optional<LanguageListEditor::Alert> LanguageListEditor::upgradeAlert(const VoiceUpgrade& upgrade,
                                                                          const QString& code, int osMajor,
                                                                          const QStringList& among) {
    const QString name = upgradeLanguageName(code);
    switch (upgrade.kind) {
    case VoiceUpgrade::Kind::none: return std::nullopt;
    case VoiceUpgrade::Kind::inApp:
        return Alert{L(QStringLiteral("Quorline can download a better %@ voice"), name),
                     L(QStringLiteral("Quorline's own %@ voices sound more natural than the one this language "
                                      "uses now, and Quorline switches to one once they are downloaded. This "
                                      "may take a few minutes."),
                       name),
                     {L(QStringLiteral("Download")), L(QStringLiteral("Not Now"))}};
    case VoiceUpgrade::Kind::macOS:
        return Alert{L(QStringLiteral("A better %@ voice is available"), name),
                     L(QStringLiteral("Your system offers a higher-quality %@ voice as a free download. To get it:"), name) +
                         QStringLiteral("\n\n") + macOSUpgradeSteps(code, among, osMajor).join('\n'),
                     {L(QStringLiteral("Open Desktop Settings…")), L(QStringLiteral("Not Now"))}};
    }
    return std::nullopt;
}

QString LanguageListEditor::installingNote(const QString& code) {
    return L(QStringLiteral("Downloading %@ voices…"), upgradeLanguageName(code));
}

QString LanguageListEditor::installedNote(const QString& code) {
    return L(QStringLiteral("%@ voices installed."), upgradeLanguageName(code));
}

// Gives a voice only when the switch is a gain: the row's provider must rank after kokoro, the
// pack must no longer be needed, and kokoro's timing must not be below that of the present
// provider. Equal timing passes. The first usable kokoro voice in the capability's order wins.
std::optional<VoiceOption> LanguageListEditor::voiceAfterInstall(const LanguagePref& row,
                                                                 const LanguageCapability& capability) {
    if (Providers::rank(row.provider) <= Providers::rank(Provider::kokoro)) return std::nullopt;
    if (capability.needsExtra) return std::nullopt;
    if (capability.timing(Provider::kokoro) < capability.timing(row.provider)) return std::nullopt;
    for (const VoiceOption& v : capability.usableVoices())
        if (v.provider == Provider::kokoro) return v;
    return std::nullopt;
}
