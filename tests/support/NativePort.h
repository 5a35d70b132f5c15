#pragma once
// The browser's end of a native-messaging port: starts the bridge as a
// browser does (a child process on pipes) and speaks the framed protocol.
// Every wait turns the main run loop, so a server in this process keeps
// serving.
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/files/Bundle.h"
#include "platform/queues/RunLoop.h"

class NativePort {
public:
    static QString bridgePath() { return Bundle::executableDir() + "/quorline-browser-bridge"; }

    explicit NativePort(const QProcessEnvironment& env, const QString& program = bridgePath()) {
        process_.setProcessEnvironment(env);
        process_.start(program, {QStringLiteral("chrome-extension://testextension/")});
        process_.waitForStarted(5000);
    }
    ~NativePort() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }

    void writeRaw(const QByteArray& body, std::optional<std::uint32_t> announced = std::nullopt) {
        const std::uint32_t length = announced.value_or(static_cast<std::uint32_t>(body.size()));
        QByteArray frame(reinterpret_cast<const char*>(&length), 4);
        frame += body;
        process_.write(frame);
        process_.waitForBytesWritten(5000);
    }
    void write(const nlohmann::json& message) { writeRaw(QByteArray::fromStdString(message.dump())); }
    void closeInput() { process_.closeWriteChannel(); }

    // The next message within the time, parsed (a non-JSON body gives a
    // discarded value); none at the time-out or the end.
    std::optional<nlohmann::json> next(double seconds = 5) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            buffer_ += process_.readAllStandardOutput();
            if (buffer_.size() >= 4) {
                std::uint32_t length = 0;
                std::memcpy(&length, buffer_.constData(), 4);
                if (static_cast<std::uint32_t>(buffer_.size()) >= length + 4) {
                    const QByteArray body = buffer_.mid(4, length);
                    buffer_.remove(0, length + 4);
                    return nlohmann::json::parse(body.toStdString(), nullptr, false);
                }
            }
            if (clock.elapsed() > seconds * 1000) return std::nullopt;
            if (process_.state() == QProcess::NotRunning && process_.bytesAvailable() == 0) return std::nullopt;
            RunLoop::spin(0.005);
            process_.waitForReadyRead(5);
        }
    }
    // Exit status once ended within the time, else -1.
    int exitStatus(double seconds = 5) {
        QElapsedTimer clock;
        clock.start();
        while (process_.state() != QProcess::NotRunning && clock.elapsed() < seconds * 1000) {
            RunLoop::spin(0.005);
            process_.waitForFinished(5);
        }
        if (process_.state() != QProcess::NotRunning) return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    QString standardError() { return QString::fromUtf8(process_.readAllStandardError()); }
    QProcess& process() { return process_; }

private:
    QProcess process_;
    QByteArray buffer_;
};
