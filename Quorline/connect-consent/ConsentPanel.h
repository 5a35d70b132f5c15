#pragma once
// The small floating window that asks whether a client may use the
// application: who asks, whether it is verified, what it may do, a live
// countdown and the buttons "Allow" and "Don’t Allow". Closed by the prompt,
// never by itself. Main thread only.
//
// Written in ConsentPanel.cpp; renderSamples, for the developer command
// line, is in devtools/ConsentSamples.cpp.
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "connect-sessions/ConsentQueue.h"

class QLabel;
class QTimer;

class ConsentPanel : public QWidget {
public:
    // The key a button answers to, kept on the button: "\r", "\x1b" or "".
    static const char* keyProperty();

    ConsentPanel(std::shared_ptr<ConsentQueue::Entry> entry, std::function<void(bool)> answer);
    ~ConsentPanel() override;

    // The content for a request; the buttons call `allow`/`deny` when given.
    static QWidget* content(const ConsentRequest& request, QLabel* countdown, const std::function<void()>& allow,
                            const std::function<void()>& deny);
    static QImage badgedIcon(const ConsentRequest& request, int size = 56);
    static QString closesIn(int seconds);

    void updateCountdown();
    void stop();
    void allowClicked();
    void denyClicked();
    const std::shared_ptr<ConsentQueue::Entry>& entry() const { return entry_; }

    // The four sample pictures; true when every one was written.
    static bool renderSamples(const QString& folder);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::shared_ptr<ConsentQueue::Entry> entry_;
    std::function<void(bool)> answer_;
    QLabel* countdown_ = nullptr;
    QTimer* tick_ = nullptr;
};
