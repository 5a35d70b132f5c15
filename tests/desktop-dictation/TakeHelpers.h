#pragma once
// What the desktop dictation tests share: the speech recordings, the helper
// field's text, the log written since a point and a gate for the decode.
#include <QFile>
#include <QString>
#include <future>

#include "core/Log.h"
#include "desktop/Desktop.h"
#include "dictation/DictationController.h"

inline QString speech(const char* id) {
    return QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-") +
           QString::fromLatin1(id) + ".wav";
}

inline QString fieldText(desktop::HelperWindow& helper) {
    helper.drainLines();
    helper.send("text?");
    return helper.waitForLine("text").value_or("(no answer)").mid(5);
}

inline QString logSince(qint64 from) {
    QFile f(Log::url());
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from)) return {};
    return QString::fromUtf8(f.readAll());
}

// Every decode of the controller's takes waits here until the test opens the
// gate, at the latest when the gate goes (declare it after the controller).
class DecodeGate {
public:
    explicit DecodeGate(DictationController& controller) {
        controller.decodeGateForTests = [opened = opened_.get_future().share()] { opened.wait(); };
    }
    ~DecodeGate() { open(); }
    DecodeGate(const DecodeGate&) = delete;
    DecodeGate& operator=(const DecodeGate&) = delete;
    void open() {
        if (std::exchange(open_, true)) return;
        opened_.set_value();
    }

private:
    std::promise<void> opened_;
    bool open_ = false;
};
