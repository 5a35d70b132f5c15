// General: launch at login, Dock icon, interface language, appearance,
// version and updates, support.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "core/L10n.h"
#include "core/PrefsStore.h"
#include "platform/files/Bundle.h"
#include "platform/text/LocaleNames.h"
#include "synthesis/VoiceCatalog.h"
#include "windows/languages/LanguageListEditor.h"
#include "windows/settings/SettingsControls.h"
#include "windows/settings/SettingsPalette.h"
#include "windows/settings/SettingsWindow.h"

using namespace SettingsControls;

// Builds the widgets once. What depends on preferences or services (the language names, the
// version, the report button, the update row) is left blank here and supplied by refreshGeneral.
QWidget* SettingsWindow::buildGeneral() {
    loginCheck_ = makeSwitch(L("Launch at login"), QStringLiteral("settings-login"));
    // The login and update switches have handlers of their own, while the taskbar switch goes
    // through edited() like an ordinary preference.
    connect(loginCheck_, &QAbstractButton::clicked, this, [this] { loginToggled(); });
    dockCheck_ = makeSwitch(L("Show icon in taskbar"), QStringLiteral("settings-dock"));
    connect(dockCheck_, &QAbstractButton::clicked, this, [this] { edited(); });

    // Left empty here; the first refreshGeneral adds the languages.
    languagePopup_ = makePopup({}, QStringLiteral("settings-language"));
    // The index goes to languagePicked, which calls edited() itself, and does so only if the
    // choice changes the language list.
    connect(languagePopup_, qOverload<int>(&QComboBox::activated), this, [this](int i) { languagePicked(i); });
    // The order has to match the appearances list in refreshGeneral, which maps the stored word to
    // an index by position.
    appearancePopup_ = makePopup({L("System"), L("Light"), L("Dark")}, QStringLiteral("settings-appearance"));
    connect(appearancePopup_, qOverload<int>(&QComboBox::activated), this, [this] { edited(); });

    versionLabel_ = new QLabel;
    name(versionLabel_, QStringLiteral("settings-version"));
    SettingsPalette::setRole(versionLabel_, SettingsPalette::TextRole::secondary);
    updatesCheck_ = makeSwitch(L("Check for updates automatically"), QStringLiteral("settings-updates"));
    connect(updatesCheck_, &QAbstractButton::clicked, this, [this] { updatesToggled(); });
    checkNowBtn_ = makeButton(L("Check Now…"), QStringLiteral("settings-check-now"));
    connect(checkNowBtn_, &QPushButton::clicked, this, [this] { checkNowClicked(); });
    checkStatus_ = new QLabel;
    // The reason a greyed button gives wraps rather than widening the pane.
    checkStatus_->setWordWrap(true);
    name(checkStatus_, QStringLiteral("settings-check-status"));
    SettingsPalette::setRole(checkStatus_, SettingsPalette::TextRole::secondary);
    auto* checkRow = new QWidget;
    auto* checkLayout = new QHBoxLayout(checkRow);
    checkLayout->setContentsMargins(14, 10, 14, 10);
    checkLayout->setSpacing(8);
    checkLayout->addWidget(checkNowBtn_);
    // The stretch of 1 gives the label all the width the button leaves, which is the width its
    // text wraps to.
    checkLayout->addWidget(checkStatus_, 1);

    std::vector<QWidget*> groups = {
        group(std::nullopt, {row(L("Launch at login"), loginCheck_), row(L("Show icon in taskbar"), dockCheck_)}),
        group(std::nullopt, {row(L("Language:"), languagePopup_), row(L("Appearance:"), appearancePopup_)}),
        group(std::nullopt,
              {row(L("Version:"), versionLabel_), row(L("Check for updates automatically"), updatesCheck_), checkRow})};
    // The issue report's button comes from the services, once they are wired.
    reportSlot_ = new QWidget;
    // The empty layout is also a marker: refreshGeneral adds the report button only while its
    // count is 0.
    auto* reportLayout = new QHBoxLayout(reportSlot_);
    reportLayout->setContentsMargins(0, 0, 0, 0);
    groups.push_back(group(std::nullopt, {row(L("Support:"), reportSlot_)}));
    // Under every row: the note comes and goes without moving one.
    groups.push_back(languageNote_ = note(QString()));
    name(languageNote_, QStringLiteral("settings-language-note"));
    return page(L("General"), groups);
}

