#pragma once
// The interface driver of development builds: an end-to-end test writes
// numbered command files ("cmd.1", "cmd.2", ...) into the folder named by
// QUORLINE_UI_DRIVER, and the running application carries each out on its
// own first-run windows (the terms, the onboarding window, the Accessibility
// helper card) and answers with "res.N": the result line, the windows on
// screen, the front window's controls and the application's state.
// QUORLINE_UI_DRIVER_BREAK names one thing to break on purpose ("agree", or
// "shot:" and a file name).
//
// Command files post real input and write pictures where they say, so only
// the user may write them: the folder is created 0700, and a folder that is
// not the user's or that others may write is refused.
//
// Main thread only: a 0.1 s timer polls, replies and hold endings run on the
// main queue, one command at a time.
//
// Written in UIDriver.cpp (its life, polling and replies) and
// UIDriverCommands.cpp (the commands).
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "core/KeyCombo.h"
#include "platform/audio/MicrophoneAccess.h"

class QWidget;
struct DriverHooks;

class UIDriver {
public:
    // The running driver, or none: in the release variant, without the
    // folder variable, or when the folder is refused (one log line).
    static UIDriver* startIfAsked();
    // The longest hold-voice a command may ask for, in seconds.
    static constexpr double maxHoldSeconds = 600;
    // A command file's words (tab-separated, line breaks around them
    // dropped); none when it is not UTF-8.
    static std::optional<QStringList> parseCommand(const QByteArray& bytes);
    // A hold-voice duration in (0, maxHoldSeconds]; none otherwise.
    static std::optional<double> holdSeconds(const QString& word);
    // The driver for `dir`, created and checked as above; none when refused.
    static std::unique_ptr<UIDriver> start(const QString& dir, const QString& breakage);
    // The application's starter: starts the driver when asked and gives it
    // the application's hooks.
    static void attach(const DriverHooks& hooks);

    std::function<QStringList()> appState = [] { return QStringList(); };
    std::function<void(const std::optional<QString>&)> useAudio = [](const std::optional<QString>&) {};
    // Whether the file last handed over has been fed whole into a take.
    std::function<bool()> audioDelivered = [] { return true; };
    std::function<KeyCombo()> readShortcut = [] { return KeyCombo::defaultRead(); };
    std::function<KeyCombo()> voiceKey = [] { return KeyCombo::defaultVoice(); };

    static QString name(MicrophoneAccess::Status status);
    // A picture of the window as PNG at `path` (its folder created).
    static bool png(QWidget* window, const QString& path);

    ~UIDriver();

private:
    UIDriver(QString dir, QString breakage);

    void poll();
    void breakAgree();
    // Carries out one command; `done` gets the result line, at once or later.
    void run(const QStringList& words, std::function<void(const QString&)> done);
    QString shot(const QStringList& words);
    QString click(const QStringList& words);
    QString key(const QString& which);
    void holdVoice(const QStringList& words, std::function<void(const QString&)> done);
    void reply(int number, const QString& result);
    QStringList stateLines(const QString& result) const;

    QString dir_;
    int next_ = 1;
    bool busy_ = false;
    QString breakage_;
    bool agreeBroken_ = false;
    std::unique_ptr<QTimer> timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
