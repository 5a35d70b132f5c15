#pragma once
// What the interface driver of development builds (the developer command
// line's end-to-end driver) is given of the running application once
// launching has finished: its state lines, the audio dictation listens to,
// and the current shortcuts. The process entry installs the starter before
// the launch; without one nothing is started. Main thread.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/KeyCombo.h"
#include "platform/audio/MicrophoneAccess.h"

struct DriverHooks {
    std::function<QStringList()> appState;
    // A file dictation takes its audio from instead of the microphone; none
    // gives the microphone back.
    std::function<void(const std::optional<QString>&)> useAudio;
    // Whether that file has been fed whole into a take since it was handed over.
    std::function<bool()> audioDelivered;
    std::function<KeyCombo()> readShortcut;
    std::function<KeyCombo()> voiceKey;

    // The name of an authorisation status in the state lines.
    static QString statusName(MicrophoneAccess::Status status);

    using Starter = std::function<void(const DriverHooks&)>;
    static void setStarter(Starter starter);
    // Called by the application delegate when launching has finished.
    static void start(const DriverHooks& hooks);
};
