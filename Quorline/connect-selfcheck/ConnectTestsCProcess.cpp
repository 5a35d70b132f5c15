// Suite C's groups on how a peer is tied to an application: process
// ancestry over the live process tree, and the Connect declaration in an
// application's desktop entry (or a bundle's Info.plist).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>
#include <QVariantList>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "connect-selfcheck/ConnectTestsCRig.h"
#include "connect-selfcheck/TestApplications.h"
#include "connect/HotkeyDeclaration.h"
#include "connect/ProcessAncestry.h"
#include "platform/files/PropertyList.h"

namespace ConnectTestsC {
namespace {

// Gives "[12, 7]" for the pids 12 and 7, and "[]" for an empty list.
QString bracketed(const QList<pid_t>& pids) {
    QStringList parts;
    for (pid_t p : pids) parts << QString::number(p);
    return "[" + parts.join(", ") + "]";
}

const QByteArray& sample() {
    static const QByteArray v =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "    <key>CFBundleIdentifier</key>     <string>com.fenwixlabs.leafglass</string>\n"
        "    <key>QuorlineConnect</key>\n"
        "    <dict>\n"
        "        <key>Versions</key>           <array><integer>1</integer></array>\n"
        "        <key>HotkeyTarget</key>       <true/>\n"
        "        <key>WakeURLScheme</key>      <string>leafglass</string>\n"
        "    </dict>\n"
        "    <key>CFBundleURLTypes</key>\n"
        "    <array>\n"
        "        <dict>\n"
        "            <key>CFBundleURLName</key>    <string>com.fenwixlabs.leafglass.url</string>\n"
        "            <key>CFBundleURLSchemes</key> <array><string>leafglass</string></array>\n"
        "            <key>LSHandlerRank</key>      <string>Owner</string>\n"
        "        </dict>\n"
        "    </array>\n"
        "</dict>\n"
        "</plist>\n";
    return v;
}

// The XML property-list form of the values the declaration checks use.
QString xml(const QVariant& v) {
    // The stored type picks the element, not the value: true becomes <true/> and 1 becomes
    // <integer>1</integer>. A flag and a number therefore stay distinct in the file.
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? "<true/>" : "<false/>";
    case QMetaType::Int:
    case QMetaType::LongLong: return "<integer>" + QString::number(v.toLongLong()) + "</integer>";
    case QMetaType::QVariantList: {
        QString out = "<array>";
        for (const QVariant& e : v.toList()) out += xml(e);
        return out + "</array>";
    }
    case QMetaType::QVariantMap: {
        QString out = "<dict>";
        const QVariantMap m = v.toMap();
        // Keys and strings are escaped, since a bare & or < would break the XML.
        for (auto it = m.begin(); it != m.end(); ++it) out += "<key>" + it.key().toHtmlEscaped() + "</key>" + xml(*it);
        return out + "</dict>";
    }
    default: return "<string>" + v.toString().toHtmlEscaped() + "</string>";
    }
}

// A file that can't be opened is left as it was, without a report; the checks that load it
// afterwards then fail. The file is closed on return, so the content is on disk before the caller
// changes its timestamps.
void writePlist(const QString& path, const QVariantMap& root) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    f.write(
        ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + xml(root) + "</plist>\n").toUtf8());
}

// False covers both a dictionary that yields no declaration and one that yields a declaration
// which can't be used.
bool usable(const QVariantMap& inner) {
    const auto d = HotkeyDeclaration::fromInfoDictionary({{HotkeyDeclaration::infoPlistKey(), inner}});
    return d && d->usable();
}

// The target is a QVariant so that a check can pass an integer where a boolean belongs. Without a
// scheme the key is left out altogether, not written as empty.
QVariantMap decl(const QVariantList& versions, const QVariant& target, const std::optional<QString>& scheme) {
    QVariantMap m{{"Versions", versions}, {"HotkeyTarget", target}};
    if (scheme) m.insert("WakeURLScheme", *scheme);
    return m;
}

}  // namespace

