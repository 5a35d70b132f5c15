#pragma once
// The rig of the controls-pill suite: a private pill controller over the
// Connect session rig, with a recording display and timers that only run
// when fired. Main thread only; nothing waits.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "connect-selfcheck/ConnectTestsBRig.h"
#include "connect-sessions/ConnectPillController.h"

namespace ConnectTestsPill {

class FakeDisplay final : public ConnectPillDisplay {
public:
    void show(const ConnectPillModel& model) override {
        shown.push_back(model);
        visible = true;
    }
    void update(const ConnectPillModel& model) override { updates.push_back(model); }
    void hide() override {
        ++hides;
        visible = false;
    }
    std::vector<ConnectPillModel> shown;
    std::vector<ConnectPillModel> updates;
    int hides = 0;
    bool visible = false;
};

class Timers {
public:
    struct Box {
        bool cancelled = false;
    };
    struct Entry {
        double delay;
        std::function<void()> body;
        std::shared_ptr<Box> box;
    };
    ConnectPillController::TimerToken schedule(double delay, std::function<void()> body);
    void cancel(const ConnectPillController::TimerToken& token);
    // Runs what was pending when called, in order; what the bodies schedule waits.
    void fire();
    std::vector<Entry> pending;
};

struct Rig {
    struct Flag {
        bool on = true;
    };
    Rig();
    ConnectTestsB::Rig b;
    std::shared_ptr<ConnectPillController> pill;
    std::shared_ptr<FakeDisplay> display;
    std::shared_ptr<Timers> timers;
    std::shared_ptr<Flag> enabled;
};

void check(const QString& name, bool condition, const std::function<QString()>& detail = {});
ConnectMessage read(const QString& sessionId, const QString& text);
// Types since `from`, a state as "state:<state>".
QStringList types(const std::shared_ptr<ConnectConnection>& connection, qsizetype from);
qsizetype count(const std::shared_ptr<ConnectConnection>& connection);
// "One is first. Two is next. Three is last."
const QString& threeSentences();

void model();
void visibility();
void actions();
void noControlsFlag();
void placement();
void panel();
void look();
void voice();

}  // namespace ConnectTestsPill
