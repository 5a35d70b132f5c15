/*
 * Connects a consent queue to the screen: the queue's show callback replaces the current panel
 * with one for the given entry, and its hide callback takes the panel down. Requests enter through
 * ask, and the panel hands the user's choice straight to the queue's answer callback.
 */
#include "connect-consent/ConsentPrompt.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "connect-consent/ConsentPanel.h"
#include "connect-sessions/pill/ConnectPillWindow.h"
#include "platform/x11/FloatingWindow.h"

std::shared_ptr<ConsentPrompt> ConsentPrompt::make() {
    std::shared_ptr<ConsentPrompt> prompt(new ConsentPrompt());
    // The prompt owns the queue that stores these callbacks, so a strong pointer in them would
    // form a cycle and neither would be freed.
    std::weak_ptr<ConsentPrompt> weak = prompt;
    prompt->queue->show = [weak](const std::shared_ptr<ConsentQueue::Entry>& entry, ConsentQueue::Answer answer) {
        auto self = weak.lock();
        if (!self) return;
        self->close();
        self->panel = new ConsentPanel(entry, std::move(answer));
        // Centred where the user looks: the screen of the client's window,
        // else the one under the pointer.
        QScreen* screen = ConnectPillPlacement::clientScreen(entry->request.identity.bundlePath, std::nullopt);
        if (!screen) screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame = self->panel->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            self->panel->move(frame.topLeft());
        }
        // Over everything and on every desktop, without taking the focus from
        // the application in front.
        FloatingWindow::show(self->panel, true);
    };
    prompt->queue->hide = [weak] {
        if (auto self = weak.lock()) self->close();
    };
    return prompt;
}

std::shared_ptr<ConsentPrompt> ConsentPrompt::shared() {
    static std::shared_ptr<ConsentPrompt> instance = make();
    return instance;
}

std::shared_ptr<ConsentHandle> ConsentPrompt::ask(const ConsentRequest& request, std::function<void(bool)> completion) {
    return queue->ask(request, std::move(completion));
}

void ConsentPrompt::close() {
    if (!panel) return;
    panel->stop();
    panel->hide();
    // Deferred, so that if a button's click led here, its handler can finish before the button is
    // destroyed. Clearing the pointer next makes a repeated close a no-op.
    panel->deleteLater();
    panel = nullptr;
}
