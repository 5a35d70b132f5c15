#pragma once
// The application's consent prompt as the Connect server sees it: a queue
// shown one request at a time in a ConsentPanel. Main thread only.
#include <QPointer>
#include <memory>

#include "connect-sessions/ConsentQueue.h"
#include "connect/ConnectConsentUI.h"

class ConsentPanel;

class ConsentPrompt : public ConnectConsentUI, public std::enable_shared_from_this<ConsentPrompt> {
public:
    static std::shared_ptr<ConsentPrompt> shared();
    static std::shared_ptr<ConsentPrompt> make();

    std::shared_ptr<ConsentHandle> ask(const ConsentRequest& request, std::function<void(bool)> completion) override;

    std::shared_ptr<ConsentQueue> queue = ConsentQueue::make();
    QPointer<ConsentPanel> panel;

private:
    ConsentPrompt() = default;
    void close();
};
