// Server-level messages, the store observers and the development trigger.
#include <QFile>
#include <QFileSystemWatcher>
#include <QSet>
#include <QStringList>

#include "connect/ConnectConnection.h"
#include "connect/ConnectMessageSink.h"
#include "connect/ConnectPaths.h"
#include "connect/ConnectServer.h"
#include "connect/ConnectStore.h"
#include "connect/ConsentHandle.h"
#include "connect/HotkeyRouting.h"
#include "core/Log.h"
#include "platform/files/BoundedRead.h"
#include "platform/queues/MainQueue.h"

// The id goes back as the same JSON value that came in, number or string alike, so the client can
// match the reply to its question. A message without an id gets a reply with no id key.
void ConnectServer::pong(const Connection& connection, const ConnectMessage& message) {
    ConnectMessage reply{{"type", "pong"}};
    if (const JSONValue* id = message.member(QStringLiteral("id"))) reply[QStringLiteral("id")] = *id;
    connection->send(reply);
}

void ConnectServer::listVoices(const Connection& connection, const ConnectMessage& message) {
    JSONArray voices;
    QSet<QString> listed;
    for (const VoiceLanguage& language : voiceLanguages()) {
        for (const ListedVoice& voice : language.voices) {
            // A voice that several languages offer is sent once, under the first language that
            // lists it: one found under "en" and then "de" goes out with lang "en" only.
            if (listed.contains(voice.id)) continue;
            listed.insert(voice.id);
            voices.emplace_back(JSONObject{{"id", voice.id}, {"name", voice.name}, {"lang", language.code}});
        }
    }
    ConnectMessage reply{{"type", "voices"}, {"voices", voices}};
    // The "default" key is left out when there is no default voice or its id is empty, so a client
    // must cope with its absence.
    if (const auto voice = defaultVoiceId(); voice && !voice->isEmpty()) reply[QStringLiteral("default")] = *voice;
    if (const JSONValue* id = message.member(QStringLiteral("id"))) reply[QStringLiteral("id")] = *id;
    connection->send(reply);
}

void ConnectServer::invalid(const Connection& connection, const ConnectMessage& message, const QString& field) {
    const JSONValue* id = message.member(QStringLiteral("id"));
    // Only a message with an id gets this error; without one it is dropped with no answer.
    if (!id) return;
    connection->sendError(QStringLiteral("invalidArgument"), field + " must be a string.", *id, std::nullopt, false,
                          {{"field", field}});
}

// Runs on the notification that ConnectStore::revoke posts, when the grant has already left the
// store. Connections are matched by client id and identity together, so each ready connection of
// that pair is closed, however many there are.
void ConnectServer::grantRevoked(const Notification& notification) {
    const QVariant value = notification.userInfo.value(QStringLiteral("grant"));
    if (!value.canConvert<GrantRecord>()) return;
    const GrantRecord grant = value.value<GrantRecord>();
    for (const Connection& connection : connections()) {
        if (connection->phase != ConnectConnection::Phase::ready() || connection->clientId != grant.clientId ||
            !connection->identity || connection->identity->string != grant.identity)
            continue;
        if (auto s = sink.lock()) s->endSession(connection, QStringLiteral("revoked"), std::nullopt);
        // Ending the session may already have closed the connection, so it is checked again before
        // the error is sent.
        if (!connection->isOpen()) continue;
        connection->sendError(QStringLiteral("unauthorized"), QStringLiteral("Access was revoked in Quorline."),
                              std::nullopt, std::nullopt, true, {{"reason", "revoked"}});
        connection->close();
    }
}

