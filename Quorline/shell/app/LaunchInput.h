#pragma once
// The launch arguments a user or another program gives the application:
// a text to read ("--text", "--stdin"), a voice and a speed. Any thread.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct LaunchInput {
    std::optional<QString> text;
    std::optional<QString> voice;
    std::optional<double> speed;
    // The last "--speed" when it was a number outside 0.5 to 4, as given:
    // the launch says so, where a word that is no number stays unremarked.
    std::optional<QString> refusedSpeed;
    // Why standard input gave no text to read, when the text came from it.
    enum class StdinFault { none, notUtf8, blank };
    StdinFault stdinFault = StdinFault::none;

    // Scans the arguments after the program name, last occurrence winning.
    // `readStdin` gives all of standard input; it is called once per
    // "--stdin". A speed that is not a finite number from 0.5 to 4.0 counts
    // as absent; an accepted one is snapped to the nearest selectable speed.
    static LaunchInput read(const QStringList& arguments, const std::function<QByteArray()>& readStdin);
    // All of the process's standard input.
    static QByteArray standardInput();
    // The selectable speed nearest a launch speed, none when it is out of range.
    static std::optional<double> acceptedSpeed(double speed);
};
