/*
 * Checks how a connecting peer becomes an identity that can be shown and remembered. `resolveCode`
 * turns a socket or pid into a code record, `lookThroughBridge` may replace the record of the own
 * browser bridge by that of its parent, and `make` turns the result into an identity string,
 * verified or not. The first tests use real processes, files and environment variables. Those on
 * signatures feed in made-up records and fake process lookups, so they need no signed program. The
 * last one checks the time-limited preapproval, which takes the same records.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ChildSupport.h"
#include "connect/ConnectCodeInfo.h"
#include "connect/ConnectRecords.h"
#include "connect/ProcessAncestry.h"
#include "platform/files/Bundle.h"
#include "platform/process/CodeSignature.h"
#include "support/TempDir.h"

namespace {

// The same team as in `kBridge`; the bridge is looked through only when the two agree.
const QString kOwnTeam = QStringLiteral("Q4XW8T2KZL");

// Always fills in a developer name, so a test can tell whether that name is kept or withheld.
ConnectCodeInfo signedBy(const char* team, const char* signing, std::optional<QString> bundle = std::nullopt) {
    return ConnectCodeInfo(QString::fromUtf8(team), QString::fromUtf8(signing), std::move(bundle),
                           QStringLiteral("Some Maker"));
}

const ConnectCodeInfo kChrome =
    ConnectCodeInfo(QStringLiteral("EQHXZ8M8AV"), QStringLiteral("com.google.Chrome"),
                    QStringLiteral("/Applications/Google Chrome.app"), QStringLiteral("Google LLC"));
const ConnectCodeInfo kBridge = signedBy("Q4XW8T2KZL", "com.fenwixlabs.quorline.browser-bridge",
                                         QStringLiteral("/Applications/Quorline.app"));

}  // namespace

TEST(ConnectIdentity, EveryRealPeerIsUnverifiedAndKnownByItsExecutable) {
    // A real peer over a socket pair: this platform gives no signature, so
    // the record holds only what the executable's path says.
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Both ends of the pair belong to this process, so the peer found through the socket is the
    // test program itself.
    const auto code = ConnectIdentity::resolveCode(fds[0], std::nullopt);
    ASSERT_TRUE(code.has_value());
    EXPECT_FALSE(code->verified());
    EXPECT_FALSE(code->teamId || code->signingId || code->developerName || code->via);
    EXPECT_FALSE(code->bundlePath.has_value());  // the test program lives in no bundle
    ::close(fds[0]);
    ::close(fds[1]);

    // By pid: a child inside a bundle carries its outermost bundle.
    TempDir dir;
    // The path of a running program comes back with links resolved. The expected path is made
    // canonical too, or the comparison would fail under a linked temporary directory.
    const QString outer = ProcessAncestry::canonical(dir.file("Outer.app"));
    // Two nested bundles: the record must name `Outer.app`, not the nearer `Inner.app`.
    const QString exe = outer + "/Contents/Helpers/Inner.app/Contents/MacOS/inner";
    QDir().mkpath(QFileInfo(exe).absolutePath());
    // The copy has to be a program that keeps running: `SleepingChild` passes it 30 as argument,
    // so it is still alive when it is looked up by pid.
    ASSERT_TRUE(QFile::copy("/bin/sleep", exe));
    ASSERT_TRUE(QFile::setPermissions(exe, QFile::ReadOwner | QFile::ExeOwner));
    SleepingChild child(exe.toUtf8());
    const auto inner = ConnectIdentity::resolveCode(-1, child.pid());
    ASSERT_TRUE(inner.has_value());
    EXPECT_EQ(*inner, ConnectCodeInfo(std::nullopt, std::nullopt, outer));

    // With neither a socket nor a usable pid there is no record at all, which differs from an
    // unverified record with empty fields.
    EXPECT_FALSE(ConnectIdentity::resolveCode(-1, std::nullopt).has_value());
    EXPECT_FALSE(ConnectIdentity::resolveCode(-1, 0).has_value());
    EXPECT_EQ(ConnectIdentity::ownTeamId(), CodeSignature::localTeam());

    // An unverified identity is built from the id the client gave itself, marked by the prefix.
    // The bundle path is kept for display.
    const ConnectIdentity id = ConnectIdentity::make(inner, "org.example.tool");
    EXPECT_EQ(id, (ConnectIdentity{"unverified:org.example.tool", false, outer, std::nullopt, std::nullopt}));
}

// A client is shown by the desktop entry of its own program only: a
// command-line client run from a terminal never borrows the terminal's.
TEST(ConnectIdentity, AClientWithoutAnEntryOfItsOwnBorrowsNoneFromItsParents) {
    TempDir dir;
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME"), savedDirs = qgetenv("XDG_DATA_DIRS");
    // Entry lookups now see only this directory, so what is installed on the machine cannot change
    // the result.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.file("home")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(dir.file("system")));
    const QString apps = dir.file("home/applications");
    QDir().mkpath(apps);
    const auto writeEntry = [&](const QString& id, const QString& exec, const QByteArray& more = {}) {
        QFile f(apps + "/" + id);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\nName=" + id.toUtf8() + "\nExec=" + exec.toUtf8() + "\n" + more);
    };
    // This test program plays the terminal the client runs in.
    writeEntry("org.example.Terminal.desktop", QFileInfo("/proc/self/exe").canonicalFilePath(),
               "Categories=System;TerminalEmulator;\n");
    const QString tool = ProcessAncestry::canonical(dir.file("tool"));
    ASSERT_TRUE(QFile::copy("/bin/sleep", tool));
    ASSERT_TRUE(QFile::setPermissions(tool, QFile::ReadOwner | QFile::ExeOwner));
    {
        SleepingChild cli("/bin/sleep");
        // The child's parent is this test program, which does have an entry. A lookup that climbed
        // to the parent would return that entry's path here.
        const auto code = ConnectIdentity::resolveCode(-1, cli.pid());
        ASSERT_TRUE(code.has_value());
        EXPECT_FALSE(code->bundlePath.has_value()) << code->bundlePath.value_or(QString()).toStdString();
    }
    // Written after the first lookup, so the second one must also notice an entry that has just
    // been added.
    writeEntry("org.example.Tool.desktop", tool);
    {
        SleepingChild own(tool.toUtf8());
        const auto code = ConnectIdentity::resolveCode(-1, own.pid());
        ASSERT_TRUE(code.has_value());
        // For a program with a desktop entry, `bundlePath` holds the path of the entry file
        // instead of an `.app` directory.
        EXPECT_EQ(code->bundlePath, apps + "/org.example.Tool.desktop");
    }
    qputenv("XDG_DATA_HOME", savedHome);
    qputenv("XDG_DATA_DIRS", savedDirs);
}

// What stands in for signatures: our own helpers by their real path and
// user, known browsers by an install path that is root's alone.
TEST(ConnectIdentity, OwnHelpersAndSystemBrowsersAreRecognisedByWhereTheyLive) {
    const QString bridge = QFileInfo(Bundle::helperPath("quorline-browser-bridge")).canonicalFilePath();
    ASSERT_FALSE(bridge.isEmpty());
    EXPECT_EQ(CodeSignature::ownHelperIdentifier(bridge, ::getuid()), QStringLiteral("com.fenwixlabs.quorline.browser-bridge"));
    // The same path under another user id is not the own helper; both have to match.
    EXPECT_FALSE(CodeSignature::ownHelperIdentifier(bridge, ::getuid() + 1).has_value());
    TempDir dir;
    // The copy has the same content, so its refusal shows that the location decides.
    const QString copy = ProcessAncestry::canonical(dir.file("quorline-browser-bridge"));
    ASSERT_TRUE(QFile::copy(bridge, copy));
    EXPECT_FALSE(CodeSignature::ownHelperIdentifier(copy, ::getuid()).has_value());

    EXPECT_TRUE(CodeSignature::isRootsAlone("/usr/bin/env"));
    EXPECT_FALSE(CodeSignature::isRootsAlone("/tmp"));  // anyone may write there
    EXPECT_FALSE(CodeSignature::isRootsAlone(copy));
    EXPECT_FALSE(CodeSignature::isRootsAlone(dir.path()));  // inside a folder anyone may write
    const auto chromium = CodeSignature::systemBrowser("/usr/lib/chromium/chromium");
    ASSERT_TRUE(chromium.has_value()) << "Debian's chromium is installed by scripts/setup";
    EXPECT_EQ(chromium->first, "org.chromium.Chromium");
    EXPECT_FALSE(CodeSignature::systemBrowser(copy).has_value());
    // `env` passes `isRootsAlone` above, yet being root's alone does not make a program a known
    // browser.
    EXPECT_FALSE(CodeSignature::systemBrowser("/usr/bin/env").has_value());
}

TEST(ConnectIdentity, MakeTrustsOnlyAVerifiedSignature) {
    // With a complete signature the string is team id, colon, signing id, and the id the client
    // claims is ignored.
    EXPECT_EQ(ConnectIdentity::make(kChrome, "ignored"),
              (ConnectIdentity{"EQHXZ8M8AV:com.google.Chrome", true, kChrome.bundlePath, kChrome.developerName, std::nullopt}));
    EXPECT_EQ(ConnectIdentity::make(std::nullopt, "org.example.tool"),
              (ConnectIdentity{"unverified:org.example.tool", false, std::nullopt, std::nullopt, std::nullopt}));
    // Half a signature is no signature: the developer name is not shown.
    const ConnectCodeInfo half(QStringLiteral("T"), QString(), QStringLiteral("/A.app"), QStringLiteral("Maker"));
    EXPECT_EQ(ConnectIdentity::make(half, "x"),
              (ConnectIdentity{"unverified:x", false, QStringLiteral("/A.app"), std::nullopt, std::nullopt}));
    // A client-named id reaches logs and prompts without controls or bidi overrides.
    EXPECT_EQ(ConnectIdentity::make(std::nullopt, QString::fromUtf16(u"evil\u202Eexe.\nconnect: fake")).string,
              QStringLiteral("unverified:evilexe.connect: fake"));
}

// The nested optional has three meanings. An empty outer value says the peer is not the own bridge
// and keeps its own record, an outer value holding nothing refuses the peer, and an outer value
// with a record replaces the peer by the bridge's parent.
TEST(ConnectIdentity, LooksThroughTheOwnBridgeOnlyToASignedLiveParent) {
    auto parentOf = [](pid_t) -> std::optional<pid_t> { return 4242; };
    auto chrome = [](pid_t) -> std::optional<ConnectCodeInfo> { return kChrome; };
    using Outcome = std::optional<std::optional<ConnectCodeInfo>>;

    // The expected record is the parent's own with `via` naming the bridge as team and signing id,
    // so the detour stays visible while the identity string remains the parent's.
    ConnectCodeInfo seen = kChrome;
    seen.via = QStringLiteral("Q4XW8T2KZL:com.fenwixlabs.quorline.browser-bridge");
    EXPECT_EQ(ConnectIdentity::lookThroughBridge(kBridge, kOwnTeam, 77, parentOf, chrome), Outcome(seen));
    EXPECT_EQ(ConnectIdentity::make(seen, "x").string, "EQHXZ8M8AV:com.google.Chrome");
    EXPECT_EQ(ConnectIdentity::make(seen, "x").via, seen.via);

    // Not the bridge: the peer's own record stands.
    const std::optional<QString> noTeam;
    // Each row spoils one condition: the team, the signing id, an own team that is missing or
    // empty, and a peer without a record.
    for (const auto& [code, team] : std::vector<std::pair<std::optional<ConnectCodeInfo>, std::optional<QString>>>{
             {signedBy("OTHERTEAM1", "com.fenwixlabs.quorline.browser-bridge"), kOwnTeam},
             {signedBy("Q4XW8T2KZL", "com.fenwixlabs.quorline.other"), kOwnTeam},
             {kBridge, noTeam},
             {kBridge, QString()},
             {std::nullopt, kOwnTeam},
         })
        EXPECT_EQ(ConnectIdentity::lookThroughBridge(code, team, 77, parentOf, chrome), Outcome());

    // The bridge without a live, signed parent is refused.
    const Outcome refused(std::in_place, std::nullopt);
    auto pidIs = [](std::optional<pid_t> p) { return [p](pid_t) { return p; }; };
    EXPECT_EQ(ConnectIdentity::lookThroughBridge(kBridge, kOwnTeam, std::nullopt, parentOf, chrome), refused);
    EXPECT_EQ(ConnectIdentity::lookThroughBridge(kBridge, kOwnTeam, 77, pidIs(std::nullopt), chrome), refused);
    // A process whose parent has died is commonly handed to pid 1, so this value says that the
    // real parent is gone.
    EXPECT_EQ(ConnectIdentity::lookThroughBridge(kBridge, kOwnTeam, 77, pidIs(1), chrome), refused);
    EXPECT_EQ(ConnectIdentity::lookThroughBridge(kBridge, kOwnTeam, 77, parentOf,
                                                 [](pid_t) -> std::optional<ConnectCodeInfo> { return std::nullopt; }),
              refused);
    // A record with nothing but a bundle path is unsigned, and refused just like a missing one.
    EXPECT_EQ(ConnectIdentity::lookThroughBridge(kBridge, kOwnTeam, 77, parentOf,
                                                 [](pid_t) -> std::optional<ConnectCodeInfo> {
                                                     return ConnectCodeInfo(std::nullopt, std::nullopt, QStringLiteral("/x.app"));
                                                 }),
              refused);
    // Absent lookups lead to a refusal as well, not to a call of an empty function.
    EXPECT_EQ(ConnectIdentity::lookThroughBridge(kBridge, kOwnTeam, 77, {}, {}), refused);
}

TEST(ConnectIdentity, BundlesAndDeveloperNames) {
    EXPECT_EQ(ConnectIdentity::enclosingApp("/Applications/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/inner"),
              QStringLiteral("/Applications/Outer.app"));
    EXPECT_FALSE(ConnectIdentity::enclosingApp("/usr/bin/tool").has_value());
    // A directory called just `.app` has no name before the suffix and does not count as a bundle.
    EXPECT_FALSE(ConnectIdentity::enclosingApp("/opt/.app/tool").has_value());

    const struct {
        const char* summary;
        const char* team;
        std::optional<QString> name;
    } cases[] = {
        {"Developer ID Application: Fenwix Labs LLC (Q4XW8T2KZL)", "Q4XW8T2KZL", QStringLiteral("Fenwix Labs LLC")},
        {"Apple Development: Example Maker (M2HV6C9PJT)", "M2HV6C9PJT", QStringLiteral("Example Maker")},
        {"Apple Development: Example Maker (M2HV6C9PJT)", "Q4XW8T2KZL", std::nullopt},
        {"Example Maker (M2HV6C9PJT)", "M2HV6C9PJT", std::nullopt},
        {"Apple Development:    (M2HV6C9PJT)", "M2HV6C9PJT", std::nullopt},
        {"Apple Development: Example Maker (M2HV6C9PJT)", "", std::nullopt},
    };
    // A name is given only if the summary has a kind before the colon, a name that is not blank,
    // and in parentheses the very team passed in. The third row fails because the certificate
    // names another team.
    for (const auto& c : cases)
        EXPECT_EQ(ConnectIdentity::developerNameFromCertificate(c.summary, QString::fromUtf8(c.team)), c.name) << c.summary;
    // Cut to 64 characters without an ellipsis, unlike `ClientText::filtered`.
    EXPECT_EQ(ConnectIdentity::developerNameFromCertificate("X: " + QString(80, 'n') + " (T)", QStringLiteral("T")), QString(64, 'n'));
}

TEST(ConnectPreapproval, AdmitsOnlyTheNamedClientSignedByTheTeamWithinItsWindow) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const ConnectPreapproval p({"md.obsidian.plugin.quorline"}, "TEAMT", "md.obsidian", now.addSecs(120));
    const QString client = "md.obsidian.plugin.quorline";
    EXPECT_TRUE(p.admits(client, signedBy("TEAMT", "md.obsidian"), now));
    // A helper is admitted because its signing id continues the approved one after a dot.
    // `md.obsidianx` below shares the same leading characters but lacks the dot.
    EXPECT_TRUE(p.admits(client, signedBy("TEAMT", "md.obsidian.helper.Renderer"), now.addSecs(119)));
    EXPECT_FALSE(p.admits(client, signedBy("TEAMT", "md.obsidianx"), now));
    EXPECT_FALSE(p.admits(client, signedBy("OTHER", "md.obsidian"), now));
    EXPECT_FALSE(p.admits(client, ConnectCodeInfo(std::nullopt, std::nullopt, QStringLiteral("/O.app")), now));
    EXPECT_FALSE(p.admits(client, std::nullopt, now));
    EXPECT_FALSE(p.admits("md.obsidian.other", signedBy("TEAMT", "md.obsidian"), now));
    // The end of the window is exclusive: 119 seconds in is still admitted, 120 is not.
    EXPECT_FALSE(p.admits(client, signedBy("TEAMT", "md.obsidian"), now.addSecs(120)));
    EXPECT_FALSE(p.admits(client, signedBy("TEAMT", "md.obsidian"), now.addSecs(121)));
}
