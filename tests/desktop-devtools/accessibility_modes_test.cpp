// The accessibility and context-prompting developer modes against a real
// window of another process: the built program's --ax-dump, --ax-probe and
// --context-probe read quorline-test-window over the accessibility bus, and
// what they print is held against what the window really shows.
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "desktop/Desktop.h"
#include "devtools/DevModeRun.h"
#include "support/TempDir.h"

namespace {

using desktop::HelperWindow;

// The helper's name serves twice: as the target given on the command line, and as the app name
// expected back in the dump, the probe report and the context report.
const QString kHelper = QStringLiteral("quorline-test-window");

// A file that is missing, unreadable or not a JSON object gives an empty object. Its fields then
// read as 0 or an empty string, so a run that wrote nothing fails in the comparisons that follow,
// such as the one on the pid.
QJsonObject readJson(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The raw bytes, for comparing short refusals exactly. A missing file and an empty one look alike
// here.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads [x, y, width, height]. Anything but four elements gives a null rectangle, which contains
// nothing and lies inside nothing, so the containment checks fail on it.
QRectF rectOf(const QJsonValue& v) {
    const QJsonArray a = v.toArray();
    if (a.size() != 4) return {};
    return QRectF(a[0].toDouble(), a[1].toDouble(), a[2].toDouble(), a[3].toDouble());
}

QString pidText(const HelperWindow& helper) { return QString::number(helper.pid()); }

// Each test gets its own fixture object and so its own folder, which holds both the output files
// and the home the program runs with.
class AccessibilityModes : public ::testing::Test {
protected:
    TempDir dir;
    QString home() const { return dir.file("home"); }
};

// Takes the window's geometry first, then dumps the helper by process id and checks the node list
// as a tree before looking at the one text field in it.
TEST_F(AccessibilityModes, DumpListsTheHelperFieldWithItsValueAndBounds) {
    HelperWindow helper({"--line-edit", "hello world"});
    ASSERT_TRUE(helper.window());
    const auto window = desktop::windowGeometry(*helper.window());
    ASSERT_TRUE(window);
    const QString out = dir.file("dump.json");
    const ModeRun run = runMode({"--ax-dump", pidText(helper), "--out", out}, home());
    EXPECT_EQ(run.status, 0) << run.errors.toStdString();
    // The count expected in the printed line is read from the file, so the line and the file must
    // agree with each other.
    EXPECT_EQ(run.lines, QStringList{"dumped " + QString::number(readJson(out)["count"].toInt()) + " nodes to " + out});

    const QJsonObject dump = readJson(out);
    EXPECT_EQ(dump["app"].toString(), kHelper);
    EXPECT_EQ(dump["pid"].toInt(), helper.pid());
    const QJsonArray nodes = dump["nodes"].toArray();
    // The stored count must match the array before the loop relies on its size.
    ASSERT_EQ(dump["count"].toInt(), nodes.size());
    ASSERT_GE(nodes.size(), 2);
    // The first node is the root: it has no parent, written as -1, and depth 0.
    EXPECT_EQ(nodes[0].toObject()["parent"].toInt(), -1);
    EXPECT_EQ(nodes[0].toObject()["depth"].toInt(), 0);
    std::optional<QJsonObject> field;
    for (int i = 0; i < nodes.size(); ++i) {
        const QJsonObject node = nodes[i].toObject();
        // A node's "i" is its position in the array, and its parent has a smaller index, so the
        // tree can be rebuilt in one pass from front to back.
        EXPECT_EQ(node["i"].toInt(), i);
        if (i > 0) {
            EXPECT_LT(node["parent"].toInt(), i);
        }
        if (node["role"] == "AXTextField") field = node;
    }
    ASSERT_TRUE(field) << QJsonDocument(dump).toJson().toStdString();
    EXPECT_EQ((*field)["text"].toString(), "hello world");
    // "hello world" is 5 + 1 + 5 = 11 characters.
    EXPECT_EQ((*field)["valueLen"].toInt(), 11);
    EXPECT_TRUE((*field)["hasSelectedTextRange"].toBool());
    EXPECT_TRUE((*field)["params"].toArray().contains(QJsonValue("AXBoundsForRange")));
    // The field's frame lies inside the window the window manager shows, and
    // the first character and the first eight lie inside the field, the
    // eight wider than the one.
    const QRectF shown(window->x, window->y, window->width, window->height);
    const QRectF frame = rectOf((*field)["frame"]);
    // One pixel of slack on each side absorbs rounding between the two sources of coordinates.
    EXPECT_TRUE(shown.adjusted(-1, -1, 1, 1).contains(frame)) << frame.x() << "," << frame.y();
    EXPECT_GT(frame.width(), 0);
    // A missing key would read as 0 too, so it is the rectangles below that show the bounds were
    // really returned.
    EXPECT_EQ((*field)["bounds_0_1_err"].toInt(), 0);
    EXPECT_EQ((*field)["bounds_0_n_err"].toInt(), 0);
    const QRectF one = rectOf((*field)["bounds_0_1"]), eight = rectOf((*field)["bounds_0_n"]);
    EXPECT_TRUE(frame.contains(one)) << one.x() << "," << one.y() << " " << one.width() << "x" << one.height();
    EXPECT_TRUE(frame.contains(eight));
    // Guards against a range whose length is ignored: if the first character is 8 wide, the first
    // eight must be wider than 24.
    EXPECT_GT(eight.width(), one.width() * 3);
}

TEST_F(AccessibilityModes, DumpFindsItsTargetByExactIdentifierOrProcessId) {
    HelperWindow helper({"--line-edit", "x"});
    ASSERT_TRUE(helper.window());
    struct Case {
        QStringList arguments;
        bool found;
    };
    const std::vector<Case> cases = {
        {{"--ax-dump", kHelper}, true},
        {{"--ax-dump", "+" + pidText(helper)}, true},
        {{"--ax-dump", "Quorline-Test-Window"}, false},  // case-sensitive
        {{"--ax-dump", "0"}, false},
        {{"--ax-dump", "-5"}, false},
        {{"--ax-dump"}, false},  // the flag last: an empty target
    };
    for (const Case& c : cases) {
        const QString out = dir.file("case.json");
        // All cases share one output path. Without this removal the dump of an earlier case could
        // pass for the result of the next. In the first round there is nothing to remove, which
        // does no harm.
        QFile::remove(out);
        const ModeRun run = runMode(c.arguments + QStringList{"--out", out}, home());
        if (c.arguments.size() == 1) {
            // The target is "--out" here, so the output goes to the default
            // path; ask again with --out before the flag.
            const ModeRun again = runMode(QStringList{"--out", out, "--ax-dump"}, home());
            EXPECT_EQ(again.status, 0);
            EXPECT_EQ(contents(out), R"({"error":"no such app"})");
            EXPECT_TRUE(again.lines.isEmpty());
            continue;
        }
        // The status is 0 whether or not the app is found; the outcome shows only in the file and
        // in the printed line.
        EXPECT_EQ(run.status, 0) << c.arguments.join(' ').toStdString();
        if (c.found) {
            EXPECT_EQ(readJson(out)["pid"].toInt(), helper.pid()) << c.arguments.join(' ').toStdString();
        } else {
            EXPECT_EQ(contents(out), R"({"error":"no such app"})") << c.arguments.join(' ').toStdString();
            EXPECT_TRUE(run.lines.isEmpty());
        }
    }
}

// The default output lies in a shared folder: a link planted at the output
// path must not redirect the write, and a reader never sees half a file.
TEST_F(AccessibilityModes, DumpRefusesToWriteThroughALinkAndReplacesAFileWhole) {
    HelperWindow helper({"--line-edit", "secret"});
    ASSERT_TRUE(helper.window());
    const QString victim = dir.file("victim.txt"), link = dir.file("axdump.json");
    {
        // The inner block closes the file, which flushes it to disk before the program runs.
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    ASSERT_TRUE(QFile::link(victim, link));
    const ModeRun refused = runMode({"--ax-dump", pidText(helper), "--out", link}, home());
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(contents(victim), "keep me");
    // The link must survive as well: the refusal neither follows it nor replaces it with a file.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(refused.errors.contains("error: " + link + " is a symbolic link")) << refused.errors.toStdString();

    // A plain file is replaced by the whole dump, and nothing else is left in the folder.
    QFile::remove(link);
    {
        QFile f(link);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // If a shorter dump were written over this without truncating it, x's would be left after
        // the JSON, parsing would fail and the pid would read as 0.
        f.write(QByteArray(100000, 'x'));
    }
    const ModeRun written = runMode({"--ax-dump", pidText(helper), "--out", link}, home());
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(readJson(link)["pid"].toInt(), helper.pid());
    // Hidden files are listed so that a leftover temporary file with a leading dot would show up.
    // Only files are listed, so a home folder in here does not count, and the names come sorted.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"axdump.json", "victim.txt"}));
}

TEST_F(AccessibilityModes, WithoutTrustTheDumpWritesItsRefusalAndTheProbeSaysHowToGrant) {
    // No session bus, so no accessibility bus: the process is not trusted.
    const QStringList untrusted{"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"};
    const QString out = dir.file("dump.json");
    // The answer is about trust and not about the target, so the file says "not trusted" where an
    // unknown app would give "no such app".
    const ModeRun dump = runMode({"--ax-dump", "1", "--out", out}, home(), untrusted);
    EXPECT_EQ(dump.status, 0);
    EXPECT_TRUE(dump.lines.isEmpty());
    EXPECT_EQ(contents(out), R"({"error":"not trusted"})");
    const QString report = dir.file("probe.txt");
    const ModeRun probe = runMode({"--ax-probe", "1", "--out", report}, home(), untrusted);
    EXPECT_EQ(probe.status, 0);
    const QStringList expected{"Accessibility bus on: false",
                               "→ Turn on the desktop's assistive technologies (the accessibility bus), then re-run."};
    EXPECT_EQ(probe.lines, expected);
    EXPECT_EQ(QString::fromUtf8(contents(report)), expected.join('\n'));
}

TEST_F(AccessibilityModes, ProbeFindsTheFieldsCharacterBounds) {
    HelperWindow helper({"--line-edit", "hello world"});
    ASSERT_TRUE(helper.window());
    const QString out = dir.file("probe.txt");
    const ModeRun run = runMode({"--ax-probe", pidText(helper), "--out", out}, home());
    EXPECT_EQ(run.status, 0);
    const QString text = run.lines.join('\n');
    // Stops here on a short report, because the lines below are read by index.
    ASSERT_GE(run.lines.size(), 8) << text.toStdString();
    EXPECT_EQ(run.lines[0], "Accessibility bus on: true");
    EXPECT_EQ(run.lines[1], "Target: " + kHelper + " (pid " + pidText(helper) + ")");
    EXPECT_EQ(run.lines[2], "");
    EXPECT_TRUE(text.contains("  1 expose BoundsForRange; 1 of those returned a usable rect.")) << text.toStdString();
    // The line breaks at both ends of the pattern make it match one whole line. The position, size
    // and depth depend on the desktop, so only their form is checked, while the 11 characters are
    // fixed by the helper's text.
    EXPECT_TRUE(text.contains(
        QRegularExpression(R"(\n  AXTextField +chars=11 +rect=\(\d+, \d+  \d+x\d+\)  selectable=yes depth=\d+\n)")))
        << text.toStdString();
    EXPECT_TRUE(
        text.endsWith("  → In-place highlighting is feasible here: paint a click-through window\n"
                      "    over the rects returned for each word range."));
    // The file holds exactly the printed report, without a final line break.
    EXPECT_EQ(QString::fromUtf8(contents(out)), text);

    // An app that is not running still ends with status 0 here, whereas --context-probe ends with
    // 1.
    const ModeRun none = runMode({"--ax-probe", "no.such.app"}, home());
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.lines, QStringList({"Accessibility bus on: true", "No running app for 'no.such.app'"}));
}

TEST_F(AccessibilityModes, ContextProbeFocusesTypesMovesTheCaretAndReadsTheContext) {
    HelperWindow helper({"--line-edit", "The quick brown fox"});
    ASSERT_TRUE(helper.window());
    // The caret starts at the beginning, so typing lands there unless the
    // focus step puts it elsewhere; the caret step then moves it to the end.
    helper.send("select 0 0");
    // The typed text begins with a blank, so it stays a separate word if it lands after "fox".
    const ModeRun run = runMode({"--context-probe", kHelper, "--activate", "--focus-role", "AXTextField", "--type",
                                 " jumps over the dog", "--caret-at-end", "--show"},
                                home());
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();
    // Drops what the helper has printed so far, so that the line waited for is the answer to this
    // question.
    helper.drainLines();
    helper.send("text?");
    const auto shown = helper.waitForLine("text ");
    ASSERT_TRUE(shown);
    // Skips the five characters of "text ".
    const QString value = shown->mid(5);
    EXPECT_TRUE(value.contains("jumps over the dog")) << value.toStdString();

    const QStringList& l = run.lines;
    const QString all = l.join('\n');
    EXPECT_TRUE(l.contains("focused AXTextField: true")) << all.toStdString();
    EXPECT_TRUE(l.contains("caret moved to end: true")) << all.toStdString();
    EXPECT_TRUE(l.contains("app: " + kHelper + " (pid " + pidText(helper) + "), trusted: true")) << all.toStdString();
    EXPECT_TRUE(l.contains("focused: AXTextField / -")) << all.toStdString();
    // The time differs from run to run, so only its form is checked, with one decimal.
    EXPECT_TRUE(l.contains(QRegularExpression(R"(^read in \d+\.\d ms$)"))) << all.toStdString();
    // What was captured is the field's real text before the caret, which is
    // at its end (dictation's context drops the blanks at its edges).
    const QString before = value.trimmed();
    // Typed after "fox", the value is 19 + 19 = 38 characters and all of them count. Typed at the
    // start, it begins with a blank, and trimming leaves 37.
    EXPECT_TRUE(l.contains(QStringLiteral("context: %1 chars, script latin").arg(before.size()))) << all.toStdString();
    const int open = static_cast<int>(l.indexOf("---"));
    ASSERT_GE(open, 0) << all.toStdString();
    // Makes sure that the text line and the closing "---" exist before they are read.
    ASSERT_LT(open + 2, l.size());
    EXPECT_EQ(l[open + 1], before);
    EXPECT_EQ(l[open + 2], "---");

    // --clear empties the field after the capture, which still saw the text.
    const ModeRun cleared =
        runMode({"--context-probe", kHelper, "--activate", "--focus-role", "AXTextField", "--clear"}, home());
    ASSERT_EQ(cleared.status, 0) << cleared.errors.toStdString();
    // The same count as in the first run shows that the context was read before the field was
    // emptied.
    EXPECT_TRUE(cleared.lines.contains(QStringLiteral("context: %1 chars, script latin").arg(before.size())))
        << cleared.lines.join('\n').toStdString();
    helper.drainLines();
    helper.send("text?");
    // Waits for "text" without the blank, since an empty field has nothing after it. If no answer
    // comes, "none" makes the comparison fail.
    EXPECT_EQ(helper.waitForLine("text").value_or("none").trimmed(), "text");
}

TEST_F(AccessibilityModes, ContextProbeDecodesWithAndWithoutTheContext) {
    HelperWindow helper({"--line-edit", "Sense and Sensibility by Jane Austen"});
    ASSERT_TRUE(helper.window());
    const QString audio =
        QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav");
    // The test needs this recording installed and stops here without it.
    ASSERT_TRUE(QFileInfo::exists(audio));
    const ModeRun run = runMode(
        {"--context-probe", kHelper, "--mixed", "en", "--focus-role", "AXTextField", "--caret-at-end", audio, "en"},
        home());
    const QString all = run.lines.join('\n');
    ASSERT_EQ(run.status, 0) << all.toStdString() << run.errors.toStdString();
    int with = -1;
    for (int i = 0; i < run.lines.size(); ++i)
        if (run.lines[i].startsWith("with:    ")) with = i;
    // The decoded text must not be the first line of the report, so 0 fails as well as the -1 that
    // means it was not found.
    ASSERT_GT(with, 0) << all.toStdString();
    ASSERT_LT(with + 2, run.lines.size());
    // The label is 9 characters long, so the line needs at least 13, which means four or more
    // characters of decoded text. The wording itself is not checked.
    EXPECT_GT(run.lines[with].size(), QString("with:    ").size() + 3) << all.toStdString();
    EXPECT_TRUE(run.lines[with + 1].startsWith("without: ")) << all.toStdString();
    EXPECT_GT(run.lines[with + 1].size(), QString("without: ").size() + 3);
    ASSERT_TRUE(run.lines[with + 2].startsWith("log line: {")) << all.toStdString();
    // Skips the 10 characters of "log line: " so that parsing starts at the brace.
    const QJsonObject entry = QJsonDocument::fromJson(run.lines[with + 2].mid(10).toUtf8()).object();
    EXPECT_EQ(entry["app"].toString(), kHelper) << run.lines[with + 2].toStdString();

    const ModeRun missing = runMode({"--context-probe", "no.such.app"}, home());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.lines, QStringList{"not running: no.such.app"});
}

}  // namespace
