// The orderly end: the local reading, the Connect session and server, then
// the dictation model. The speech engine keeps running for the next launch,
// its voices' models unloaded.
#include "connect-sessions/ConnectRouter.h"
#include "connect-sessions/ConnectSessionController.h"
#include "connect/ConnectServer.h"
#include "core/Log.h"
#include "reading/Reader.h"
#include "shell/app/AppDelegate.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"

void AppDelegate::applicationWillTerminate() {
    if (!launched_ && earlyFetch_ && earlyFetch_->state() != QProcess::NotRunning) {
        earlyFetch_->terminate();
        earlyFetch_->waitForFinished(2000);
    }
    // Once launched, a model fetch still under way finishes on its own
    // (releasing the handle keeps it from being killed with the process).
    if (launched_ && earlyFetch_ && earlyFetch_->state() != QProcess::NotRunning) (void)earlyFetch_.release();
    if (reader_) {
        reader_->stop();
        reader_->deleteAudio();
    }
    if (const auto session = ConnectRouter::shared()->activeSession)
        session->end(QStringLiteral("stopped"), std::nullopt);
    ConnectServer::shared()->stop();
    Supervisor::shared().shutdown();
    TTSClient::unloadVoices();
}
