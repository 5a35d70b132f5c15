/*
 * Starts the host when constructed and stops it when destroyed, moving data through the child's
 * pipes with blocking waits, so no Qt event loop has to run. Replies may arrive in any order:
 * reading files each one in a map under its number, and the call that waits for that number takes
 * it out. A test can thus leave one request parked while it sends others.
 */
#pragma once
// The Safari handler's host program as a child process: requests in as JSON
// lines, replies out, each matched by its sequence number.
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/files/Bundle.h"

class SafariHost {
public:
    explicit SafariHost(const QProcessEnvironment& env) {
        process_.setProcessEnvironment(env);
        process_.start(Bundle::executableDir() + "/quorline-safari-host", {});
        process_.waitForStarted(5000);
    }
    ~SafariHost() {
        process_.closeWriteChannel();
        // The closed input asks the host to end by itself; the kill keeps a stuck one from
        // outliving the test.
        if (!process_.waitForFinished(2000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    // Sends the request; its reply is awaited with reply(seq).
    int request(const nlohmann::json& message) {
        // Numbers start at 1, which leaves 0 for replies without a numeric seq.
        const int seq = ++last_;
        writeLine(nlohmann::json{{"seq", seq}, {"message", message}}.dump());
        return seq;
    }
    void writeLine(const std::string& line) {
        process_.write(QByteArray::fromStdString(line + "\n"));
        process_.waitForBytesWritten(5000);
    }
    std::optional<nlohmann::json> reply(int seq, double seconds = 5) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            while (process_.canReadLine()) {
                // With exceptions off, a line that is not JSON becomes a discarded value, which
                // is_object() then skips.
                const auto answer = nlohmann::json::parse(process_.readLine().toStdString(), nullptr, false);
                if (answer.is_object() && answer.contains("reply")) replies_[answer["seq"].is_number() ? answer["seq"].get<int>() : 0] = answer["reply"];
            }
            if (const auto it = replies_.find(seq); it != replies_.end()) {
                // Copied first, since erasing invalidates the iterator; a reply can be taken only
                // once.
                auto r = it->second;
                replies_.erase(it);
                return r;
            }
            if (clock.elapsed() > seconds * 1000) return std::nullopt;
            process_.waitForReadyRead(10);
        }
    }
    // Whether the reply has come already (nothing is waited for).
    bool answered(int seq) {
        process_.waitForReadyRead(0);
        while (process_.canReadLine()) {
            const auto answer = nlohmann::json::parse(process_.readLine().toStdString(), nullptr, false);
            if (answer.is_object() && answer.contains("reply")) replies_[answer["seq"].get<int>()] = answer["reply"];
        }
        // The reply stays in the map, so reply(seq) can still fetch it.
        return replies_.count(seq) > 0;
    }
    qint64 pid() const { return process_.processId(); }
    void closeInput() { process_.closeWriteChannel(); }
    bool finished(int ms) { return process_.waitForFinished(ms); }
    nlohmann::json call(const nlohmann::json& message, double seconds = 5) {
        return reply(request(message), seconds).value_or(nlohmann::json());
    }

private:
    QProcess process_;
    int last_ = 0;
    std::map<int, nlohmann::json> replies_;
};
