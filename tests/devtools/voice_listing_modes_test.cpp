// The voice catalogue listings against the real engine of a test home and the
// installed system voices: --languages, --voice-menu, --apple-only-voices and
// --upgrade-routes; and --languages with the engine stopped.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "DevModeRun.h"
#include "engine/EngineTestSupport.h"
#include "synthesis/VoiceDiscovery.h"

using namespace enginetest;

namespace {

// Runs the mode on the shared test home and hands it that home's port, so what it reports depends
// on whether an engine is answering there at that moment.
ModeRun listing(const QStringList& arguments) {
    return runMode(arguments, home().root, {"QUORLINE_TEST_PORT=" + QString::number(home().port)});
}

// Joins the output lines and the error text into one failure message, so a failed assertion shows
// both sides of the run.
std::string shown(const ModeRun& r) { return (r.lines.join('\n') + "\n--- stderr\n" + r.errors).toStdString(); }

// The line of a language in --languages: code, name, the counts per family.
struct LanguageLine {
    QString code;
    // The counts start at 0, and byCode[...] inserts such a zero line for an unknown code. The
    // test therefore asserts byCode.count(code) before it reads a count; otherwise a check for 0
    // would pass on a language that is not listed.
    int kokoro = 0, supertonic = 0, apple = 0, usable = 0;
    QString prefers;
};
// Reads one language row, or gives nullopt when the layout differs. A row with "kokoro: 20
// supertonic: 10 apple: 3  usable: 33  prefers:kokoro  " gives 20, 10, 3, 33 and "kokoro". The
// pattern has no end anchor, so what follows the two spaces after prefers is not checked.
std::optional<LanguageLine> parse(const QString& line) {
    static const QRegularExpression re(QStringLiteral(
        R"(^  (\S+)\s+.* kokoro:\s*(\d+) supertonic:\s*(\d+) apple:\s*(\d+)  usable:\s*(\d+)  prefers:(\w+)  )"));
    const auto m = re.match(line);
    if (!m.hasMatch()) return std::nullopt;
    return LanguageLine{m.captured(1),         m.captured(2).toInt(), m.captured(3).toInt(),
                        m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6)};
}

}  // namespace