// Can run repeatedly. The parts that must happen once are guarded by their own state: the popup's
// count, the report slot's count and updateObserver_.
void SettingsWindow::refreshGeneral() {
    syncLoginState();
    dockCheck_->setChecked(prefs_.showInDock);
    // Entries are added in allCases order, so a popup index is also an index into that list. The
    // lookup below and languagePicked both depend on this, so the popup must not be sorted or
    // given extra entries.
    if (languagePopup_->count() == 0)
        for (AppLanguage language : AppLanguage::allCases()) languagePopup_->addItem(language.nativeName());
    const auto& all = AppLanguage::allCases();
    const auto at = std::find(all.begin(), all.end(), prefs_.displayLanguage());
    languagePopup_->setCurrentIndex(at == all.end() ? 0 : int(at - all.begin()));
    showLanguageNote();
    static const QStringList appearances = {QStringLiteral("system"), QStringLiteral("light"), QStringLiteral("dark")};
    // indexOf gives -1 for a word that is not in the list, and max turns that into 0, so an
    // unknown appearance shows as System. "dark" gives 2.
    appearancePopup_->setCurrentIndex(std::max(0, int(appearances.indexOf(prefs_.appearance))));

    const QString version = Bundle::version();
    versionLabel_->setText(version.isEmpty() ? QStringLiteral("—") : version);
    // If the service is not set yet, the slot stays empty and a later refresh tries again. Once
    // the button is in, the count is 1 and no second one is added.
    if (reportSlot_->layout()->count() == 0 && services.issueReportButton)
        reportSlot_->layout()->addWidget(services.issueReportButton());
    const Services::Updates& updater = services.updates;
    // Each service is a callback that may be unset, so it is tested before it is called. An unset
    // isAvailable counts as not available.
    const bool available = updater.isAvailable && updater.isAvailable();
    updatesCheck_->setChecked(updater.automaticallyChecks && updater.automaticallyChecks());
    updatesCheck_->setEnabled(available);
    updatesCheck_->setToolTip(available ? QString()
                                        : L("This build carries no update key, so it cannot update itself."));
    // Clearing has to come before refreshUpdateRow at the end, which may write a waiting version
    // or the reason for a greyed button into this label.
    checkStatus_->clear();
    // The callbacks below are handed to the updater and may be called after the window is gone.
    // QPointer turns null when the window is destroyed, so they then do nothing.
    QPointer<SettingsWindow> self(this);
    if (updater.onCheckResult)
        updater.onCheckResult([self](const QString& text) {
            if (self) self->checkStatus_->setText(text);
        });
    // The stored result marks the observer as registered, so later refreshes do not add another.
    if (!updateObserver_ && updater.observe)
        updateObserver_ = updater.observe([self] {
            if (self) self->refreshUpdateRow();
        });
    refreshUpdateRow();
}

// Sets the button's title and state from the updater. With updates available and no version
// waiting it leaves checkStatus_ alone, so "Checking…" or the result of a check stays on view.
void SettingsWindow::refreshUpdateRow() {
    const Services::Updates& updater = services.updates;
    const std::optional<QString> waiting = updater.waitingVersion ? updater.waitingVersion() : std::nullopt;
    if (waiting) {
        checkNowBtn_->setText(L("Install…"));
        checkStatus_->setText(L("Version %@ available", *waiting));
    } else {
        checkNowBtn_->setText(L("Check Now…"));
    }
    const bool available = updater.isAvailable && updater.isAvailable();
    // A waiting version keeps the button enabled even where isAvailable is false, because the
    // button then installs instead of checking.
    checkNowBtn_->setEnabled(available || waiting.has_value());
    // A greyed button says why beside it: a disabled control shows no tooltip.
    if (!available && !waiting)
        checkStatus_->setText(L("This build carries no update key, so it cannot update itself."));
}

