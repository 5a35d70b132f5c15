// Sample consent panels as PNG files, light and dark, for the developer
// command line.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

#include "connect-consent/ConsentPanel.h"
#include "devtools/Capture.h"
#include "platform/desktop/Appearance.h"
#include "widgets/PaperPalette.h"

// Renders every example in both appearances into the folder and returns false if any image could
// not be made or written. It changes the appearance of the whole application while it runs, so
// each way out has to put the earlier one back.
bool ConsentPanel::renderSamples(const QString& folder) {
    ConsentRequest verified;
    verified.requestId = QStringLiteral("v");
    verified.appName = QStringLiteral("Leafglass");
    verified.clientId = QStringLiteral("com.fenwixlabs.leafglass");
    verified.identity.string = QStringLiteral("ABCDE12345:com.fenwixlabs.leafglass");
    verified.identity.verified = true;
    verified.identity.developerName = QStringLiteral("Fenwix Labs LLC");
    verified.timeoutSeconds = ConnectLimits::consentTimeoutSeconds;
    ConsentRequest unverified;
    unverified.requestId = QStringLiteral("u");
    unverified.appName = QStringLiteral("my-script");
    unverified.clientId = QStringLiteral("dev.my-script");
    unverified.identity.string = QStringLiteral("unverified:dev.my-script");
    unverified.identity.bundlePath = QStringLiteral("/home/robin/.local/share/applications/dev.my-script.desktop");
    unverified.timeoutSeconds = ConnectLimits::consentTimeoutSeconds;
    const std::vector<std::pair<QString, ConsentRequest>> examples = {{"verified", verified}, {"unverified", unverified}};

    // Runs the event loop for 300 ms before the first panel is built, so that events already
    // pending are handled first.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();

    // May be none; it is handed back exactly as it was read.
    const std::optional<bool> before = Appearance::applicationAppearance();
    bool ok = true;
    for (bool dark : {false, true}) {
        Appearance::setApplicationAppearance(dark);
        for (const auto& [name, request] : examples) {
            // Gives names such as "consent-verified-dark.png", four in all.
            const QString path = QDir(folder).filePath(
                QStringLiteral("consent-%1-%2.png").arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light")));
            // After the first failure no more panels are built, but the loop goes on and still
            // prints the remaining paths. A printed path is therefore no proof that the file
            // exists; the return value tells.
            if (ok) {
                // A new queue for each image means the request cannot wait behind an earlier one.
                // The panel needs a queue entry, and the show hook is where the queue hands it
                // over, so the hook just keeps the entry and opens nothing.
                auto queue = ConsentQueue::make();
                std::shared_ptr<ConsentQueue::Entry> shown;
                queue->show = [&shown](const std::shared_ptr<ConsentQueue::Entry>& e, ConsentQueue::Answer) { shown = e; };
                queue->log = [](const QString&) {};
                queue->ask(request, [](bool) {});
                // The entry has to arrive while ask() is still running, because nothing here waits
                // for it. Without one there is no panel to draw, so the rendering ends at once.
                if (!shown) {
                    Appearance::setApplicationAppearance(before);
                    return false;
                }
                ConsentPanel panel(shown, [](bool) {});
                Appearance::setWindowAppearance(&panel, dark);
                PaperPalette::apply(&panel, dark);
                panel.stop();
                const auto png = Capture::windowShot(&panel, true);
                ok = png && Capture::writeFile(path, *png);
                // The queue received exactly one request, so the front entry is the one just
                // drawn. Withdrawing it keeps the request from staying open once its panel is
                // gone.
                queue->entries.front()->withdraw();
            }
            std::printf("%s\n", qPrintable(path));
        }
    }
    Appearance::setApplicationAppearance(before);
    return ok;
}
