// --home-png <folder> [lang=<code>] [update=<version>] [noax] [nomic] [empty-history]
// [light|dark] [shadow]: the reading panel in home mode with sample history,
// one image per appearance, named home-<lang>-<appearance>-<update|none>.png.
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QPainter>
#include <cstdio>

#include "core/L10n.h"
#include "core/PrefsStore.h"
#include "devtools/Capture.h"
#include "devtools/RenderingModes.h"
#include "platform/desktop/Appearance.h"
#include "reading/panel/OverlayPanel.h"
#include "shell/UpdateIndicator.h"
#include "shell/app/DevModes.h"
#include "widgets/Paper.h"
#include "widgets/PaperPalette.h"
#include "windows/home/HomeView.h"
#include "windows/settings/SampleHistory.h"

namespace {

// Draws the home panel off sample data and writes a PNG for each chosen appearance. The language
// is set first, then one HomeState is filled from the command-line words, and a fresh panel per
// appearance is given that same state, laid out and captured. Speed and voice come from the stored
// preferences, so the images can differ between users. One success flag runs through the loop and
// decides the exit code.
void printLine(const QString& line) {
    std::fputs((line + QStringLiteral("\n")).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

}  // namespace

QL_DEV_MODE(homePng, "--home-png") {
    using RenderingModes::hasWord;
    const QString folder = arguments.value(flagIndex + 1);
    RenderingModes::ensureApplication();
    const AppLanguage language =
        AppLanguage::fromRawValue(RenderingModes::keyed(arguments, QStringLiteral("lang")).value_or(QString()))
            .value_or(AppLanguage::english);
    // Has to come before the state is filled: L() turns its strings into text there and then, and
    // the loop only reuses them.
    L10n::use(language);
    RenderingModes::waitForCatalogue();

    UpdateIndicator indicator;
    if (const auto version = RenderingModes::keyed(arguments, QStringLiteral("update")))
        indicator.apply(UpdateIndicator::WillShow{*version, std::nullopt, false});
    HomeState state;
    state.statusDetail = L("Both engines warm");
    if (hasWord(arguments, QStringLiteral("noax"))) state.needsAccessibility = true;
    if (hasWord(arguments, QStringLiteral("nomic"))) state.needsMicrophone = true;
    // A missing permission replaces the "engines warm" detail set above, so the panel shows one
    // status or the other.
    if (state.needsAccessibility || state.needsMicrophone) {
        state.status = HomeState::Status::attention;
        state.statusTitle = L("Almost ready");
        state.statusDetail = HomeState::attentionDetail(state.needsAccessibility, state.needsMicrophone);
    }
    // Read after the update has been applied. Besides the panel, this value decides whether the
    // file name says "update" or "none".
    state.updateTitle = indicator.homeTitle();
    if (!hasWord(arguments, QStringLiteral("empty-history"))) {
        state.recents = SampleHistory::items(language);
        state.dictations = SampleHistory::items(language);
    }
    const Prefs prefs = PrefsStore::load();

    std::vector<bool> appearances;
    // With both words given, light wins; with neither, light is drawn first and then dark.
    if (hasWord(arguments, QStringLiteral("light"))) appearances = {false};
    else if (hasWord(arguments, QStringLiteral("dark"))) appearances = {true};
    else appearances = {false, true};

    bool ok = true;
    for (bool dark : appearances) {
        Appearance::setApplicationAppearance(dark);
        OverlayPanel panel;
        PaperPalette::apply(&panel, dark);
        auto* home = new HomeView;
        panel.setHomeContent(home);
        panel.setMode(OverlayPanel::Mode::home, false);
        // The check for an empty list comes first because front() on an empty vector is undefined.
        home->setVoices({}, prefs.languages.empty() ? QString() : prefs.languages.front().voice);
        home->apply(state);
        home->select(prefs.speed);
        // Sized only after the state, voices and speed are in, as these determine how much room
        // the content needs.
        panel.sizeHomeToFit();
        // Runs the layouts the state changed before the panel is drawn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const auto image = Capture::windowShot(
            &panel, hasWord(arguments, QStringLiteral("shadow")),
            [&panel](QPainter& p, const QRectF& r) { p.fillRect(r, Paper::resolve(Paper::background(), &panel)); });
        const QString name = QStringLiteral("home-") + language.rawValue() + (dark ? "-dark-" : "-light-") +
                             (state.updateTitle ? QStringLiteral("update") : QStringLiteral("none")) +
                             QStringLiteral(".png");
        const QString path = QDir(folder).filePath(name);
        // After one failure no further file is written, and a later success cannot hide it. The
        // remaining panels are still built and their lines printed.
        if (ok) ok = image && Capture::writeFile(path, *image);
        const QRectF frame = panel.frame();
        printLine(path + QStringLiteral(" %1×%2pt").arg(int(frame.width())).arg(int(frame.height())));
    }
    return RenderingModes::result(ok, folder);
}
