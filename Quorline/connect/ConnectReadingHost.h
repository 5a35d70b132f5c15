#pragma once
// The Connect router's view of the application: whether it has launched,
// its own reading, the reading preferences every session starts from, and
// where a voice or speed chosen for a session is kept. Held weakly; main
// thread only.
#include <QString>
#include <vector>

#include "core/LanguagePref.h"

class ConnectReadingHost {
public:
    struct ReaderPrefs {
        QString voice;
        double speed = 1.0;
        std::vector<LanguagePref> languages;
    };

    virtual ~ConnectReadingHost() = default;
    virtual bool isLaunched() const = 0;
    virtual bool panelIsReading() const = 0;
    virtual void stopPanelReading() = 0;
    // The active session started (true) or stopped (false) producing audio.
    virtual void connectSpeaking(bool speaking) = 0;
    virtual ReaderPrefs readerPrefs() const = 0;
    // The application reads the current selection itself.
    virtual void fallbackRead() = 0;
    virtual void saveVoice(const QString& voiceId) = 0;
    virtual void saveSpeed(double speed) = 0;
};
