// --settings-png <folder> [lang=<code>] [light] [dark] [history-expanded]
// [shadow] [preview] [connect-sample=<kind>] [connect-setup[=<id>]]: one
// image per Settings tab, named by the tab's title with spaces as "-", and
// one size line per tab. The window shows sample histories and is refreshed
// from the saved settings; nothing is saved. The Connections tab's sample
// and the setup walk use a throw-away Connect store of their own, never the
// user's.
#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <algorithm>
#include <cstdio>

#include "connect-selfcheck/HotkeyClock.h"
#include "core/Constants.h"
#include "core/PrefsStore.h"
#include "devtools/Capture.h"
#include "devtools/ConnectionsSample.h"
#include "devtools/ModeOutput.h"
#include "devtools/RenderingModes.h"
#include "platform/desktop/Appearance.h"
#include "platform/queues/RunLoop.h"
#include "shell/app/DevModes.h"
#include "shell/app/SettingsServices.h"
#include "windows/settings/ConnectionsPane.h"
#include "windows/settings/PluginSetupPage.h"
#include "windows/settings/SampleHistory.h"
#include "windows/settings/SettingsWindow.h"

namespace {

// A plug-in setup of one catalogue entry, shot before, while and after
// connecting, against the pane's sample store and a fake clock: nothing is
// opened, launched or installed, and the client's arrival is a minted grant.
int setupWalk(SettingsWindow& window, const QString& id, const QString& folder, bool shadow) {
    ConnectionsPane& pane = *window.connections;
    const auto entry = std::find_if(pane.entries.begin(), pane.entries.end(),
                                    [&](const ConnectCatalogEntry& e) { return e.id == id; });
    if (entry == pane.entries.end()) {
        ModeOutput::line("no " + id + " entry");
        return 1;
    }
    const std::shared_ptr<ConnectStore> store = pane.store();
    const std::set<QString> clientIds(entry->clientIds.begin(), entry->clientIds.end());
    for (const GrantRecord& grant : store->grants())
        if (clientIds.count(grant.clientId)) store->revoke(grant.id);
    store->liftCoolDown(clientIds);

    auto clock = std::make_shared<HotkeyClock>();
    clock->handlerId = entry->bundleId;
    const std::shared_ptr<HotkeyRouter> router = HotkeyRouter::make(clock);
    pane.router = [router] { return router; };
    pane.preapprove = [](const ConnectCatalogEntry&) {};
    pane.launch = [](const QString&) {};
    pane.openURL = [](const QString&) {};
    pane.showSafariSettings = [] {};
    // Nor are browser host manifests written into the user's browsers.
    pane.installBrowserHost = [](const QString&) { return true; };
    pane.removeBrowserHost = [](const QString&) {};
    auto safariOn = std::make_shared<bool>(false);
    pane.safariExtensionEnabled = [safariOn](std::function<void(std::optional<bool>)> completion) {
        completion(*safariOn);
    };

    window.select(QStringLiteral("Connections"));
    pane.reload();
    const auto row =
        std::find_if(pane.rows.begin(), pane.rows.end(), [&](const auto& r) { return r->entry && r->entry->id == id; });
    if (row == pane.rows.end() || !(*row)->button) {
        ModeOutput::line("no " + id + " row");
        return 1;
    }
    (*row)->button->click();
    if (!pane.setupPage) {
        ModeOutput::line(QStringLiteral("no setup page"));
        return 1;
    }
    ConnectionsPane::PluginSetupPage& page = *pane.setupPage;
    auto shoot = [&](const char* name) {
        RunLoop::spin(0.02);
        return Capture::shot(&window, folder, QString::fromLatin1(name), shadow);
    };
    bool ok = shoot("Setup-1-before");

    const bool safari = entry->pluginKind == ConnectCatalogEntry::PluginKind::safariExtension;
    if (safari) pane.connect(*entry);
    else page.connectButton->click();
    if (ok) ok = shoot("Setup-2-connecting");
    if (safari) {
        *safariOn = true;
        page.checkSafari();
    }

    const QString team = entry->signerTeamId.value_or(QStringLiteral("Q4XW8T2KZL"));
    if (!entry->clientIds.empty())
        store->mintGrant(entry->clientIds.front(), team + ":" + entry->bundleId + ".helper", entry->name);
    if (ok) ok = shoot("Setup-3-connected");
    return RenderingModes::result(ok, folder);
}

}  // namespace

