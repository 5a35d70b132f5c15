#pragma once
// The reading-language list editor. Here: the better-voice offers and the
// language-pack notes that the editor, the developer command line and the
// self-checks share.
#include <QString>
#include <QStringList>
#include <optional>

#include "synthesis/VoiceRecords.h"

class LanguageListEditor {
public:
    // What an alert shows; the buttons in order, the first one acts.
    struct Alert {
        QString messageText;
        QString informativeText;
        QStringList buttons;
    };

    // The macOS release whose settings the steps describe. This platform has
    // no such settings; the steps of the newest release are the default.
    static int runningMacOSMajor() { return 26; }
    // The codes of every catalogue language with a usable voice (main thread).
    static QStringList catalogueCodes();

    static std::optional<Alert> upgradeAlert(const VoiceUpgrade& upgrade, const QString& code, int osMajor,
                                             const QStringList& among);
    static std::optional<Alert> upgradeAlert(const VoiceUpgrade& upgrade, const QString& code) {
        return upgradeAlert(upgrade, code, runningMacOSMajor(), catalogueCodes());
    }
    static QStringList macOSUpgradeSteps(const QString& code, const QStringList& among, int osMajor);
    static QString upgradeStepName(const QString& code, const QStringList& among);
    static QString upgradeLanguageName(const QString& code);
    static QString installingNote(const QString& code);
    static QString installedNote(const QString& code);
    static std::optional<VoiceOption> voiceAfterInstall(const LanguagePref& row, const LanguageCapability& capability);
};
