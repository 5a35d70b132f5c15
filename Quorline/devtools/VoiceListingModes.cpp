// --voice-menu, --apple-only-voices, --languages and --upgrade-routes: the
// voice catalogue as the application sees it, printed without a window.
#include <QComboBox>
#include <QStandardItemModel>
#include <algorithm>
#include <set>

#include "devtools/ModeOutput.h"
#include "devtools/RenderingModes.h"
#include "shell/app/DevModes.h"
#include "synthesis/EngineLanguages.h"
#include "synthesis/TTSClient.h"
#include "synthesis/VoiceCatalog.h"
#include "synthesis/VoiceDiscovery.h"
#include "synthesis/VoiceOrdering.h"

namespace {

constexpr double kDiscoveryTimeout = 5;

// The clamp keeps the index inside the four words, so -1 prints "?" and 7 prints "premium". A
// fifth word would need the upper bound raised with it.
QString qualityWord(int quality) {
    static const char* const words[] = {"?", "default", "enhanced", "premium"};
    return QString::fromLatin1(words[std::clamp(quality, 0, 3)]);
}

// Padded on the left to two characters so the columns of --languages line up: 7 becomes " 7",
// while 123 stays whole and pushes the rest of its line to the right.
QString count(const std::vector<VoiceOption>& voices, Provider p) {
    const auto n = std::count_if(voices.begin(), voices.end(), [p](const VoiceOption& v) { return v.provider == p; });
    return QString::number(n).rightJustified(2);
}

}  // namespace

// Lists one language's voices by filling a real combo box and reading its rows back, so the
// printout shows headings, order and selection as ProviderRegistry::fill made them.
QL_DEV_MODE(voiceMenu, "--voice-menu") {
    const QString code = DevModes::optionalValue(arguments, flagIndex + 1).value_or(QStringLiteral("en-US"));
    const std::vector<LanguageCapability> all = ProviderRegistry::discover(kDiscoveryTimeout);
    // The code must match exactly: "en" does not find "en-US". An unknown code ends the mode with
    // exit status 1, also with --picker, because this lookup comes first.
    const auto found =
        std::find_if(all.begin(), all.end(), [&](const LanguageCapability& c) { return c.code == code; });
    if (found == all.end()) {
        ModeOutput::errorLine("no such language: " + code);
        return 1;
    }
    std::vector<VoiceOption> options = found->usableVoices();
    if (arguments.contains(QStringLiteral("--picker"))) {
        // A catalogue that never answers must not hold the mode: after the
        // bound it lists what the catalogue holds.
        RenderingModes::waitForCatalogue();
        // Replaces the voices that discovery found; the language name printed below still comes
        // from the discovery entry.
        options = VoiceCatalog::shared().pickerOptions(LanguagePref{code, Provider::kokoro, QString()}, true);
    }
    QComboBox popUp;
    // The first option's id is handed over as the wanted selection. The check for an empty list is
    // needed because front() on an empty vector is undefined.
    ProviderRegistry::fill(&popUp, options, options.empty() ? QString() : options.front().id);
    ModeOutput::line(found->name + " \u2014 " + QString::number(popUp.count()) + " menu items");
    // Null when the combo box has some other model type; the headings below then print as enabled,
    // since there is no item to ask.
    const auto* model = qobject_cast<QStandardItemModel*>(popUp.model());
    for (int i = 0; i < popUp.count(); ++i) {
        const QVariant id = popUp.itemData(i);
        // A row whose data is a string is a voice and that string is its id. Rows with other data,
        // or none, are printed as headings.
        if (id.typeId() == QMetaType::QString) {
            ModeOutput::line("  " + popUp.itemText(i) + "   [" + id.toString() + "]");
        } else {
            const bool enabled = !model || model->item(i)->isEnabled();
            ModeOutput::line("  " + popUp.itemText(i) + "   (heading, enabled=" +
                             (enabled ? QStringLiteral("true") : QStringLiteral("false")) + ")");
        }
    }
    // Read back from the combo box rather than from the options, so it tells what ended up
    // selected, or "none".
    ModeOutput::line("\nselected id: " + ProviderRegistry::selectedVoiceID(&popUp).value_or(QStringLiteral("none")));
    return 0;
}

