// --settings-png <folder> [lang=<code>] [light] [dark] [history-expanded]
// [shadow] [preview] [connect-sample=<kind>] [connect-setup[=<id>]]: one
// image per Settings tab, named by the tab's title with spaces as "-", and
// one size line per tab. The window shows sample histories and is refreshed
// from the saved settings; nothing is saved. The Connections tab's sample
// and the setup walk use a throw-away Connect store of their own, never the
// user's.
#include <QApplication>
#include <QLayout>
#include <QScrollArea>
#include <cstdio>

#include "core/Constants.h"
#include "core/PrefsStore.h"
#include "devtools/Capture.h"
#include "devtools/ConnectionsSample.h"
#include "devtools/DevModes.h"
#include "devtools/ModeOutput.h"
#include "devtools/RenderingModes.h"
#include "platform/Appearance.h"
#include "platform/RunLoop.h"
#include "windows/settings/SampleHistory.h"
#include "windows/settings/SettingsWindow.h"

QL_DEV_MODE(settingsPng, "--settings-png") {
    const QString folder = arguments.value(flagIndex + 1);
    auto has = [&](const char* word) { return RenderingModes::hasWord(arguments, QString::fromLatin1(word)); };
    RenderingModes::ensureApplication();
    RenderingModes::applyLanguageOption(arguments);
    RenderingModes::waitForCatalogue();
    if (has("light")) Appearance::setApplicationAppearance(false);
    if (has("dark")) Appearance::setApplicationAppearance(true);

    SettingsWindow window;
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
    std::optional<ConnectionsSample> connections;
    if (sampleKind) connections = ConnectionsSample::make(ConnectionsSample::kindFromOption(*sampleKind));
    else if (has("preview") || setup) connections = ConnectionsSample::make(1);
    window.refresh(PrefsStore::load());

    if (setup) {
        // The walk opens a catalogue entry of the Connections tab, which
        // lists none until its pane is built.
        ModeOutput::line(QStringLiteral("no %1 entry").arg(*setup));
        return 1;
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
