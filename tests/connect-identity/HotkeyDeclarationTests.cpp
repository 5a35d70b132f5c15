#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "connect/HotkeyDeclaration.h"
#include "support/TempDir.h"

namespace {

QVariantMap info(const QVariantMap& declaration) { return {{"QuorlineConnect", declaration}}; }

// A bundle folder whose Info.plist holds `body` inside the top dictionary.
// The DOCTYPE names a remote DTD that must never be fetched.
void writeBundle(const QString& bundle, const QByteArray& body, qint64 mtimeSeconds) {
    QDir().mkpath(bundle + "/Contents");
    const QString path = bundle + "/Contents/Info.plist";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>org.example.notes</string>" +
            body + "</dict></plist>\n");
    f.close();
    struct timespec times[2] = {{mtimeSeconds, 0}, {mtimeSeconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.toUtf8().constData(), times, 0), 0);
}

const QByteArray kUsable =
    "<key>QuorlineConnect</key><dict><key>Versions</key><array><integer>1</integer></array>"
    "<key>HotkeyTarget</key><true/><key>WakeURLScheme</key><string>x-notes</string></dict>";

}  // namespace

TEST(HotkeyDeclaration, ParsesStrictlyAndJudgesUsability) {
    using L = QVariantList;
    const QVariantMap good = {{"Versions", L{1}}, {"HotkeyTarget", true}, {"WakeURLScheme", "x-notes"}};
    auto with = [&](const char* key, const QVariant& value) {
        QVariantMap m = good;
        if (value.isValid()) m[key] = value;
        else m.remove(key);
        return info(m);
    };
    enum Outcome { Absent, NotUsable, Usable };
    const struct {
        const char* name;
        QVariantMap dict;
        Outcome outcome;
    } cases[] = {
        {"complete", info(good), Usable},
        {"no declaration", QVariantMap{{"CFBundleIdentifier", "x"}}, Absent},
        {"declaration not a dictionary", QVariantMap{{"QuorlineConnect", "yes"}}, Absent},
        {"no versions", with("Versions", {}), Absent},
        {"versions not an array", with("Versions", 1), Absent},
        {"a boolean version", with("Versions", L{true}), Absent},
        {"a real version", with("Versions", L{1.0}), Absent},
        {"hotkey target as integer 1", with("HotkeyTarget", 1), Absent},
        {"scheme not a string", with("WakeURLScheme", 5), Absent},
        {"no scheme", with("WakeURLScheme", {}), NotUsable},
        {"hotkey target false", with("HotkeyTarget", false), NotUsable},
        {"hotkey target absent", with("HotkeyTarget", {}), NotUsable},
        {"only version 2", with("Versions", L{2}), NotUsable},
        {"versions 2 then 1", with("Versions", L{2, 1}), Usable},
        {"upper-case scheme", with("WakeURLScheme", "Notes"), NotUsable},
        {"digit-first scheme", with("WakeURLScheme", "1app"), NotUsable},
    };
    for (const auto& c : cases) {
        const auto d = HotkeyDeclaration::fromInfoDictionary(c.dict);
        EXPECT_EQ(d.has_value(), c.outcome != Absent) << c.name;
        if (d) {
            EXPECT_EQ(d->usable(), c.outcome == Usable) << c.name;
        }
    }
    EXPECT_EQ(HotkeyDeclaration::fromInfoDictionary(info(good)),
              HotkeyDeclaration({1}, true, QStringLiteral("x-notes")));
}

TEST(HotkeyDeclaration, SchemeAndRequestIdChecks) {
    for (const char* s : {"x-notes", "a", "a1+b.c-d"}) EXPECT_TRUE(HotkeyDeclaration::isValidScheme(s)) << s;
    for (const char* s : {"", "Notes", "1app", "x notes", "x_notes", "é"}) EXPECT_FALSE(HotkeyDeclaration::isValidScheme(s)) << s;
    EXPECT_TRUE(HotkeyDeclaration::isValidRequestId("Ab9_-.:z"));
    EXPECT_TRUE(HotkeyDeclaration::isValidRequestId(QString(64, 'a')));
    for (const QString& s : {QString(), QString(65, 'a'), QStringLiteral("a b"), QStringLiteral("a/b"), QStringLiteral("ü")})
        EXPECT_FALSE(HotkeyDeclaration::isValidRequestId(s)) << s.toStdString();
}

