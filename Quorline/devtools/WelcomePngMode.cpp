// --welcome-png <file> [lang=<code>] [setup [ax]] [nomic] [read|dictate|done]
// [dark] [shadow]: the onboarding window on the page its own rule picks for
// the state the words describe.
#include "core/Constants.h"
#include "core/PrefsStore.h"
#include "devtools/Capture.h"
#include "devtools/RenderingModes.h"
#include "platform/desktop/Appearance.h"
#include "shell/app/DevModes.h"
#include "widgets/PaperPalette.h"
#include "windows/welcome/WelcomeWindow.h"

// Turns the words into a WelcomeState and then draws it in one of two ways: an offscreen-style
// snapshot call, or a window of its own captured with its shadow.
QL_DEV_MODE(welcomePng, "--welcome-png") {
    using RenderingModes::hasWord;
    const QString path = arguments.value(flagIndex + 1);
    RenderingModes::ensureApplication();
    RenderingModes::applyLanguageOption(arguments);
    RenderingModes::waitForCatalogue();
    const bool setup = hasWord(arguments, QStringLiteral("setup"));
    const bool dictate = hasWord(arguments, QStringLiteral("dictate"));
    const bool done = hasWord(arguments, QStringLiteral("done"));
    WelcomeState state;
    state.installed = !setup;
    state.voiceReady = true;
    state.dictationReady = true;
    // Fixed progress figures, so repeated runs describe the same point of the installation.
    state.installFraction = 0.42;
    state.installETASeconds = 300;
    // "ax" matters only together with "setup"; without "setup" the access counts as granted.
    state.axGranted = !setup || hasWord(arguments, QStringLiteral("ax"));
    state.micGranted = !hasWord(arguments, QStringLiteral("nomic"));
    // The later steps imply the earlier ones: "done" sets both tried flags, "dictate" only the
    // reading one.
    state.triedRead = dictate || done;
    state.triedDictation = done;
    // The saved languages are used, so the picture can differ between users.
    state.languages = PrefsStore::load().languages;
    state.languagesConfirmed = setup || hasWord(arguments, QStringLiteral("read")) || dictate || done;
    const bool dark = hasWord(arguments, QStringLiteral("dark"));
    // A release variant takes the plain snapshot even when "shadow" is given.
    if (!hasWord(arguments, QStringLiteral("shadow")) || kIsReleaseVariant())
        return RenderingModes::result(WelcomeWindow::snapshot(path, state, dark), path);
    Appearance::setApplicationAppearance(dark);
    WelcomeWindow window;
    PaperPalette::apply(&window, dark);
    window.apply(state);
    const auto image = Capture::windowShot(&window, true);
    // Without an image the && stops before writing, and the mode reports failure.
    return RenderingModes::result(image && Capture::writeFile(path, *image), path);
}