// Prints, for the system voice codes whose language no engine covers, the code and its best voice.
QL_DEV_MODE(appleOnlyVoices, "--apple-only-voices") {
    // The discovery records the Supertonic languages read below.
    ProviderRegistry::discover(kDiscoveryTimeout);
    // Languages are compared by their first two characters, so the Kokoro locales are cut to that
    // length before they go in: "en-US" is stored as "en" and then also rules out "en-GB".
    QSet<QString> engine = ProviderRegistry::supertonicLanguages();
    for (const auto& [letter, locale] : ProviderRegistry::kokoroPrefixes()) engine.insert(locale.left(2));
    for (const auto& [code, voices] : ProviderRegistry::appleVoices()) {  // std::map: ascending codes
        if (engine.contains(code.left(2))) continue;
        // A code for which no best voice is found gives no line at all.
        if (const auto best = ProviderRegistry::bestAppleVoice(code)) ModeOutput::line(code + " " + *best);
    }
    return 0;
}

// One line per discovered language, including those that cannot be spoken. The exit status is 0
// whether or not the engine is running.
QL_DEV_MODE(languages, "--languages") {
    const std::vector<LanguageCapability> all = ProviderRegistry::discover(kDiscoveryTimeout);
    ModeOutput::line(TTSClient::isUp() ? QStringLiteral("engine running")
                                       : QStringLiteral("engine not running \u2014 Kokoro languages omitted"));
    ModeOutput::line(QString::number(all.size()) + " languages\n");
    for (const LanguageCapability& c : all) {
        // The notes are independent of each other, so one language can carry several, joined by a
        // middle dot. The timing note is about the preferred provider only.
        QStringList notes;
        if (c.needsExtra) notes << "kokoro needs " + *c.needsExtra;
        if (c.hasUpgrade) notes << QStringLiteral("upgrade available");
        if (!ProviderFacts::wordTimings(c.preferred, c.code)) notes << QStringLiteral("timings via alignment");
        if (!c.isAvailable()) notes << QStringLiteral("UNSPEAKABLE");
        // The three provider counts go over c.voices, while "usable" counts what usableVoices()
        // returns, so the sum of the counts need not equal it. Codes longer than 7 characters or
        // names longer than 22 are not cut.
        ModeOutput::line("  " + c.code.leftJustified(7) + " " + c.name.leftJustified(22) + " kokoro:" +
                         count(c.voices, Provider::kokoro) + " supertonic:" + count(c.voices, Provider::supertonic) +
                         " apple:" + count(c.voices, Provider::apple) +
                         "  usable:" + QString::number(c.usableVoices().size()).rightJustified(2) + "  prefers:" +
                         Providers::rawValue(c.preferred) + "  " + notes.join(QStringLiteral(" \u00b7 ")));
    }
    return 0;
}

// Prints tab-separated rows with the older yes/no upgrade offer beside the newer route, so that
// the two answers for the same chosen voice can be compared.
QL_DEV_MODE(upgradeRoutes, "--upgrade-routes") {
    std::vector<LanguageCapability> available;
    for (LanguageCapability& c : ProviderRegistry::discover(kDiscoveryTimeout))
        if (c.isAvailable()) available.push_back(std::move(c));
    // Sorting by code keeps the row order independent of the order discovery returns, which makes
    // two runs easy to compare.
    std::sort(available.begin(), available.end(),
              [](const LanguageCapability& a, const LanguageCapability& b) { return a.code < b.code; });
    ModeOutput::line(TTSClient::isUp() ? QStringLiteral("engine running")
                                       : QStringLiteral("engine not running (saved list or none)"));
    ModeOutput::line(QStringLiteral("language\tcode\tchosen voice\tprovider\tquality\told offer\tnew route"));
    for (const LanguageCapability& c : available) {
        const std::optional<VoiceOption> chosen = c.defaultVoice();
        // An available language without a default voice has nothing to upgrade from and gets no
        // row.
        if (!chosen) continue;
        const VoiceUpgrade route = c.upgrade(*chosen);
        QString routeText = QStringLiteral("none");
        if (route.kind == VoiceUpgrade::Kind::macOS) routeText = QStringLiteral("macOS steps");
        else if (route.kind == VoiceUpgrade::Kind::inApp) routeText = "in-app (" + route.extra + ")";
        // The order must match the heading line above, column for column. The quality word is
        // given for system voices only; other providers show "-".
        const QStringList columns = {
            c.name,
            c.code,
            chosen->name,
            Providers::rawValue(chosen->provider),
            chosen->provider == Provider::apple ? qualityWord(chosen->quality) : QStringLiteral("-"),
            c.offersMacOSUpgrade(*chosen) ? QStringLiteral("yes (macOS)") : QStringLiteral("no"),
            routeText,
        };
        ModeOutput::line(columns.join(u'\t'));
    }
    return 0;
}
