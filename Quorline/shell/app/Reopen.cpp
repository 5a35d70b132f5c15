// Reopening the running application, its "quorline:" links and what a second
// launch hands over.
#include <QUrl>

#include "core/Log.h"
#include "reading/Reader.h"
#include "shell/TermsWindow.h"
#include "shell/app/AppDelegate.h"
#include "synthesis/VoiceCatalog.h"

bool AppDelegate::applicationShouldHandleReopen() {
    if (!launched_) {
        if (terms_) {
            terms_->raise();
            terms_->activateWindow();
        }
        return true;
    }
    if (reader_ && reader_->isPlaying()) panel_->showOnActiveSpace(false, true);
    else showHome();
    return true;
}

void AppDelegate::openURLs(const QStringList& urls) {
    for (const QString& text : urls) {
        // The scheme is compared exactly, as the system hands it over.
        if (!text.startsWith(QLatin1String("quorline:"))) continue;
        Log::connect(QStringLiteral("url ") + QUrl(text).host());
        openSettingsLink(text);
    }
}

QString AppDelegate::secondLaunchRefusal(const LaunchInput& input) const {
    if (!input.voice || !launched_) return {};
    // Until the engine itself has answered, its voices are not known: the
    // voice is then checked once they are (and said on this terminal).
    const VoiceCatalog& catalog = VoiceCatalog::shared();
    if (!catalog.hasEngineVoices() || catalog.listIsCached() || catalog.contains(*input.voice)) return {};
    return QStringLiteral("Quorline: no voice \"%1\" is installed; the saved voice stays.").arg(*input.voice);
}

void AppDelegate::handleSecondLaunch(const LaunchInput& given, const QStringList& arguments) {
    // A voice refused to the launch that asked (it printed why) is not taken.
    LaunchInput input = given;
    if (!secondLaunchRefusal(input).isEmpty()) {
        Log::write(QStringLiteral("launch: a later launch asked for the voice \"%1\", which is not installed")
                       .arg(*input.voice));
        input.voice.reset();
    }
    QStringList urls;
    for (int i = 1; i < arguments.size(); ++i)
        if (arguments[i].startsWith(QLatin1String("quorline:"))) urls << arguments[i];
    if (!urls.isEmpty()) return openURLs(urls);
    if (!launched_) return (void)applicationShouldHandleReopen();
    if (input.voice) voiceBeforeLaunch_ = prefs_.voice;
    if (input.voice || input.speed) {
        Prefs next = prefs_;
        if (input.voice) next.voice = *input.voice;
        if (input.speed) next.speed = *input.speed;
        apply(next, true);
    }
    launchVoice_ = input.voice;
    takeLaunchVoice();
    // As at a first launch: Settings opens even when a text is read too.
    const bool settingsAsked = arguments.contains(QStringLiteral("--settings"));
    if (settingsAsked) showAskedSettings(arguments);
    if (input.text && !input.text->isEmpty()) return read(*input.text);
    if (settingsAsked) return;
    if (arguments.contains(QStringLiteral("--home"))) return showHome();
    // A bridge starting the application for a Connect client opens nothing.
    if (arguments.contains(QStringLiteral("--connect"))) return;
    applicationShouldHandleReopen();
}
