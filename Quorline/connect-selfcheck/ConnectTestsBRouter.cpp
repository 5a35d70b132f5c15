// The router: the first reply to a read, ownership, validation and the error
// shape, preemption and busy, the panel's own reading, unknown types, the
// text limit across appends, hotkey-claimed reads, the start-up guard and the
// command budget.
#include "connect-sessions/ConnectSessionController.h"
#include "connect-selfcheck/ConnectTestsBRig.h"
#include "connect/ConnectConnection.h"
#include "connect/ConnectRecords.h"
#include "connect-sessions/ConnectRouter.h"
#include "selfcheck/Describe.h"

namespace ConnectTestsB {

namespace {

// A field a case wants missing is simply left out of the pairs, such as "id" for a message that
// asks for no reply, or "sessionId" for a malformed read.
ConnectMessage msg(std::initializer_list<std::pair<QString, JSONValue>> members) { return ConnectMessage(members); }

void routerCheck(const QString& name, bool condition, const std::function<QString()>& detail = {}) {
    check("connect: " + name, condition, detail);
}

// An absent message and an absent field both compare unequal to a wanted text, so a check fails
// instead of dereferencing nothing. Compared with an empty optional, the same result proves that
// the field is not there.
std::optional<QString> member(const std::optional<ConnectMessage>& message, const char* key) {
    if (!message) return std::nullopt;
    return message->string(QString::fromLatin1(key));
}

// Compares whole JSON values, so a reply without an id, or with the id as text, does not match.
bool idIs(const std::optional<ConnectMessage>& message, int id) {
    const JSONValue* value = message ? message->member(QStringLiteral("id")) : nullptr;
    return value && *value == JSONValue(id);
}

bool notFatal(const std::optional<ConnectMessage>& message) {
    return message && message->boolean(QStringLiteral("fatal")) == false;
}

// With no active session this is a null string. A test for equality with a session id then fails,
// while a test for inequality passes.
QString activeId(const Rig& rig) {
    return rig.router->activeSession ? rig.router->activeSession->sessionId() : QString();
}

}  // namespace

// Groups A to F share one rig and build on each other: the session left active by one group is the
// one the next must refuse, preempt or leave alone. Moving or removing a case can therefore change
// later results. The last two groups use their own rigs because they alter the launch flag and the
// clock.
void router() {
    Rig r;
    // The first argument is the connection id, which the check on the active owner later compares
    // with 2 for Beta. The names matter too: Beta's must come back as "by" when it preempts Alpha.
    const auto alpha = conn(1, QStringLiteral("Alpha")), beta = conn(2, QStringLiteral("Beta"));
    const auto c3 = conn(3), c4 = conn(4);

    // A: ownership and validation.
    r.send(alpha, msg({{"type", "read"}, {"id", 1}, {"sessionId", "s1"}, {"text", "Preemption test one. It keeps going."}}));
    // Takes the first message, not the last, because an accepted read goes on to send a loading
    // state after its ok. The emptiness test is needed since front() on an empty list is
    // undefined.
    const auto firstReply = alpha->sentForTests().isEmpty() ? std::nullopt : std::optional(alpha->sentForTests().front());
    routerCheck(QStringLiteral("router: read → ok first (S19)"),
                firstReply && firstReply->messageType() == QStringLiteral("ok") && idIs(firstReply, 1));
    // The fake never finishes by itself, so s1 is still live here and stays live for all the
    // control cases below.
    r.send(alpha, msg({{"type", "read"}, {"id", 2}, {"sessionId", "s1"}, {"text", "Again."}}));
    routerCheck(QStringLiteral("router: live sessionId reused → sessionExists (S19)"),
                code(last(alpha)) == QStringLiteral("sessionExists") && idIs(last(alpha), 2));
    r.send(beta, msg({{"type", "pause"}, {"id", 3}, {"sessionId", "s1"}}));
    routerCheck(QStringLiteral("router: control from a non-owner → notOwner (S22)"),
                code(last(beta)) == QStringLiteral("notOwner") && idIs(last(beta), 3));
    r.send(alpha, msg({{"type", "pause"}, {"id", 4}, {"sessionId", "zzzz"}}));
    routerCheck(QStringLiteral("router: unknown session → noSession (S22)"), code(last(alpha)) == QStringLiteral("noSession"));
    // The text of s1 has 36 characters, so 99999 lies far past its end. The refusal must leave the
    // session running, which is why the error is checked to be non-fatal.
    r.send(alpha, msg({{"type", "seek"}, {"id", 5}, {"sessionId", "s1"}, {"offset", 99999}}));
    routerCheck(QStringLiteral("router: seek out of range → invalidOffset, non-fatal (S23)"),
                code(last(alpha)) == QStringLiteral("invalidOffset") && notFatal(last(alpha)));
    r.send(alpha, msg({{"type", "seek"}, {"id", 6}, {"sessionId", "s1"}, {"offset", -1}}));
    routerCheck(QStringLiteral("router: negative seek → invalidOffset"), code(last(alpha)) == QStringLiteral("invalidOffset"));
    // Three bad offsets, two codes: 99999 and -1 are integers outside the text and give
    // invalidOffset, while "x" is no integer at all and gives invalidArgument naming the field.
    r.send(alpha, msg({{"type", "seek"}, {"id", 7}, {"sessionId", "s1"}, {"offset", "x"}}));
    routerCheck(QStringLiteral("router: seek without an integer → invalidArgument{offset}"),
                code(last(alpha)) == QStringLiteral("invalidArgument") && member(last(alpha), "field") == QStringLiteral("offset"));
    r.send(alpha, msg({{"type", "setRate"}, {"id", 8}, {"sessionId", "s1"}, {"rate", -1}}));
    routerCheck(QStringLiteral("router: non-positive rate → invalidArgument{rate}"),
                member(last(alpha), "field") == QStringLiteral("rate"));

    // B: preemption between clients.
    const qsizetype nB = beta->sentForTests().size();
    // The refused read adds one message at index nB, the busy error. It must not register s2,
    // because the next read uses that same id and has to succeed.
    r.send(beta, msg({{"type", "read"}, {"id", 9}, {"sessionId", "s2"}, {"text", "Second reader."}, {"preempt", false}}));
    routerCheck(QStringLiteral("router: preempt:false while busy → busy (S20)"), code(last(beta)) == QStringLiteral("busy"));
    // Counted after the refusal and just before the takeover, so whatever Alpha receives from here
    // on comes from being preempted.
    const qsizetype nA = alpha->sentForTests().size();
    r.send(beta, msg({{"type", "read"}, {"id", 10}, {"sessionId", "s2"}, {"text", "Second reader takes over."}}));
    const auto toAlpha = sent(alpha, nA);
    routerCheck(QStringLiteral("router: preempt → ended{preempted, by:<client>} to the old owner (S20)"),
                toAlpha.size() == 1 && toAlpha[0].messageType() == QStringLiteral("ended") &&
                    toAlpha[0].string(QStringLiteral("reason")) == QStringLiteral("preempted") &&
                    toAlpha[0].string(QStringLiteral("by")) == QStringLiteral("Beta") &&
                    toAlpha[0].string(QStringLiteral("sessionId")) == QStringLiteral("s1"),
                [&] { return printedList(toAlpha); });
    // Skips the busy error at nB, so the list begins with the answer to read 10.
    routerCheck(QStringLiteral("router: the new owner gets ok + loading"),
                types(sent(beta, nB + 1)) == (QStringList{"ok", "state:loading"}));
    // Makes the fake report a sentence and then the playing state, which produces events for Beta.
    // Alpha's count must stay at nA + 1, the one extra message being its ended.
    r.playbacks().back()->play({0, 14});
    routerCheck(QStringLiteral("router: events only to the owner (S27)"), alpha->sentForTests().size() == nA + 1);
    routerCheck(QStringLiteral("router: active owner is the new connection"), r.router->activeOwnerConnectionId() == 2);
    // The application itself takes over here, with no client connection behind it, so "by" carries
    // the application's name and no session replaces the ended one.
    r.router->preemptByQuorline();
    routerCheck(QStringLiteral("router: Quorline preempts → ended{preempted, by:Quorline} (S21)"),
                member(last(beta), "reason") == QStringLiteral("preempted") &&
                    member(last(beta), "by") == QStringLiteral("Quorline") && !r.router->activeSession);

    // C: the panel's own reading.
    r.host->panelReading = true;
    // No session is active at this point, so the busy answer can come from nothing but the panel's
    // flag. The read has no id, yet its refusal is still reported.
    r.send(alpha, msg({{"type", "read"}, {"sessionId", "s3"}, {"text", "Busy?"}, {"preempt", false}}));
    routerCheck(QStringLiteral("router: preempt:false while the panel reads → busy"),
                code(last(alpha)) == QStringLiteral("busy") && r.host->stopped == 0);
    // Without preempt:false the read takes over. The stop counter going from 0 to 1 shows that the
    // panel was stopped once, and not already by the refused attempt.
    r.send(alpha, msg({{"type", "read"}, {"sessionId", "s3"}, {"text", "Take over."}}));
    routerCheck(QStringLiteral("router: a Connect read stops the panel's read"),
                r.host->stopped == 1 && activeId(r) == QStringLiteral("s3"));

    // D: rejected reads.
    struct Row {
        ConnectMessage message;
        const char* code;
        // Null means that the reply must carry no "field" member, as for invalidOffset.
        const char* field;
    };
    // Each row breaks one rule and is otherwise a valid read, so the code points to that rule. An
    // offset of 1.5 is a wrong type and names its field; 4 in the three-character "abc" is a
    // proper integer out of range. All rows use id 1 because the loop checks the reply against it.
    const std::vector<Row> rows = {
        {msg({{"type", "read"}, {"id", 1}, {"text", "x"}}), "invalidArgument", "sessionId"},
        {msg({{"type", "read"}, {"id", 1}, {"sessionId", "v"}, {"text", 5}}), "invalidArgument", "text"},
        {msg({{"type", "read"}, {"id", 1}, {"sessionId", "v"}, {"text", "x"}, {"more", "yes"}}), "invalidArgument", "more"},
        {msg({{"type", "read"}, {"id", 1}, {"sessionId", "v"}, {"text", ""}}), "invalidArgument", "text"},
        {msg({{"type", "read"}, {"id", 1}, {"sessionId", "v"}, {"text", "x"}, {"rate", 0}}), "invalidArgument", "rate"},
        {msg({{"type", "read"}, {"id", 1}, {"sessionId", "v"}, {"text", "x"}, {"startOffset", 1.5}}), "invalidArgument",
         "startOffset"},
        {msg({{"type", "read"}, {"id", 1}, {"sessionId", "v"}, {"text", "abc"}, {"startOffset", 4}}), "invalidOffset", nullptr},
        {msg({{"type", "read"}, {"id", 1}, {"sessionId", "v"}, {"text", "abc"}, {"startOffset", -1}}), "invalidOffset", nullptr},
    };
    // Alpha's s3 is active throughout, and these reads would preempt it if accepted. Validation
    // therefore has to come before preemption, or a bad read would end another client's session.
    for (const Row& row : rows) {
        r.send(c3, row.message);
        const auto reply = last(c3);
        const QString wantCode = QString::fromLatin1(row.code);
        const std::optional<QString> wantField = row.field ? std::optional(QString::fromLatin1(row.field)) : std::nullopt;
        // The name is built from the row, for example "router: invalidArgument{more} for a bad
        // read".
        routerCheck("router: " + wantCode + (wantField ? "{" + *wantField + "}" : QString()) + " for a bad read",
                    code(reply) == wantCode && member(reply, "field") == wantField, [&] { return printed(reply); });
        routerCheck(QStringLiteral("router: error shape {code, message, fatal} (S32)"),
                    reply && !member(reply, "message").value_or(QString()).isEmpty() && notFatal(reply) && idIs(reply, 1));
    }
    routerCheck(QStringLiteral("router: a rejected read starts nothing"), activeId(r) == QStringLiteral("s3"));

    // E: streaming reads, unknown types and the text limit.
    r.send(c3, msg({{"type", "read"}, {"id", 2}, {"sessionId", "v"}, {"text", ""}, {"more", true}}));
    // The table above rejects the same empty text when nothing is to follow. This read is accepted
    // and takes over from s3.
    routerCheck(QStringLiteral("router: empty text is fine when more follows"), activeId(r) == QStringLiteral("v"));
    // The text so far has 3 characters, but with more to come its final length is unknown, so 99
    // cannot be judged yet. The offset has to reach the playback unchanged.
    r.send(c3, msg({{"type", "read"}, {"id", 3}, {"sessionId", "v2"}, {"text", "abc"}, {"startOffset", 99}, {"more", true}}));
    routerCheck(QStringLiteral("router: startOffset past a first chunk is fine when more follows"),
                activeId(r) == QStringLiteral("v2") && r.playbacks().back()->startedAt == 99);
    r.send(c3, msg({{"type", "frobnicate"}, {"id", 4}}));
    routerCheck(QStringLiteral("router: unknown type with id → unknownType"), code(last(c3)) == QStringLiteral("unknownType"));
    // Compares counts because the last message is still the unknownType error for id 4, which
    // would hide whether a new one was sent.
    const qsizetype beforeQuiet = c3->sentForTests().size();
    r.send(c3, msg({{"type", "frobnicate"}}));
    routerCheck(QStringLiteral("router: unknown type without id → ignored"), c3->sentForTests().size() == beforeQuiet);
    // Each repeat is 5 bytes. The division rounds down and one repeat is added, so the text
    // exceeds the limit by 1 to 5 bytes, whatever the limit is.
    r.send(c3, msg({{"type", "read"}, {"id", 5}, {"sessionId", "big"},
                    {"text", QStringLiteral("word ").repeated(ConnectLimits::maxTextBytes / 5 + 1)}}));
    routerCheck(QStringLiteral("router: read over maxTextBytes → limitExceeded, no session"),
                code(last(c3)) == QStringLiteral("limitExceeded") && activeId(r) != QStringLiteral("big"));
    // 174762 repeats of 5 bytes make 873810 bytes, the divisor used in the expected count below.
    // The two numbers must change together.
    const QString chunk = QStringLiteral("word ").repeated(174762);
    r.send(c3, msg({{"type", "read"}, {"id", 6}, {"sessionId", "chunks"}, {"text", chunk}, {"more", true}}));
    int okCount = 0;
    std::optional<ConnectMessage> stopError;
    // Ids 7 to 29 allow 23 appends, which with the opening read is 24 chunks. The error is thus
    // reached only while the limit is below 24 × 873810 = 20971440 bytes; a higher limit needs a
    // longer loop.
    for (int id = 7; id <= 29 && !stopError; ++id) {
        const qsizetype before = c3->sentForTests().size();
        r.send(c3, msg({{"type", "append"}, {"id", id}, {"sessionId", "chunks"}, {"text", chunk}, {"more", true}}));
        // Searches all new messages for the error with this id, because an ended message follows
        // it and would be what last() returns.
        for (const ConnectMessage& m : sent(c3, before))
            if (idIs(m, id) && m.messageType() == QStringLiteral("error")) {
                stopError = m;
                break;
            }
        // Counts an append as accepted when no error answered it.
        if (!stopError) ++okCount;
    }
    // The read has already used one chunk, hence the minus one. If the limit had room for 10 whole
    // chunks, 9 appends would pass and the tenth would fail.
    routerCheck(QStringLiteral("router: append crossing maxTextBytes → limitExceeded instead of ok"),
                code(stopError) == QStringLiteral("limitExceeded") && okCount == ConnectLimits::maxTextBytes / 873810 - 1,
                [&] { return "ok=" + QString::number(okCount); });
    routerCheck(QString::fromUtf8("router: … then ended{error}"),
                last(c3) && last(c3)->messageType() == QStringLiteral("ended") &&
                    member(last(c3), "reason") == QStringLiteral("error") && !r.router->activeSession);
    // The chunks contain no sentence end and each announces more, so the text was held back and
    // the playback never received a sentence.
    routerCheck(QStringLiteral("router: nothing was synthesised from unpunctuated chunks"),
                r.playbacks().back()->sentences().empty());

    // F: reads that claim a hotkey request.
    const size_t made = r.playbacks().size();
    // No request is live yet, so the id cannot be claimed. The unchanged playback count shows that
    // the read was refused before a playback was made.
    r.send(c4, msg({{"type", "read"}, {"id", 1}, {"sessionId", "hk"}, {"text", "Answer."}, {"requestId", "bogus"}}));
    routerCheck(QStringLiteral("router: read with an unknown requestId → unknownRequest, not started (S45)"),
                code(last(c4)) == QStringLiteral("unknownRequest") && notFatal(last(c4)) && r.playbacks().size() == made);
    r.hotkey->live = {QStringLiteral("r1")};
    r.send(c4, msg({{"type", "read"}, {"id", 2}, {"sessionId", "hk"}, {"text", "Answer."}, {"requestId", "r1"},
                    {"preempt", false}}));
    // The outcome links the request to the session it started, which is how the hotkey side learns
    // that its press was answered.
    routerCheck(QStringLiteral("router: a claimed requestId starts with preempt forced"),
                activeId(r) == QStringLiteral("hk") && !r.hotkey->outcomes.empty() &&
                    r.hotkey->outcomes.back().requestId == QStringLiteral("r1") &&
                    r.hotkey->outcomes.back().startedSessionId == QStringLiteral("hk"));
    r.hotkey->live = {QStringLiteral("r2")};
    // r2 is live, but session hk still exists, so the read fails after the claim. The outcome must
    // be reported all the same, with no session, or the request would be left without a result.
    r.send(c4, msg({{"type", "read"}, {"id", 3}, {"sessionId", "hk"}, {"text", "Again."}, {"requestId", "r2"}}));
    routerCheck(QStringLiteral("router: a claimed read that is rejected reports no session"),
                code(last(c4)) == QStringLiteral("sessionExists") && !r.hotkey->outcomes.empty() &&
                    r.hotkey->outcomes.back().requestId == QStringLiteral("r2") &&
                    !r.hotkey->outcomes.back().startedSessionId);
    // The playback of hk never started playing, so this pauses a session that is still loading.
    r.router->toggleActive();
    routerCheck(QStringLiteral("router: toggleActive pauses the hotkey session"),
                r.router->activePhase() == SessionPhase::paused);
    r.router->endSession(c4, QStringLiteral("revoked"), std::nullopt);
    routerCheck(QStringLiteral("router: endSession → ended{revoked}"),
                member(last(c4), "reason") == QStringLiteral("revoked") && !r.router->activeSession);

    // G: before launch.
    {
        Rig early;
        // Has to be set before the read is sent.
        early.host->launched = false;
        const auto c = conn(5);
        early.send(c, msg({{"type", "read"}, {"id", 1}, {"sessionId", "e"}, {"text", "Hi."}}));
        // Compares the whole list from the first message on, so it also shows that no ok came
        // before the error. Its length is thereby proven before front() is used.
        routerCheck(QStringLiteral("router: before launch → error{internal} then ended{error}"),
                    types(c->sentForTests()) == QStringList{"error", "ended"} &&
                        code(c->sentForTests().front()) == QStringLiteral("internal"));
    }

    // H: the command budget.
    {
        Rig timed;
        // Shared between the test and the router's clock function, so that advancing it here is
        // seen there. The unit is nanoseconds.
        auto clock = std::make_shared<quint64>(5000000000ULL);
        timed.router->now = [clock] { return *clock; };
        const auto c = conn(6);
        // The clock stands still, so nothing refills between the 60 commands. The session does not
        // exist, which makes noSession the mark of a command that passed the budget: with 50
        // allowed, ids 0 to 49 get it and 50 to 59 get rateLimited.
        for (int id = 0; id < 60; ++id) timed.send(c, msg({{"type", "pause"}, {"id", id}, {"sessionId", "none"}}));
        int noSession = 0;
        for (const ConnectMessage& m : c->sentForTests())
            if (code(m) == QStringLiteral("noSession")) ++noSession;
        routerCheck(QStringLiteral("router: > 50 controls a second → rateLimited"),
                    code(last(c)) == QStringLiteral("rateLimited") && noSession == ConnectRouter::controlsPerSecond);
        *clock += 1000000000ULL;
        // One second later by the fake clock, the same kind of command gets as far as the session
        // lookup again.
        timed.send(c, msg({{"type", "pause"}, {"id", 99}, {"sessionId", "none"}}));
        routerCheck(QStringLiteral("router: the budget refills after a second"), code(last(c)) == QStringLiteral("noSession"));
    }
}

}  // namespace ConnectTestsB
