#pragma once
// Failures of the audio engines that a caller cannot prevent (an output that
// never renders, a node used without a running engine) are thrown as
// AudioException; QLCatchException turns them into a text.
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

class AudioException : public std::runtime_error {
public:
    AudioException(QString name, QString reason)
        : std::runtime_error((name + ": " + reason).toStdString()), name_(std::move(name)), reason_(std::move(reason)) {}
    const QString& name() const { return name_; }
    const QString& reason() const { return reason_; }

private:
    QString name_;
    QString reason_;
};

// Runs `block`; none when it returns normally, else "name: reason" (with
// "(no reason)" for an empty reason). Nothing thrown escapes.
std::optional<QString> QLCatchException(const std::function<void()>& block) noexcept;