QL_DEV_MODE(settingsPng, "--settings-png") {
    const QString folder = arguments.value(flagIndex + 1);
    auto has = [&](const char* word) { return RenderingModes::hasWord(arguments, QString::fromLatin1(word)); };
    RenderingModes::ensureApplication();
    RenderingModes::applyLanguageOption(arguments);
    RenderingModes::waitForCatalogue();
    if (has("light")) Appearance::setApplicationAppearance(false);
    if (has("dark")) Appearance::setApplicationAppearance(true);

    SettingsWindow window;
    SettingsServices::wireShell(window.services);
    const AppLanguage language =
        L10n::language() == AppLanguage::system() ? AppLanguage(AppLanguage::english) : L10n::language();
    const std::vector<HistoryItem> sample = SampleHistory::items(language);
    window.sampleHistory = sample;
    window.sampleReadHistory = sample;

    std::optional<QString> sampleKind, setup;
    for (const QString& a : arguments) {
        if (a.startsWith(QLatin1String("connect-sample="))) sampleKind = a.mid(15);
        if (a == QLatin1String("connect-setup")) setup = QStringLiteral("obsidian");
        if (a.startsWith(QLatin1String("connect-setup="))) setup = a.mid(14);
    }
    if (kIsReleaseVariant()) setup.reset();
    // The walk revokes and mints grants, so it always gets a sample store,
    // never the user's.
    std::optional<ConnectionsSample> connections;
    if (sampleKind)
        connections = connectionsSample(*window.connections, ConnectionsSample::kindFromOption(*sampleKind));
    else if (has("preview") || setup) connections = connectionsSample(*window.connections, 1);
    struct RemoveAtEnd {
        const std::optional<ConnectionsSample>& sample;
        ~RemoveAtEnd() {
            if (sample) QDir(sample->folder).removeRecursively();
        }
    } removeSample{connections};
    window.refresh(PrefsStore::load());

    if (setup) {
        window.setAttribute(Qt::WA_DontShowOnScreen, true);
        window.show();
        RunLoop::spin(0.05);
        const int status = setupWalk(window, *setup, folder, has("shadow"));
        window.hide();
        return status;
    }

    if (has("preview")) {
        window.select(QStringLiteral("Connections"));
        window.show();
        window.raise();
        window.activateWindow();
        QApplication::exec();
        return 0;
    }

    // Shown off screen, so layout and style run exactly as on screen.
    window.setAttribute(Qt::WA_DontShowOnScreen, true);
    window.show();
    RunLoop::spin(0.05);
    bool ok = true;
    for (const QString& tab : SettingsWindow::tabIDs()) {
        window.select(tab);
        if (has("history-expanded")) {
            if (tab == QLatin1String("Dictation")) window.showHistory(HistoryKind::dictations);
            if (tab == QLatin1String("Read Aloud")) window.showHistory(HistoryKind::readings);
        }
        RunLoop::spin(0.02);
        if (window.layout()) window.layout()->activate();
        const QSize size = window.size();
        // A page whose content needs more width than the pane offers would be
        // cut at its right edge: say so.
        QString line = QStringLiteral("%1: %2×%3").arg(tab).arg(size.width()).arg(size.height());
        if (auto* area = qobject_cast<QScrollArea*>(window.paneView(tab)); area && area->widget()) {
            const int needed = area->widget()->minimumSizeHint().width();
            if (needed > area->viewport()->width() + 0.5)
                line += QStringLiteral(" (content needs %1 of %2 points)").arg(needed).arg(area->viewport()->width());
        }
        std::printf("%s\n", line.toUtf8().constData());
        const QString name = QString(tab).replace(' ', '-');
        if (!ok) continue;
        ok = has("shadow") ? Capture::shot(&window, folder, name, true) : Capture::write(&window, folder, name, true);
    }
    std::fflush(stdout);
    window.hide();
    return RenderingModes::result(ok, folder);
}
