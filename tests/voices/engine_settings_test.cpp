// The settings push and pull against a loopback engine.
#include <gtest/gtest.h>

#include <QFile>

#include "VoicesEnv.h"
#include "core/Log.h"
#include "platform/queues/MainQueue.h"
#include "synthesis/EngineSettings.h"
#include "synthesis/VoiceCatalog.h"

namespace {
// Returns the whole log, or an empty string when it cannot be opened. Tests take its length before
// an action and use mid() afterwards, so they see only the lines that action added.
QString logText() {
    QFile f(Log::url());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The shared starting point for push and pull. Pull rows are judged against it: a reply with only
// a voice must leave the speed at 1.25.
Prefs prefsWith(std::vector<VocabEntry> vocabulary = {}) {
    Prefs p;
    p.voice = "af_heart";
    p.speed = 1.25;
    p.languages = {{"ja-JP", Provider::kokoro, "jf_alpha"}, {"en-US", Provider::kokoro, "af_heart"}};
    p.vocabularyEntries = std::move(vocabulary);
    return p;
}

// Waits for the push to reach the server (or not) and for its log line.
void settle() { RunLoop::spin(0.4); }
}  // namespace

TEST(EngineSettings, PushSendsVoiceSpeedAndSpokenFormsOnly) {
    VoicesEnv& env = VoicesEnv::shared();
    env.reset();
    env.server.setHandler([](const HttpExchange&) { return HttpReply{200, {}}; });
    // NoSay has no spoken form and must be left out of the body. GIF has no language but is kept,
    // with an empty "lang".
    EngineSettings::push(prefsWith({{"Quorline", "Quor-line", "en"}, {"NoSay", "", ""}, {"GIF", "jif", ""}}));
    ASSERT_TRUE(RunLoop::spinUntil([&] { return !env.server.exchanges().empty(); }, 5));
    const auto ex = env.server.exchanges()[0];
    EXPECT_EQ(ex.method, "PUT");
    EXPECT_EQ(ex.path, "/settings");
    EXPECT_EQ(ex.contentType, "application/json");
    // Compared as text, so key order and number format are fixed too. The languages in the prefs
    // do not appear in it.
    EXPECT_EQ(ex.body, R"({"voice":"af_heart","speed":1.25,"pronunciations":[{"term":"Quorline","say":"Quor-line","lang":"en"},)"
                       R"({"term":"GIF","say":"jif","lang":""}]})");
    EXPECT_EQ(EngineSettings::body(prefsWith()), R"({"voice":"af_heart","speed":1.25,"pronunciations":[]})");
}

TEST(EngineSettings, PushLogsFailuresAndSendsNothingWhileTheEngineIsDown) {
    struct Case {
        const char* name;
        bool up;
        HttpReply reply;
        const char* logged;  // nullptr: no line
    };
    // The hung-up row ends at the dash because the check uses contains(), which leaves the reason
    // after it open. A push skipped because the engine is down logs nothing, just like an accepted
    // one.
    const Case cases[] = {
        {"accepted", true, {200, {}}, nullptr},
        {"server error", true, {500, {}}, "settings: engine sync returned 500"},
        {"hung up", true, {200, {}, 0, true}, "settings: engine sync failed \u2014 "},
        {"engine down", false, {200, {}}, nullptr},
    };
    VoicesEnv& env = VoicesEnv::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.reset();
        ProviderRegistry::engineIsUp = [up = c.up] { return up; };
        env.server.setHandler([r = c.reply](const HttpExchange&) { return r; });
        const qsizetype before = logText().size();
        EngineSettings::push(prefsWith());
        // A fixed wait, since two rows must show that no line appears and there is no event to
        // wait for.
        settle();
        EXPECT_EQ(env.server.exchanges().size(), c.up ? 1u : 0u);
        const QString added = logText().mid(before);
        if (c.logged) EXPECT_TRUE(added.contains(QString::fromUtf8(c.logged))) << added.toStdString();
        else EXPECT_FALSE(added.contains("settings: engine sync")) << added.toStdString();
    }
}