TEST(HotkeyDeclaration, BuildsWakeUrls) {
    EXPECT_EQ(HotkeyDeclaration::wakeURL(QStringLiteral("x-notes"), QStringLiteral("h1"), 1),
              QStringLiteral("x-notes://quorline-connect/read?requestId=h1&v=1"));
    // Separators inside the request id are escaped so the query keeps its shape.
    EXPECT_EQ(HotkeyDeclaration::wakeURL(QStringLiteral("x-notes"), QStringLiteral("a&v=2 #"), 1),
              QStringLiteral("x-notes://quorline-connect/read?requestId=a%26v%3D2%20%23&v=1"));
    EXPECT_FALSE(HotkeyDeclaration::wakeURL(QStringLiteral("Notes"), QStringLiteral("h1"), 1));
    EXPECT_FALSE(HotkeyDeclaration::wakeURL(QStringLiteral("x-notes"), QString(), 1));
    EXPECT_FALSE(HotkeyDeclaration::wakeURL(QStringLiteral("x-notes"), QString(65, 'a'), 1));

    const QString templ = QStringLiteral("obsidian://quorline-connect?requestId={id}&v=1");
    EXPECT_EQ(HotkeyDeclaration::wakeURL(templ, QStringLiteral("Ab9_-.:z")),
              QStringLiteral("obsidian://quorline-connect?requestId=Ab9_-.:z&v=1"));
    EXPECT_EQ(HotkeyDeclaration::wakeURL(QStringLiteral("x://{id}/{id}"), QStringLiteral("q")), QStringLiteral("x://q/q"));
    EXPECT_FALSE(HotkeyDeclaration::wakeURL(templ, QStringLiteral("a b")));
    EXPECT_FALSE(HotkeyDeclaration::wakeURL(templ, QString()));
    EXPECT_FALSE(HotkeyDeclaration::wakeURL(templ, QString(65, 'a')));
    EXPECT_FALSE(HotkeyDeclaration::wakeURL(QStringLiteral("obsidian://quorline-connect?v=1"), QStringLiteral("h1")));
    EXPECT_FALSE(HotkeyDeclaration::wakeURL(QStringLiteral("Bad Scheme://x?requestId={id}"), QStringLiteral("h1")));
    EXPECT_FALSE(HotkeyDeclaration::wakeURL(QStringLiteral("Obsidian://x?requestId={id}"), QStringLiteral("h1")));
}

TEST(HotkeyDeclaration, AddressingEncodesTheValueAndChecksNameAndFragment) {
    const QString base = QStringLiteral("obsidian://quorline-connect?requestId=h1&v=1");
    EXPECT_EQ(HotkeyDeclaration::addressing(base, "vault", QStringLiteral("My Notes & Ideas/ü")),
              base + "&vault=My%20Notes%20%26%20Ideas%2F%C3%BC");
    EXPECT_EQ(HotkeyDeclaration::addressing(base, "v-1_x", "Az09-._~"), base + "&v-1_x=Az09-._~");
    EXPECT_EQ(HotkeyDeclaration::addressing(base, "k", "=+#?%"), base + "&k=%3D%2B%23%3F%25");
    EXPECT_EQ(HotkeyDeclaration::addressing("x-notes://open", "k", "1"), QStringLiteral("x-notes://open?k=1"));
    EXPECT_FALSE(HotkeyDeclaration::addressing(base, "my vault", "x"));
    EXPECT_FALSE(HotkeyDeclaration::addressing(base, QString(33, 'n'), "x"));
    EXPECT_TRUE(HotkeyDeclaration::addressing(base, QString(32, 'n'), "x"));
    EXPECT_FALSE(HotkeyDeclaration::addressing(base, QString(), "x"));
    EXPECT_FALSE(HotkeyDeclaration::addressing(base + "#top", "k", "x"));
}

