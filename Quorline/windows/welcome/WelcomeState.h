#pragma once
// Everything the onboarding window shows, as one value the application
// builds and pushes in whenever a field changes.
#include <QString>
#include <optional>
#include <vector>

#include "core/KeyCombo.h"
#include "core/LanguagePref.h"

struct WelcomeState {
    bool installed = false;       // engine and advanced voices installed
    bool voiceReady = false;      // the natural voice is ready
    bool startedEarly = false;    // the user started with the system voices
    bool dictationReady = false;  // the dictation model is present
    std::optional<double> dictationFraction;
    std::optional<QString> installLabel;  // not shown here
    std::optional<double> installFraction;
    std::optional<QString> installETA;  // not shown here
    std::optional<double> installETASeconds;
    std::optional<QString> statusLine;  // not shown here
    bool axGranted = false;
    bool micGranted = false;
    bool triedRead = false;
    bool triedDictation = false;
    bool readerOpen = false;
    bool dictating = false;
    KeyCombo readShortcut = KeyCombo::defaultRead();
    KeyCombo voiceKey = KeyCombo::defaultVoice();
    // Shown under the read page's steps.
    std::optional<QString> shortcutNote;
    std::vector<LanguagePref> languages;
    bool languagesConfirmed = false;
    // Which declared languages cannot be dictated here, in words; shown on
    // the dictation page.
    std::optional<QString> dictationLanguagesNotice;
};