void ancestry() {
    const pid_t me = ::getpid();
    const pid_t parent = ::getppid();
    const QList<pid_t> chain = ProcessAncestry::chain(me);
    check("connect: ancestry: chain starts with this process", !chain.isEmpty() && chain.first() == me);
    // A parent of 1 or less is let through, because the chain stops before pid 1 and so can't
    // contain it.
    check("connect: ancestry: chain contains getppid()", parent <= 1 || chain.contains(parent),
          [&] { return bracketed(chain) + " ppid=" + QString::number(parent); });
    // A set drops duplicates, so equal sizes prove that no pid occurs twice.
    check("connect: ancestry: chain stops before launchd and has no repeats",
          !chain.contains(1) && !chain.contains(0) && QSet<pid_t>(chain.begin(), chain.end()).size() == chain.size() &&
              chain.size() <= 17);
    check("connect: ancestry: pid 0 / negative → empty",
          ProcessAncestry::chain(0).isEmpty() && ProcessAncestry::chain(-5).isEmpty());
    // A real child is needed because ancestry is read from the live process tree. It sleeps for
    // longer than the checks should take and is killed at the end.
    QProcess child;
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    if (!child.waitForStarted(10000)) {
        check("connect: ancestry: spawn /bin/sleep", false);
        return;
    }
    const pid_t kid = pid_t(child.processId());
    const QList<pid_t> kidChain = ProcessAncestry::chain(kid);
    // Just the first two pids are compared, since the rest depend on what launched this program.
    check("connect: ancestry: spawned child's chain is [child, me, …]", kidChain.mid(0, 2) == QList<pid_t>{kid, me});
    // The first argument is the peer and the second the application's pid. The relation runs one
    // way, from a descendant up to an ancestor, which the next check confirms by swapping the two.
    check("connect: ancestry: spawned child resolves to this process by ancestry",
          ProcessAncestry::resolves(kid, me, std::nullopt));
    check("connect: ancestry: a parent does not resolve to its child",
          !ProcessAncestry::resolves(me, kid, std::nullopt));
    // /bin is a link to /usr/bin on this system: the kernel names the target.
    check("connect: ancestry: executablePath of the child",
          ProcessAncestry::executablePath(kid) == QFileInfo(QStringLiteral("/bin/sleep")).canonicalFilePath());
    // Where the kernel reports the program under /usr/bin, this holds only if the link at /bin is
    // followed.
    check("connect: ancestry: child resolves by containment in /bin",
          ProcessAncestry::resolves(kid, std::nullopt, QStringLiteral("/bin")));
    // "/bi" is a prefix of "/bin/sleep" as text but not one of its directories, so a plain string
    // comparison would wrongly match.
    check("connect: ancestry: containment needs a component boundary",
          !ProcessAncestry::resolves(kid, std::nullopt, QStringLiteral("/bi")));
    // The root directory holds every program, so accepting it would tie any peer to the
    // application.
    check("connect: ancestry: / never contains", !ProcessAncestry::resolves(kid, std::nullopt, QStringLiteral("/")));
    check("connect: ancestry: pid 1 does not resolve", !ProcessAncestry::resolves(1, me, std::nullopt));
    check("connect: ancestry: launchd is never the app", !ProcessAncestry::resolves(me, 1, std::nullopt));
    // With one bundle nested in another, the innermost counts: the result is Foo Helper.app, not
    // Foo.app. A path with no bundle in it gives nothing.
    const auto helper = ProcessAncestry::enclosingAppBundle(
        QStringLiteral("/Applications/Foo.app/Contents/Frameworks/Foo Helper.app/Contents/MacOS/Foo Helper"));
    check("connect: ancestry: enclosing .app", helper &&
                                                   QFileInfo(*helper).fileName() == QLatin1String("Foo Helper.app") &&
                                                   !ProcessAncestry::enclosingAppBundle(QStringLiteral("/bin/sleep")));
    // Declared outside the block so that the result outlives the test applications, which exist
    // just for the lookup.
    std::optional<Frontmost> synthetic;
    {
        // A process is outside any application when no entry claims its
        // program, even with other applications on the desktop.
        ConnectSelfCheck::TestApplications apps;
        apps.add(QStringLiteral("com.example.other"), QStringLiteral("Other"), QStringLiteral("/bin/true"));
        synthetic = Frontmost::syntheticPid(kid);
    }
    check("connect: ancestry: synthetic frontmost from a bare pid",
          synthetic->pid == kid && !synthetic->bundleURL && !synthetic->bundleId && !synthetic->isSelf);
    check("connect: ancestry: synthetic frontmost of self is self", Frontmost::syntheticPid(me).isSelf);
    child.kill();
    // Waiting after the kill lets the child be reaped before its QProcess is destroyed.
    child.waitForFinished(10000);
}