// Handles two kinds of connection: a ready one has its session ended and is closed, and one still
// waiting for consent has its prompt withdrawn and its request denied. Connections in other phases
// are left as they are.
void ConnectServer::connectDisabled() {
    for (const Connection& connection : connections()) {
        if (connection->phase == ConnectConnection::Phase::ready()) {
            if (auto s = sink.lock()) s->endSession(connection, QStringLiteral("revoked"), std::nullopt);
            if (!connection->isOpen()) continue;
            connection->sendError(QStringLiteral("unauthorized"),
                                  QStringLiteral("Quorline no longer allows other apps."), std::nullopt, std::nullopt,
                                  true, {{"reason", "disabled"}});
            connection->close();
        } else if (connection->isConsentPending() && connection->isOpen()) {
            const QString requestId = connection->phase.requestId();
            // The handle is taken off the connection before withdraw runs, so code reached from
            // there no longer finds a pending handle on it.
            if (auto handle = std::move(connection->consentHandle)) {
                connection->consentHandle.reset();
                handle->withdraw();
            }
            deny(connection, requestId, QStringLiteral("disabled"));
        }
    }
}

// Accepts a process id, optionally followed by "no-fallback", with any spacing or line end around
// them. "412" gives pid 412 with the fallback, "412 no-fallback" gives it without; "0", "412 x"
// and an empty file give none.
std::optional<ConnectServer::TriggerPress> ConnectServer::parseTrigger(const QByteArray& content) {
    const QStringList pieces = QString::fromUtf8(content).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.isEmpty() || pieces.size() > 2) return std::nullopt;
    if (pieces.size() == 2 && pieces[1] != QLatin1String("no-fallback")) return std::nullopt;
    bool ok = false;
    const int pid = pieces[0].toInt(&ok, 10);
    if (!ok || pid <= 0) return std::nullopt;
    return TriggerPress{pid_t(pid), pieces.size() == 2};
}

void ConnectServer::watchDirectory() {
    // A trigger file left over from an earlier run would otherwise fire a press on the first
    // change in the directory.
    QFile::remove(dir + "/" + ConnectPaths::simulateHotkeyFileName());
    auto watch = std::make_unique<QFileSystemWatcher>();
    if (!watch->addPath(dir)) return;
    // The watcher belongs to the server, so its callback holds only a weak pointer and does not
    // keep the server alive.
    std::weak_ptr<ConnectServer> weak = weak_from_this();
    QObject::connect(watch.get(), &QFileSystemWatcher::directoryChanged, [weak](const QString&) {
        if (auto self = weak.lock()) self->checkTrigger(0);
    });
    dirWatch_ = std::move(watch);
}

// Called for every change in the directory, not just for the trigger, so finding no file is a
// normal outcome and ends quietly.
void ConnectServer::checkTrigger(int attempt) {
    const QString triggerPath = dir + "/" + ConnectPaths::simulateHotkeyFileName();
    const BoundedRead::Whole file = BoundedRead::ownFile(triggerPath, 64 * 1024);
    if (file.refused()) Log::connect(file.told(ConnectPaths::simulateHotkeyFileName()));
    if (!file.read()) return;
    const QByteArray& content = file.bytes;
    const std::optional<TriggerPress> press = parseTrigger(content);
    if (!press) {
        // The writer may not have finished when the change is noticed, so unusable content is read
        // again every 0.05 seconds. Attempts 0 to 20 make 21 reads over about one second; then the
        // file is deleted.
        if (attempt > 19) {
            QFile::remove(triggerPath);
            return;
        }
        std::weak_ptr<ConnectServer> weak = weak_from_this();
        MainQueue::after(0.05, [weak, attempt] {
            if (auto self = weak.lock()) self->checkTrigger(attempt + 1);
        });
        return;
    }
    const QString resultPath = dir + "/" + ConnectPaths::simulateHotkeyResultFileName();
    // The trigger is deleted before the press, so the directory changes that follow do not fire it
    // again. The old result goes too, so whoever reads it cannot take it for the answer to this
    // press.
    QFile::remove(triggerPath);
    QFile::remove(resultPath);
    Log::connect("debug trigger: simulated hotkey press pid=" + QString::number(press->pid) +
                 (press->noFallback ? " no-fallback" : ""));
    std::function<void(const QString&)> suppress;
    if (press->noFallback) {
        suppress = [resultPath](const QString& reason) {
            try {
                ConnectPaths::writeAtomically(("fallback " + reason + "\n").toUtf8(), resultPath);
            } catch (...) {
            }
        };
    }
    // Without "no-fallback" the callback passed here is an empty std::function.
    if (auto h = hotkey.lock()) h->debugPress(press->pid, suppress);
}
