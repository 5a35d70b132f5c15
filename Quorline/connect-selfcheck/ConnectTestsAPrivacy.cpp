// What Connect writes down: the state file, the log, and the trigger file.
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <sys/stat.h>

#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-selfcheck/ConnectTestsAGroups.h"
#include "connect/ConnectPaths.h"
#include "connect/ConnectStore.h"
#include "connect/ConnectWire.h"
#include "selfcheck/Describe.h"
#include "selfcheck/ReleaseSkips.h"

namespace ConnectTestsA {

// Drives a fixture server with a real handshake, raw frames and trigger files, then inspects what
// is left on disk and in the log. The token handed out by a handshake may appear in the state file
// only as a hash, text sent by a client may not reach the log, and a debug trigger file must turn
// into a recorded hotkey call. Each group builds its own Fixture, gathers its evidence while that
// fixture is still up, and ends with tearDown(), so the groups share no state but the process-wide
// log.
void storeHashOnly() {
    auto f = Fixture::make();
    if (!f) return check(QStringLiteral("connect: server: fixture"), false);
    f->ui->mode = FakeConsentUI::Mode::allow;
    const auto done = f->handshake(QStringLiteral("t.store"));
    if (stopsAt(*f, !done, QStringLiteral("connect: server: handshake"))) return;
    QString stored;
    {
        QFile file(f->store->fileURL());
        if (file.open(QIODevice::ReadOnly)) stored = QString::fromUtf8(file.readAll());
    }
    struct stat st{};
    // lstat() does not follow a symbolic link, so the mode belongs to the directory entry itself
    // and not to a target it might point at.
    const bool statted = ::lstat(QFile::encodeName(f->store->fileURL()).constData(), &st) == 0;
    // A second store on the same path has to get its grants from the file, so finding the token
    // here proves the grant was written and not just held in memory.
    ConnectStore reloaded(f->store->fileURL());
    const std::optional<GrantRecord> grant = reloaded.grantForToken(done->token);
    const QString abc = ConnectStore::hash(QStringLiteral("abc"));
    const std::optional<QString> first = ConnectStore::makeToken();
    const std::optional<QString> second = ConnectStore::makeToken();
    f->tearDown();

    // mid(4) cuts off the token's four-character prefix, so a token saved without its prefix is
    // caught as well. The hash must also be present; otherwise a file that never recorded the
    // grant would pass.
    check(QStringLiteral("connect: store: only SHA-256 of the token is persisted"),
          !stored.isEmpty() && !stored.contains(done->token) && !stored.contains(done->token.mid(4)) &&
              stored.contains(ConnectStore::hash(done->token)));
    // The mask 0777 strips the file type bits from st_mode and leaves the permissions, which must
    // be read and write for the owner and nothing else.
    check(QStringLiteral("connect: store: state.json is 0600"), statted && (st.st_mode & 0777) == 0600);
    check(QStringLiteral("connect: store: grants survive a reload"),
          grant && grant->clientId == QLatin1String("t.store"));
    check(QStringLiteral("connect: store: token hash is lowercase SHA-256 hex"),
          abc == QLatin1String("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // The size is 4 prefix characters plus 43, and 43 unpadded base64url characters are what 32
    // bytes encode to. Two calls must differ, which rules out a constant token.
    check("connect: store: tokens are " + grantTokenPrefix() + " + 43 base64url chars, random",
          first && first->size() == 47 && first->startsWith(grantTokenPrefix()) && second && *second != *first);
}

// Sends one recognisable text through several routes, namely display name, capability, read text,
// metadata, an unknown message type and broken JSON, then searches the log lines added since the
// start.
void logPrivacy() {
    auto f = Fixture::make();
    if (!f) return check(QStringLiteral("connect: server: fixture"), false);
    f->ui->mode = FakeConsentUI::Mode::allow;
    // The log already holds lines from earlier work, so the count taken here marks where this
    // group's own lines begin.
    const size_t baseline = logLines().size();
    RawTestClient* c = f->client();
    if (stopsAt(*f, !c, QStringLiteral("connect: server: connect"))) return;
    const QString sentinel = QStringLiteral("Zq9-SENTINEL-Ω-text");
    // The sentinel also stands as a capability: they are client text too.
    ConnectMessage hello = Fixture::hello(QStringLiteral("t.log"), sentinel);
    hello["capabilities"] = JSONValue(JSONArray{JSONValue("word-events"), JSONValue(sentinel)});
    sendRawQuietly(c, ConnectWire::frame(hello));
    // The answers are thrown away; reading them lets the handshake move on before the next frames
    // are sent.
    for (int i = 0; i < 3; ++i) c->next(2);
    sendRawQuietly(c, ConnectWire::frame({{"type", "read"},
                                          {"id", 1},
                                          {"sessionId", "s"},
                                          {"text", sentinel},
                                          {"meta", JSONObject{{"title", sentinel}}}}));
    sendRawQuietly(c, ConnectWire::frame({{"type", "frobnicate"}, {"id", 2}, {"text", sentinel}}));
    // The object is left without its closing brace, so this line reaches the server as invalid
    // JSON and exercises the path that reports a parse failure.
    sendRawQuietly(c, QByteArray(R"({"type":"ping","text":")") + sentinel.toUtf8() + "\"\n");
    c->readUntilClosed(3);

    const std::vector<QString> added(logLines().begin() + qsizetype(baseline), logLines().end());
    QStringList leaked;
    // The plain ASCII part is searched for separately, so a line that holds the text cut short or
    // with the Ω escaped still counts as a leak.
    for (const QString& line : added)
        if (line.contains(QLatin1String("SENTINEL"))) leaked << line;
    const bool sentinelSeen = std::any_of(added.begin(), added.end(), [&](const QString& l) { return l.contains(sentinel); });
    check(QStringLiteral("connect: log: no client text in Log.connect lines"), !sentinelSeen && leaked.isEmpty(),
          [&] { return Describe::textList(leaked); });
    auto any = [&](const char* needle) {
        return std::any_of(added.begin(), added.end(), [&](const QString& l) { return l.contains(QLatin1String(needle)); });
    };
    // This guards the opposite case: a log that recorded nothing would pass the privacy check, so
    // the expected lines must exist too.
    check(QStringLiteral("connect: log: hello, consent and close are logged with ids only"),
          any("hello client=t.log identity=") && any("consent granted") && any("closed"));
    f->tearDown();
}

// Writes trigger files into the fixture's directory and watches the fake hotkey router. Each step
// uses its own pid (4242, 4244, 4245, 4243), so a call left in the list by one step cannot satisfy
// another.
void debugTrigger() {
    if (UnitTests::skippedInRelease(QStringLiteral("connect: debug: the simulate-hotkey trigger files"))) return;
    auto f1 = Fixture::make(std::nullopt, true, true, true);
    if (!f1) return check(QStringLiteral("connect: server: fixture"), false);
    const QString trigger = f1->dir + "/" + ConnectPaths::simulateHotkeyFileName();
    const QString result = f1->dir + "/" + ConnectPaths::simulateHotkeyResultFileName();
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
    };
    // This is a reference to the live list, so the lambdas below see calls recorded later without
    // fetching it again.
    const auto& calls = f1->hot->calls;
    auto has = [&](const QString& line) { return std::find(calls.begin(), calls.end(), line) != calls.end(); };
    auto callList = [&] { return Describe::textList(QStringList(calls.begin(), calls.end())); };

    write(trigger, "4242\n");
    const bool plain = waitFor(3, [&] { return has(QStringLiteral("debugPress:4242")); });
    // The file is looked up once, right after the wait, so it has to be gone by the time the press
    // is seen.
    check(QStringLiteral("connect: debug: simulate-hotkey file triggers HotkeyRouting.debugPress(pid) and is removed"),
          plain && !QFileInfo::exists(trigger), callList);
    // Must run before the next trigger, because the no-fallback flag is what fills in suppress.
    check(QStringLiteral("connect: debug: a plain trigger keeps the panel fallback"), !f1->hot->suppress);

    write(trigger, "4244 no-fallback\n");
    const bool suppressed = waitFor(3, [&] { return has(QStringLiteral("debugPress:4244:no-fallback")); });
    // The test plays the router's part and calls the stored callback itself. The result file is
    // read straight afterwards, so the callback has to finish writing before it returns.
    if (f1->hot->suppress) f1->hot->suppress(QStringLiteral("declined"));
    QString written;
    {
        QFile file(result);
        if (file.open(QIODevice::ReadOnly)) written = QString::fromUtf8(file.readAll());
    }
    // The reason "declined" must come out as "fallback declined" and a newline, 18 characters in
    // all; the failure detail prints the size, so an empty file shows up as 0.
    check(QStringLiteral("connect: debug: no-fallback trigger suppresses the fallback and writes its reason"),
          suppressed && written == QLatin1String("fallback declined\n"),
          [&] { return callList() + " " + QString::number(written.size()); });

    write(trigger, "4245 maybe");
    // Waiting for the removal shows that the file was picked up, which gives the missing press a
    // meaning; without it the check could pass before anything had looked at the file.
    const bool removed = waitFor(6, [&] { return !QFileInfo::exists(trigger); });
    check(QStringLiteral("connect: debug: an unknown trigger flag is not a press"),
          removed && std::none_of(calls.begin(), calls.end(),
                                  [](const QString& l) { return l.startsWith(QLatin1String("debugPress:4245")); }),
          callList);

    if (auto f2 = Fixture::make()) {
        const QString offTrigger = f2->dir + "/" + ConnectPaths::simulateHotkeyFileName();
        write(offTrigger, "4243");
        // An event that must not happen cannot be waited for, so the event loop is run for a fixed
        // time instead. The trigger still being there afterwards shows that nothing consumed it.
        pump(0.3);
        const auto& offCalls = f2->hot->calls;
        check(QStringLiteral("connect: debug: no trigger when the debug switch is off"),
              std::none_of(offCalls.begin(), offCalls.end(),
                           [](const QString& l) { return l.startsWith(QLatin1String("debugPress")); }) &&
                  QFileInfo::exists(offTrigger));
        f2->tearDown();
    }
    f1->tearDown();
}

}  // namespace ConnectTestsA