TEST(EngineSettings, PullAdoptsOnlyListedVoicesAndSelectableSpeeds) {
    // Builds a voice whose name equals its id, as only id and provider matter to these rows.
    auto k = [](const char* id, Provider p) { return VoiceOption{id, id, p, 0, "Female", std::nullopt, true, {}}; };
    LanguageCapability ja;
    ja.code = "ja-JP";
    ja.voices = {k("jf_alpha", Provider::kokoro), k("st_ja_F1", Provider::supertonic)};
    LanguageCapability fr;
    fr.code = "fr-FR";
    fr.voices = {k("ff_siwis", Provider::kokoro)};
    LanguageCapability ko;
    ko.code = "ko-KR";
    // The missing pack makes kf_x unusable although the catalogue lists it, which is what the
    // missing-pack row relies on.
    ko.needsExtra = "pack";
    ko.voices = {k("kf_x", Provider::kokoro)};
    // The catalogue is shared by the whole process, so the test empties it again at the end.
    VoiceCatalog::shared().adopt({ja, fr, ko}, false);

    struct Case {
        const char* name;
        QByteArray reply;
        bool up;
        // False means the callback must not run at all: pull reports only when a voice or speed
        // was really adopted.
        bool called;
        const char* voice;
        double speed;
        std::vector<LanguagePref> languages;
        const char* logged;
    };
    const std::vector<LanguagePref> start = prefsWith().languages;
    // Adopting st_ja_F1 rewrites the ja-JP preference to supertonic and leaves en-US alone,
    // because the catalogue lists that voice under ja-JP. ff_siwis belongs to fr-FR, which is not
    // among the preferred languages, so only the main voice changes. A speed of 1.3 is taken and
    // 1.33 is not.
    const Case cases[] = {
        {"same voice and speed", R"({"settings":{"voice":"af_heart","speed":1.25}})", true, false, "", 0, {}, nullptr},
        {"selectable speed", R"({"settings":{"voice":"af_heart","speed":1.3}})", true, true, "af_heart", 1.3, start,
         "settings: adopted voice=af_heart speed=1.3 from the engine"},
        {"speed not selectable", R"({"settings":{"speed":1.33}})", true, false, "", 0, {}, nullptr},
        {"voice listed under ja", R"({"settings":{"voice":"st_ja_F1"}})", true, true, "st_ja_F1", 1.25,
         {{"ja-JP", Provider::supertonic, "st_ja_F1"}, {"en-US", Provider::kokoro, "af_heart"}},
         "settings: adopted voice=st_ja_F1 speed=1.25 from the engine"},
        {"voice of a language not read", R"({"settings":{"voice":"ff_siwis","speed":2}})", true, true, "ff_siwis", 2.0, start,
         "speed=2.0 from the engine"},
        {"voice whose pack is missing", R"({"settings":{"voice":"kf_x"}})", true, false, "", 0, {}, nullptr},
        {"unknown voice", R"({"settings":{"voice":"zz_none"}})", true, false, "", 0, {}, nullptr},
        {"no settings", R"({"voice":"st_ja_F1"})", true, false, "", 0, {}, nullptr},
        {"settings not an object", R"({"settings":"st_ja_F1"})", true, false, "", 0, {}, nullptr},
        {"not JSON", "<", true, false, "", 0, {}, nullptr},
        {"engine down", R"({"settings":{"speed":1.3}})", false, false, "", 0, {}, nullptr},
    };
    VoicesEnv& env = VoicesEnv::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.reset();
        ProviderRegistry::engineIsUp = [up = c.up] { return up; };
        env.server.setHandler([r = c.reply](const HttpExchange&) { return HttpReply{200, r}; });
        const qsizetype before = logText().size();
        std::optional<Prefs> got;
        bool onMain = false;
        // The callback writes to locals by reference, so the loop below has to spin before they
        // are read.
        EngineSettings::pull(prefsWith(), [&](const Prefs& p) {
            got = p;
            onMain = MainQueue::isMainThread();
        });
        // The 5 s is only an upper limit, as the spin ends with the callback. Where none is
        // expected, the full 0.5 s passes to show that it stays away.
        RunLoop::spinUntil([&] { return got.has_value(); }, c.called ? 5 : 0.5);
        EXPECT_EQ(env.server.exchanges().size(), c.up ? 1u : 0u);
        if (c.up) {
            EXPECT_EQ(env.server.exchanges()[0].method, "GET");
        }
        ASSERT_EQ(got.has_value(), c.called);
        const QString added = logText().mid(before);
        if (!c.called) {
            EXPECT_FALSE(added.contains("settings: adopted"));
            // got is empty here, and the checks below would dereference it.
            continue;
        }
        EXPECT_TRUE(onMain);
        EXPECT_EQ(got->voice, c.voice);
        // Exact equality works for doubles here because the JSON text and the literal parse to the
        // same value.
        EXPECT_EQ(got->speed, c.speed);
        EXPECT_EQ(got->languages, c.languages);
        EXPECT_TRUE(added.contains(c.logged)) << added.toStdString();
    }
    VoiceCatalog::shared().adopt({}, false);
}
