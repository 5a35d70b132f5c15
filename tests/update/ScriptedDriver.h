/*
 * Records what UpdateUserDriver is told in public fields a test reads afterwards. The two
 * callbacks it is handed, the choice and the closing of a message, run from zero-delay timers, so
 * the caller is never re-entered from inside showUpdate or showMessage, and a test must run the
 * event loop to get past either.
 */
#pragma once
// The update window, played by a test: it answers an offer with the set
// choice and keeps what it was shown.
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <utility>
#include <vector>

#include "platform/update/UpdateController.h"

class ScriptedDriver : public UpdateUserDriver {
public:
    UpdateChoice answer = UpdateChoice::install;
    std::vector<UpdateItem> offered;
    std::vector<std::pair<qint64, qint64>> progress;
    QStringList statuses;
    QString headline, detail;
    bool messageShown = false;

    void showUpdate(const UpdateItem& item, const QString&, bool, std::function<void(UpdateChoice)> choose) override {
        offered.push_back(item);
        // Fixed at the time of the offer: changing `answer` before the timer fires affects only
        // later offers.
        const UpdateChoice c = answer;
        QTimer::singleShot(0, [choose, c] { choose(c); });
    }
    void showProgress(qint64 received, qint64 total) override { progress.emplace_back(received, total); }
    void showStatus(const QString& text) override { statuses << text; }
    void showMessage(const QString& h, const QString& d, std::function<void()> closed) override {
        headline = h;
        detail = d;
        messageShown = true;
        QTimer::singleShot(0, closed);
    }
    void close() override {}
    void raise() override {}
};