void declaration() {
    const auto parsed = PropertyList::parse(sample());
    // A failed parse or a root that is not a dictionary becomes an empty map, so the check below
    // fails cleanly instead of reading a missing value.
    QVariantMap info = parsed && parsed->typeId() == QMetaType::QVariantMap ? parsed->toMap() : QVariantMap();
    const auto b = HotkeyDeclaration::fromInfoDictionary(info);
    check("connect: declaration: Appendix B parses and is usable",
          b && b->versions == QList<qint64>{1} && b->hotkeyTarget && b->wakeURLScheme == QStringLiteral("leafglass") &&
              b->usable());
    // A value of the wrong type under the key, here a string instead of a dictionary, counts as no
    // declaration at all.
    check("connect: declaration: absent → nil",
          !HotkeyDeclaration::fromInfoDictionary({}) &&
              !HotkeyDeclaration::fromInfoDictionary({{HotkeyDeclaration::infoPlistKey(), QStringLiteral("yes")}}));
    check("connect: declaration: missing scheme → not usable", !usable(decl({1}, true, std::nullopt)));
    check("connect: declaration: HotkeyTarget false → not usable", !usable(decl({1}, false, QStringLiteral("x"))));
    check("connect: declaration: Versions [2] → not usable", !usable(decl({2}, true, QStringLiteral("x"))));
    check("connect: declaration: uppercase / digit-first scheme → not usable",
          !usable(decl({1}, true, QStringLiteral("Leafglass"))) && !usable(decl({1}, true, QStringLiteral("1app"))));
    check("connect: declaration: HotkeyTarget as integer is ill-typed", !usable(decl({1}, 1, QStringLiteral("x"))));
    // Version 1 may stand anywhere in the list, and a hyphen is allowed inside the scheme.
    check("connect: declaration: Versions [2, 1] is usable", usable(decl({2, 1}, true, QStringLiteral("x-app"))));
    check("connect: declaration: wake URL shape",
          HotkeyDeclaration::wakeURL(QStringLiteral("leafglass"), QStringLiteral("h1"), 1) ==
              QStringLiteral("leafglass://quorline-connect/read?requestId=h1&v=1"));

    // The same declaration as an application here makes it: keys of its
    // desktop entry, found by its id as the application finds it.
    ConnectSelfCheck::TestApplications apps;
    const QString id = QStringLiteral("com.fenwixlabs.leafglass");
    // The keys carry the same values as the property list above. The MimeType line is how a
    // desktop entry claims a URL scheme, the counterpart of CFBundleURLTypes.
    const auto declaring = [&](const QString& target) {
        const QString key = HotkeyDeclaration::desktopEntryKeyPrefix();
        return QStringList{key + "Versions=1;", key + "HotkeyTarget=" + target, key + "WakeURLScheme=leafglass",
                           "MimeType=x-scheme-handler/leafglass;"};
    };
    // Finds and loads the entry afresh at each call, so the second call shows whether a changed
    // file is noticed.
    const auto entryDeclaration = [&] {
        const auto entry = DesktopEntry::find(id + ".desktop");
        return entry ? HotkeyDeclaration::load(entry->path) : std::nullopt;
    };
    apps.add(id, QStringLiteral("Leafglass"), QStringLiteral("leafglass %u"), declaring(QStringLiteral("true")));
    const QString entryPath = apps.pathOf(id);

    // The random name keeps runs at the same time from sharing a directory.
    const QString root = QDir::tempPath() + "/quorline-c-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString bundle = root + "/Decl.app";
    QDir().mkpath(bundle + "/Contents");
    const QString plist = bundle + "/Contents/Info.plist";
    writePlist(plist, info);
    // Both sources are loaded once before they are rewritten; otherwise the later check would have
    // no earlier result to go stale.
    const auto onDisk = HotkeyDeclaration::load(bundle);
    const auto inEntry = entryDeclaration();
    check("connect: declaration: read from a bundle on disk",
          onDisk && onDisk->usable() && inEntry && inEntry->usable() && inEntry->wakeURLScheme == QLatin1String("leafglass"));
    // Only HotkeyTarget changes, from true to false, so a stale result would still be usable and
    // the check would fail.
    info.insert(HotkeyDeclaration::infoPlistKey(), decl({1}, false, QStringLiteral("leafglass")));
    writePlist(plist, info);
    apps.add(id, QStringLiteral("Leafglass"), QStringLiteral("leafglass %u"), declaring(QStringLiteral("false")));
    timespec later[2];
    ::clock_gettime(CLOCK_REALTIME, &later[0]);
    // A rewrite this soon after the first could carry a timestamp that looks unchanged. Moving the
    // access and modification times five seconds ahead makes the change visible to a comparison of
    // times.
    later[0].tv_sec += 5;
    later[1] = later[0];
    for (const QString& file : {plist, entryPath}) ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), later, 0);
    const auto rewritten = HotkeyDeclaration::load(bundle);
    const auto rewrittenEntry = entryDeclaration();
    check("connect: declaration: cache re-reads a changed Info.plist",
          rewritten && !rewritten->usable() && rewrittenEntry && !rewrittenEntry->usable());
    // An entry without the keys declares nothing, as a bundle without an
    // Info.plist does.
    apps.add(QStringLiteral("com.example.plain"), QStringLiteral("Plain"), QStringLiteral("plain"));
    const auto plain = DesktopEntry::find(QStringLiteral("com.example.plain.desktop"));
    // Three cases give nothing: a bundle that does not exist, an entry without the keys, and the
    // path of an application that was never added.
    check("connect: declaration: no Info.plist → nil",
          !HotkeyDeclaration::load(root + "/None.app") && plain && !HotkeyDeclaration::load(plain->path) &&
              !HotkeyDeclaration::load(apps.pathOf(QStringLiteral("None"))));
    QDir(root).removeRecursively();
}

}  // namespace ConnectTestsC