// One button has two jobs. The updater is asked again at the click instead of going by the
// button's title, and a waiting version ends here without starting a check.
void SettingsWindow::checkNowClicked() {
    const Services::Updates& updater = services.updates;
    if (updater.waitingVersion && updater.waitingVersion()) {
        if (updater.showPendingUpdate) updater.showPendingUpdate();
        return;
    }
    // Returning before the label is set avoids a "Checking…" that no result would ever replace.
    if (!updater.checkQuietly) return;
    // Written before the call, so a result that arrives during checkQuietly replaces this text and
    // is not overwritten by it. Results come through the onCheckResult handler set in
    // refreshGeneral.
    checkStatus_->setText(L("Checking…"));
    updater.checkQuietly();
}

// The updater holds this setting, not prefs_, so edited() is not called. refreshGeneral reads the
// value back through automaticallyChecks.
void SettingsWindow::updatesToggled() {
    if (services.updates.setAutomaticallyChecks) services.updates.setAutomaticallyChecks(updatesCheck_->isChecked());
}

void SettingsWindow::languagePicked(int index) {
    const auto& all = AppLanguage::allCases();
    // The index is used directly on allCases below, so anything outside it, such as -1 for no
    // selection, is dropped.
    if (index < 0 || index >= int(all.size())) return;
    // The interface language follows the first reading language, so choosing
    // one puts its reading language first.
    auto voiceFor = [](const QString& code) -> std::optional<PrefsStore::VoiceRoute> {
        // Falls through to macVoice in two cases: the catalog has no capability for the code, or
        // the capability has no default voice.
        if (auto capability = VoiceCatalog::shared().capability(code))
            if (auto voice = capability->defaultVoice())
                return PrefsStore::VoiceRoute{capability->code, voice->provider, voice->id};
        return PrefsStore::macVoice(code);
    };
    // promoting returns a new list and prefs_ is still unchanged, so the two can be compared.
    // Equal lists mean there is nothing to store or report.
    const std::vector<LanguagePref> next = PrefsStore::promoting(prefs_.languages, all[index], voiceFor);
    if (next == prefs_.languages) return;
    // declare works on a copy, from which only the languages and the voice are taken back below.
    Prefs changed = prefs_;
    changed.declare(next);
    // Has to be worked out before prefs_.languages is replaced, since it asks whether the language
    // was in the old list. If de and en were declared, putting fr first gives true and putting en
    // first gives false. front() relies on promoting returning at least one language.
    const bool added = std::none_of(prefs_.languages.begin(), prefs_.languages.end(),
                                    [&](const LanguagePref& l) { return l.code == next.front().code; });
    promoted_ = Promoted{next.front().code, added};
    prefs_.languages = changed.languages;
    prefs_.voice = changed.voice;
    // languages_ is given the new list too, so that it does not go on showing the old order.
    languages_->set(prefs_.languages);
    showLanguageNote();
    edited();
}

// The interface follows the first reading language, so the user is told
// which language choosing it put first in the Languages list.
void SettingsWindow::showLanguageNote() {
    if (!languageNote_) return;
    // The note lasts only while the promoted language is still first. If fr was promoted and
    // another language has since taken first place, the next call hides it.
    const bool shown = promoted_ && !prefs_.languages.empty() && prefs_.languages.front().code == promoted_->code;
    languageNote_->setVisible(shown);
    if (!shown) return;
    // The language is named in the interface's own language; if no name is known, its code is
    // shown instead.
    const QString locale = L10n::language().rawValue();
    const QString name = LocaleNames::localeName(promoted_->code, locale).value_or(promoted_->code);
    languageNote_->setText(promoted_->added
                               ? L("%@ was added first to your reading and dictation languages: the interface "
                                   "follows the first of them.",
                                   name)
                               : L("%@ is now first in your reading and dictation languages: the interface follows "
                                   "the first of them.",
                                   name));
}
