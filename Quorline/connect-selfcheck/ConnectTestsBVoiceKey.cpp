// The voice key's hold on Connect sessions, and session ids in the log.
#include <QDateTime>
#include <QStringList>

#include "connect-sessions/ConnectSessionController.h"
#include "connect-selfcheck/ConnectTestsBRig.h"
#include "connect/ConnectConnection.h"
#include "connect-sessions/ConnectRouter.h"
#include "core/Log.h"

namespace ConnectTestsB {

namespace {

// A missing message gives nullopt, which compares unequal to any expected string, so a check on a
// reply that was never sent fails instead of dereferencing nothing.
std::optional<QString> member(const std::optional<ConnectMessage>& message, const char* key) {
    if (!message) return std::nullopt;
    return message->string(QString::fromLatin1(key));
}

}  // namespace

void voiceKey() {
    Rig rig;
    const auto c = conn(1);
    // Asked before any read has been sent: with nothing to stop, the call has to return false.
    const bool noneLive = rig.router->endActiveSession();
    rig.send(c, ConnectMessage{{"type", "read"}, {"sessionId", "v1"}, {"text", "Read by the client."}});
    if (rig.router->activeSession) rig.router->activeSession->pause();
    const bool stopped = rig.router->endActiveSession();
    check(QStringLiteral("connect: voice key: a live session (paused too) is stopped like the panel's read"),
          !noneLive && stopped && member(last(c), "type") == QStringLiteral("ended") &&
              member(last(c), "reason") == QStringLiteral("preempted") && member(last(c), "by") == QStringLiteral("Quorline") &&
              !rig.router->activeSession,
          [&] { return printed(last(c)); });

    // The mark is taken before the read, so the session starts at or after it. A cutoff five
    // seconds later makes the session too old and must leave it running; the mark itself must end
    // it. The refused call has to come first, because the accepted one leaves no session to test.
    const QDateTime mark = QDateTime::currentDateTime();
    rig.send(c, ConnectMessage{{"type", "read"}, {"sessionId", "v2"}, {"text", "Routed by the double-tap."}});
    const bool later = rig.router->endSession(mark.addSecs(5));
    const bool hadSession = rig.router->activeSession != nullptr;
    const bool within = rig.router->endSession(mark);
    check(QStringLiteral("connect: voice key: the triple-tap ends a session routed within its window, not an older one"),
          !later && hadSession && within && member(last(c), "reason") == QStringLiteral("preempted") &&
              !rig.router->activeSession);
}

void logTokens() {
    auto lines = std::make_shared<QStringList>();
    // The tap is shared by the whole process, so the one in place is kept and put back afterwards.
    const Log::Tap saved = Log::connectTap();
    Log::setConnectTap([lines](const QString& line) { *lines << line; });
    {
        Rig rig;
        const auto c1 = conn(1), c2 = conn(2);
        // The id mixes spaces, a line break and length: 30 characters of text and 80 of filler,
        // 110 in all.
        const QString unsafe = QStringLiteral("SENTINEL secret\ndocument text ") + QString(80, QLatin1Char('x'));
        rig.send(c1, ConnectMessage{{"type", "read"}, {"id", 1}, {"sessionId", unsafe}, {"text", "One. Two."}, {"more", true}});
        rig.send(c1, ConnectMessage{{"type", "append"}, {"id", 2}, {"sessionId", unsafe}, {"text", "Three."}, {"more", false}});
        rig.send(c1, ConnectMessage{{"type", "pause"}, {"id", 3}, {"sessionId", unsafe}});
        rig.send(c2, ConnectMessage{{"type", "read"}, {"id", 4}, {"sessionId", "plain-id"}, {"text", "Takes over."}});
        rig.send(c2, ConnectMessage{{"type", "stop"}, {"id", 5}, {"sessionId", "plain-id"}});
    }
    // Restored after the rig's scope has closed, so lines logged while the rig is torn down are
    // captured too.
    Log::setConnectTap(saved);
    const QString all = lines->join('\n');
    // The plain id must appear as it is, while the long one may leave only a token ending in
    // "chars>".
    check(QStringLiteral("connect: log: client session ids are logged as safe tokens only"),
          !all.contains(QLatin1String("SENTINEL")) && !all.contains(QLatin1String("secret")) &&
              all.contains(QLatin1String("plain-id")) && all.contains(QLatin1String("chars>")),
          [&] { return all; });
}

}  // namespace ConnectTestsB