TEST(VoiceListingModes, ListTheRunningEnginesAndTheSystemVoices) {
    RunningEngine engine;
    ASSERT_TRUE(engine.started);
    // The listings ask a live engine, so the test polls until it answers; a run made too early
    // could print the "not running" heading instead.
    ASSERT_TRUE(RunningEngine::waitUntil([] { return TTSClient::isUp(); }, 30));

    const ModeRun langs = listing({"--languages"});
    ASSERT_EQ(langs.status, 0) << shown(langs);
    // Four lines is the least that makes sense: the engine's state, the count, a blank line and
    // one language.
    ASSERT_GE(langs.lines.size(), 4) << shown(langs);
    EXPECT_EQ(langs.lines[0], "engine running");
    // Takes the first word as a number and rebuilds the whole line from it. "42 languages" gives
    // 42 and matches; a word that is no number gives 0, and the comparison fails.
    const int count = langs.lines[1].section(' ', 0, 0).toInt();
    EXPECT_EQ(langs.lines[1], QString::number(count) + " languages");
    EXPECT_EQ(langs.lines[2], "");
    // The announced count must agree with the rows printed: 42 languages need 45 lines, three of
    // them heading.
    ASSERT_EQ(langs.lines.size(), count + 3) << shown(langs);
    std::map<QString, LanguageLine> byCode;
    for (int i = 3; i < langs.lines.size(); ++i) {
        const auto l = parse(langs.lines[i]);
        ASSERT_TRUE(l) << langs.lines[i].toStdString();
        byCode[l->code] = *l;
    }
    // The engine's English voices and espeak-ng's system voice both show.
    ASSERT_TRUE(byCode.count("en-US")) << shown(langs);
    // The two engine families are added up, since either one serving English is enough here.
    EXPECT_GT(byCode["en-US"].kokoro + byCode["en-US"].supertonic, 0) << shown(langs);
    EXPECT_GT(byCode["en-US"].apple, 0) << shown(langs);
    // System voices exist for English as well, as the line above checks, yet they must not be the
    // preferred family while the engine runs.
    EXPECT_NE(byCode["en-US"].prefers, "apple");

    // The menu of English: every voice item with its id, the first selected.
    struct MenuCase {
        QStringList arguments;
        QString name;  // the language's name line starts with it
    };
    // Each name ends with the dash and its space, so cutting off name.size() characters leaves the
    // text starting at the item count.
    const MenuCase menus[] = {
        {{"--voice-menu"}, "English (United States) \u2014 "},
        {{"--voice-menu", "--picker"}, "English (United States) \u2014 "},  // "--picker" is no code
        {{"--voice-menu", "en-GB", "--picker"}, "English (United Kingdom) \u2014 "},
    };
    for (const MenuCase& c : menus) {
        const ModeRun menu = listing(c.arguments);
        ASSERT_EQ(menu.status, 0) << shown(menu);
        ASSERT_GE(menu.lines.size(), 4) << shown(menu);
        EXPECT_TRUE(menu.lines[0].startsWith(c.name)) << shown(menu);
        // From "English (United States) — 12 menu items" this cuts "12 menu items" and reads 12.
        // The menu then needs 15 lines: the heading, 12 items, a blank line and the selected id.
        const int items = menu.lines[0].mid(c.name.size()).section(' ', 0, 0).toInt();
        EXPECT_EQ(menu.lines[0], c.name + QString::number(items) + " menu items");
        ASSERT_EQ(menu.lines.size(), items + 3) << shown(menu);
        QString firstId;
        for (int i = 1; i <= items; ++i) {
            const QString& item = menu.lines[i];
            // An item is either a voice, whose id stands in the closing square brackets, or a
            // disabled heading without an id. Both patterns are static, so they are compiled once
            // and not per item.
            static const QRegularExpression voice(QStringLiteral(R"(^  .+   \[(.+)\]$)")),
                heading(QStringLiteral(R"(^  .+   \(heading, enabled=false\)$)"));
            const auto m = voice.match(item);
            EXPECT_TRUE(m.hasMatch() || heading.match(item).hasMatch()) << item.toStdString();
            // Headings may come before the first voice, so the first row that carries an id
            // counts, not simply the first row.
            if (m.hasMatch() && firstId.isEmpty()) firstId = m.captured(1);
        }
        EXPECT_FALSE(firstId.isEmpty()) << shown(menu);
        EXPECT_EQ(menu.lines[items + 1], "");
        EXPECT_EQ(menu.lines[items + 2], "selected id: " + firstId);
    }
    const ModeRun unknown = listing({"--voice-menu", "en"});  // codes match exactly
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(unknown.lines.isEmpty()) << shown(unknown);
    EXPECT_TRUE(unknown.errors.contains("no such language: en\n")) << shown(unknown);

    // System voices of languages no engine voice serves: never English.
    const ModeRun appleOnly = listing({"--apple-only-voices"});
    ASSERT_EQ(appleOnly.status, 0) << shown(appleOnly);
    ASSERT_FALSE(appleOnly.lines.isEmpty()) << shown(appleOnly);
    QStringList codes;
    for (const QString& line : appleOnly.lines) {
        const QString code = line.section(' ', 0, 0);
        codes << code;
        EXPECT_FALSE(code.startsWith("en")) << line.toStdString();
        // Ties this listing to the earlier --languages run: the code must have been listed there,
        // with no engine voice counted.
        ASSERT_TRUE(byCode.count(code)) << line.toStdString();
        EXPECT_EQ(byCode[code].kokoro + byCode[code].supertonic, 0) << line.toStdString();
        // The ids are compared with what this test process finds itself, so the check does not
        // rest on the printed listings alone.
        const auto apple = ProviderRegistry::appleVoices();
        ASSERT_TRUE(apple.count(code)) << line.toStdString();
        // Everything after the first space is the id, so an id that contains spaces stays whole.
        const QString id = line.section(' ', 1);
        EXPECT_TRUE(std::any_of(apple.at(code).begin(), apple.at(code).end(), [&](const VoiceOption& v) {
            return v.id == id;
        })) << line.toStdString();
    }
    // Sorting a copy keeps duplicates, so a code that appears on several lines does not fail the
    // order check.
    QStringList sorted = codes;
    sorted.sort();
    EXPECT_EQ(codes, sorted);

    // One row of seven columns per available language with a default voice,
    // by code; system voices carry a quality word, engine voices "-".
    const ModeRun routes = listing({"--upgrade-routes"});
    ASSERT_EQ(routes.status, 0) << shown(routes);
    ASSERT_GE(routes.lines.size(), 3) << shown(routes);
    EXPECT_EQ(routes.lines[0], "engine running");
    EXPECT_EQ(routes.lines[1], "language\tcode\tchosen voice\tprovider\tquality\told offer\tnew route");
    QStringList routeCodes;
    for (int i = 2; i < routes.lines.size(); ++i) {
        const QStringList columns = routes.lines[i].split('\t');
        ASSERT_EQ(columns.size(), 7) << routes.lines[i].toStdString();
        routeCodes << columns[1];
        const bool apple = columns[3] == "apple";
        // The quality column depends on the provider column: a system voice needs one of the four
        // words, where "?" is also accepted, and other voices need "-".
        EXPECT_TRUE(apple ? QStringList({"?", "default", "enhanced", "premium"}).contains(columns[4])
                          : columns[4] == "-")
            << routes.lines[i].toStdString();
        EXPECT_TRUE(columns[5] == "no" || columns[5] == "yes (macOS)") << routes.lines[i].toStdString();
        EXPECT_TRUE(columns[6] == "none" || columns[6] == "macOS steps" || columns[6].startsWith("in-app ("))
            << routes.lines[i].toStdString();
    }
    sorted = routeCodes;
    sorted.sort();
    EXPECT_EQ(routeCodes, sorted);
    ASSERT_TRUE(routeCodes.contains("en-US")) << shown(routes);
    // Row k of routeCodes comes from line k + 2, after the two heading lines. The assertion above
    // matters: for a missing code indexOf gives -1, and the index 1 would quietly pick the column
    // headings.
    const QStringList english = routes.lines[2 + routeCodes.indexOf("en-US")].split('\t');
    EXPECT_NE(english[3], "apple") << "the engine's voice reads English";
    EXPECT_EQ(english[4], "-");
}

// No RunningEngine is made in this test, so it needs the home's port to be unanswered. Both modes
// must still exit with 0 and say so in their first line.
TEST(VoiceListingModes, WithTheEngineStoppedTheLanguagesSayItIsNotRunning) {
    const ModeRun r = listing({"--languages"});
    ASSERT_EQ(r.status, 0) << shown(r);
    ASSERT_GE(r.lines.size(), 3);
    EXPECT_EQ(r.lines[0], "engine not running \u2014 Kokoro languages omitted");
    const ModeRun routes = listing({"--upgrade-routes"});
    ASSERT_EQ(routes.status, 0) << shown(routes);
    // value(0) gives an empty string for an empty list, so a run without output fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(routes.lines.value(0), "engine not running (saved list or none)");
}