TEST(HotkeyDeclaration, LoadsFromABundleAndRereadsOnlyWhenTheModificationTimeChanges) {
    TempDir dir;
    const QString bundle = dir.file("Notes.app");
    EXPECT_FALSE(HotkeyDeclaration::load(bundle).has_value());  // no Info.plist at all

    writeBundle(bundle, kUsable, 1700000000);
    auto first = HotkeyDeclaration::load(bundle);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->usable());
    EXPECT_EQ(first->wakeURLScheme, QStringLiteral("x-notes"));

    // Same modification time: the remembered declaration is returned.
    writeBundle(bundle, "", 1700000000);
    EXPECT_EQ(HotkeyDeclaration::load(bundle), first);
    EXPECT_EQ(HotkeyDeclaration::load(bundle + "/"), first);

    // A new modification time makes it read again: now without a declaration,
    // and that absence is remembered too.
    writeBundle(bundle, "", 1700000100);
    EXPECT_FALSE(HotkeyDeclaration::load(bundle).has_value());
    writeBundle(bundle, kUsable, 1700000100);
    EXPECT_FALSE(HotkeyDeclaration::load(bundle).has_value());
    writeBundle(bundle, kUsable, 1700000200);
    EXPECT_EQ(HotkeyDeclaration::load(bundle), first);

    // An ill-typed declaration on disk gives none.
    const QString other = dir.file("Other.app");
    writeBundle(other,
                "<key>QuorlineConnect</key><dict><key>Versions</key><array><integer>1</integer></array>"
                "<key>HotkeyTarget</key><integer>1</integer></dict>",
                1700000000);
    EXPECT_FALSE(HotkeyDeclaration::load(other).has_value());
}

namespace {

void writeEntry(const QString& path, const QByteArray& keys, qint64 mtimeSeconds) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[Desktop Entry]\nType=Application\nName=Notes\nExec=notes %u\nMimeType=x-scheme-handler/x-notes;\n" + keys);
    f.close();
    struct timespec times[2] = {{mtimeSeconds, 0}, {mtimeSeconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.toUtf8().constData(), times, 0), 0);
}

const QByteArray kUsableKeys = "X-Quorline-Connect-Versions=1;\nX-Quorline-Connect-HotkeyTarget=true\n"
                               "X-Quorline-Connect-WakeURLScheme=x-notes\n";

}  // namespace

TEST(HotkeyDeclaration, DesktopEntryKeysParseByTheSameStrictRules) {
    struct Case {
        const char* what;
        QMap<QString, QString> keys;
        std::optional<HotkeyDeclaration> expected;
    };
    const QString v = "X-Quorline-Connect-Versions", t = "X-Quorline-Connect-HotkeyTarget",
                  s = "X-Quorline-Connect-WakeURLScheme";
    const std::vector<Case> cases = {
        {"all three", {{v, "1;"}, {t, "true"}, {s, "x-notes"}}, HotkeyDeclaration({1}, true, "x-notes")},
        {"a list without the final ;", {{v, "2;1"}, {t, "false"}}, HotkeyDeclaration({2, 1}, false, std::nullopt)},
        {"an empty list", {{v, ""}}, HotkeyDeclaration({}, false, std::nullopt)},
        {"no Versions: no declaration", {{t, "true"}, {s, "x-notes"}}, std::nullopt},
        {"a version that is not an integer", {{v, "1;1.5;"}}, std::nullopt},
        {"a version with a sign", {{v, "+1;"}}, std::nullopt},
        {"a boolean as a version", {{v, "true;"}}, std::nullopt},
        {"HotkeyTarget as a number", {{v, "1;"}, {t, "1"}}, std::nullopt},
        {"HotkeyTarget in capitals", {{v, "1;"}, {t, "True"}}, std::nullopt},
        {"other keys of the entry are not read", {{v, "1;"}, {"X-Other", "x"}}, HotkeyDeclaration({1}, false, std::nullopt)},
    };
    for (const Case& c : cases) EXPECT_EQ(HotkeyDeclaration::fromDesktopEntryKeys(c.keys), c.expected) << c.what;
}

TEST(HotkeyDeclaration, LoadsFromADesktopEntryAndRereadsOnlyWhenItChanges) {
    TempDir dir;
    const QString path = dir.file("org.example.Notes.desktop");
    EXPECT_FALSE(HotkeyDeclaration::load(path).has_value());  // no file
    writeEntry(path, kUsableKeys, 1700000000);
    const auto first = HotkeyDeclaration::load(path);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->usable());
    EXPECT_EQ(first->wakeURLScheme, QStringLiteral("x-notes"));
    writeEntry(path, "", 1700000000);
    EXPECT_EQ(HotkeyDeclaration::load(path), first);  // remembered while the time stands
    writeEntry(path, "", 1700000100);
    EXPECT_FALSE(HotkeyDeclaration::load(path).has_value());
    // A hidden entry is no application, so it declares nothing.
    writeEntry(path, kUsableKeys + "Hidden=true\n", 1700000200);
    EXPECT_FALSE(HotkeyDeclaration::load(path).has_value());
}
