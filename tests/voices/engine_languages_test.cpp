// The engine language list against a real loopback server, its cache, and
// language-pack installs.
#include <gtest/gtest.h>

#include "VoicesEnv.h"
#include "platform/queues/MainQueue.h"

using ProviderRegistry::Json;

namespace {
// The extra "other" key beside "languages" lets a test tell whether only the inner array is cached
// or the whole reply.
const QByteArray kTwoEntries =
    R"({"languages":[{"code":"ja-JP","provider":"kokoro","voices":[{"id":"jf_alpha","name":"Alpha"}]},)"
    R"({"code":"ko-KR","provider":"supertonic","voices":[{"id":"st_ko_F1"}]}],"other":1})";
// Already in the cached form, a bare array with no "languages" wrapper. Its en-US entry is in
// neither live entry, so a result shows at once which source it came from.
const QByteArray kOldCache = R"([{"code":"en-US","voices":[{"id":"af_heart"}]}])";

// With the last argument false, malformed input gives a discarded value instead of an exception,
// so a bad cache shows up as a failed comparison.
Json parsed(const QByteArray& b) { return Json::parse(b.constData(), b.constData() + b.size(), nullptr, false); }
}  // namespace

TEST(EngineLanguages, LiveListIsReturnedAndCachedAsTheBareArray) {
    VoicesEnv& env = VoicesEnv::shared();
    // Seeding the old list first makes the later byte check prove a replacement, not just a first
    // write.
    env.reset(&kOldCache);
    env.server.setHandler([](const HttpExchange&) { return HttpReply{200, kTwoEntries}; });
    const auto list = ProviderRegistry::kokoroLanguages(2);
    ASSERT_TRUE(list.langs.has_value());
    EXPECT_FALSE(list.cached);
    EXPECT_EQ(list.langs->size(), 2u);
    ASSERT_EQ(env.server.exchanges().size(), 1u);
    EXPECT_EQ(env.server.exchanges()[0].method, "GET");
    EXPECT_EQ(env.server.exchanges()[0].path, "/languages");
    // Exactly the array, compact, in the engine's key order.
    EXPECT_EQ(parsed(VoicesEnv::cacheBytes()), parsed(kTwoEntries)["languages"]);
    // The byte comparison also catches added whitespace, which the parsed comparison above would
    // accept.
    EXPECT_EQ(VoicesEnv::cacheBytes(), QByteArray::fromStdString(parsed(kTwoEntries)["languages"].dump()));
}

// Every reply that is not a usable live list falls back to the cache and
// leaves it as it was.
TEST(EngineLanguages, TheCacheServesEveryBadOrMissingReply) {
    // The reply and the engine state vary separately, so the last row can pair a perfectly good
    // reply with an engine that is down.
    struct Case {
        const char* name;
        HttpReply reply;
        bool engineUp;
    };
    // After status and body, a reply takes a delay and then a flag that withholds the answer. The
    // late row holds a valid list for 2.2 s against a time-out of 0.5 s, so it is refused for its
    // timing alone.
    const Case cases[] = {
        {"error status", {503, R"({"languages":[]})"}, true},
        {"languages is a string", {200, R"({"languages":"en"})"}, true},
        {"languages holds a non-object", {200, R"({"languages":[1]})"}, true},
        {"not JSON", {200, "<html>"}, true},
        {"empty body", {200, ""}, true},
        {"late reply", {200, kTwoEntries, 2.2}, true},
        {"no reply at all", {200, {}, 0, true}, true},
        {"engine down", {200, kTwoEntries}, false},
    };
    VoicesEnv& env = VoicesEnv::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.reset(&kOldCache);
        // Set after reset, since later tests call reset alone and still expect a live engine. The
        // flag is copied into the lambda because the hook stays installed after this loop variable
        // has gone.
        ProviderRegistry::engineIsUp = [up = c.engineUp] { return up; };
        env.server.setHandler([r = c.reply](const HttpExchange&) { return r; });
        const auto start = std::chrono::steady_clock::now();
        const auto list = ProviderRegistry::kokoroLanguages(0.5);
        // The wait is bounded by the time-out given, not by the engine; this only catches a hang.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        ASSERT_TRUE(list.langs.has_value());
        EXPECT_TRUE(list.cached);
        EXPECT_EQ(*list.langs, parsed(kOldCache));
        // An engine reported down is not asked at all. In the other rows the request did arrive,
        // so the fallback there comes from the reply or its absence.
        EXPECT_EQ(env.server.exchanges().empty(), !c.engineUp);
        EXPECT_EQ(VoicesEnv::cacheBytes(), kOldCache);
    }
    // The late reply arrives after the wait and changes nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    // The late reply is due 2.2 s after its request. The 0.5 s wait and the 2 s sleep add up to at
    // least 2.5 s, so this check runs after it.
    EXPECT_EQ(VoicesEnv::cacheBytes(), kOldCache);
}

// An empty array is a valid answer, unlike the malformed replies above: the caller gets it with
// cached false. It is still not written, so the returned list and the cache differ afterwards.
TEST(EngineLanguages, AnEmptyLiveListIsLiveButKeepsTheCache) {
    VoicesEnv& env = VoicesEnv::shared();
    env.reset(&kOldCache);
    env.server.setHandler([](const HttpExchange&) { return HttpReply{200, R"({"languages":[]})"}; });
    const auto list = ProviderRegistry::kokoroLanguages(2);
    ASSERT_TRUE(list.langs.has_value());
    EXPECT_TRUE(list.langs->empty());
    EXPECT_FALSE(list.cached);
    EXPECT_EQ(VoicesEnv::cacheBytes(), kOldCache);
}

// Covers an absent cache, an object, an array of non-objects and text that is not JSON. The cached
// flag is true even though there is no list, so callers must test langs and not rely on the flag.
TEST(EngineLanguages, NoCacheAndNoEngineGiveNoList) {
    for (const QByteArray& bad : {QByteArray(), QByteArray("{}"), QByteArray("[1,2]"), QByteArray("nope")}) {
        VoicesEnv& env = VoicesEnv::shared();
        // A null QByteArray stands for no cache file and is passed as nullptr; the other values
        // are written as they are.
        env.reset(bad.isNull() ? nullptr : &bad);
        ProviderRegistry::engineIsUp = [] { return false; };
        const auto list = ProviderRegistry::kokoroLanguages(1);
        EXPECT_FALSE(list.langs.has_value()) << bad.constData();
        EXPECT_TRUE(list.cached);
    }
}

TEST(EngineLanguages, CachedKokoroVoiceSkipsWhatCannotReadYet) {
    struct Case {
        const char* name;
        QByteArray cache;
        // Matched against the start of an entry's code: "ja" reaches both ja-JP and ja-XX.
        const char* prefix;
        std::optional<std::pair<QString, QString>> expected;
    };
    // A needs_extra key rules its entry out even when the value is null, so presence counts and
    // not content. Only the first voice of an entry is considered: when it has no id, af_sky
    // behind it is not used. An entry with an empty voices list is passed over, and the search
    // goes on to en-GB.
    const Case cases[] = {
        {"pack missing, second entry usable",
         R"([{"code":"ja-JP","needs_extra":"ja","voices":[{"id":"jf_alpha"}]},{"code":"ja-XX","voices":[{"id":"jf_nezumi"}]}])",
         "ja", std::pair<QString, QString>{"ja-XX", "jf_nezumi"}},
        {"only a pack-missing entry", R"([{"code":"ja-JP","needs_extra":null,"voices":[{"id":"jf_alpha"}]}])", "ja", std::nullopt},
        {"no provider counts as kokoro", R"([{"code":"en-US","voices":[{"id":"af_heart"}]}])", "en",
         std::pair<QString, QString>{"en-US", "af_heart"}},
        {"supertonic never answers", R"([{"code":"ko-KR","provider":"supertonic","voices":[{"id":"st_ko_F1"}]}])", "ko", std::nullopt},
        {"first voice without an id", R"([{"code":"en-US","voices":[{"name":"x"},{"id":"af_sky"}]}])", "en", std::nullopt},
        {"empty voices", R"([{"code":"en-US","voices":[]},{"code":"en-GB","voices":[{"id":"bf_emma"}]}])", "en",
         std::pair<QString, QString>{"en-GB", "bf_emma"}},
        {"not an array", R"({"code":"en-US"})", "en", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoicesEnv::shared().reset(&c.cache);
        const auto got = ProviderRegistry::cachedKokoroVoice(c.prefix);
        // Fatal on purpose: once both sides agree, testing got alone makes it valid to dereference
        // both optionals below.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->code, c.expected->first);
            EXPECT_EQ(got->id, c.expected->second);
        }
    }
}

namespace {
struct InstallOutcome {
    bool called = false;
    bool onMain = false;
    std::optional<ProviderRegistry::InstallFailure> failure;
};

// Starts an install and spins the run loop until the callback or 10 s have passed. The outcome is
// held by shared_ptr because a callback that comes after the time-out would otherwise write to a
// dead stack frame.
InstallOutcome install(const QString& code, bool* beforeReturn = nullptr) {
    auto out = std::make_shared<InstallOutcome>();
    ProviderRegistry::installExtra(code, [out](const std::optional<ProviderRegistry::InstallFailure>& f) {
        out->called = true;
        out->onMain = MainQueue::isMainThread();
        out->failure = f;
    });
    // Must be read before the loop spins. It then tells a callback made inside installExtra from
    // one delivered later.
    if (beforeReturn) *beforeReturn = out->called;
    RunLoop::spinUntil([&] { return out->called; }, 10);
    return *out;
}
}  // namespace

TEST(EngineLanguages, PackInstallsMapEachOutcome) {
    using Kind = ProviderRegistry::EngineError::Kind;
    struct Case {
        const char* name;
        HttpReply reply;
        // What prepareEngine returns. False must end the install before any request is sent.
        bool ready;
        bool ok;
        std::optional<Kind> kind;
        QString description;
    };
    // A refusal is described by the reply's "message" when that is a string, otherwise by the
    // status: 409 with a message gives "pack busy", while 404 with the number 3 gives "HTTP 404".
    // The body of a 200 is not looked at.
    const Case cases[] = {
        {"installed", {200, "ignored"}, true, true, std::nullopt, {}},
        {"refused with a message", {409, R"({"message":"pack busy"})"}, true, false, Kind::refused, "pack busy"},
        {"server error, not JSON", {500, "oops"}, true, false, Kind::refused, "HTTP 500"},
        {"message not a string", {404, R"({"message":3})"}, true, false, Kind::refused, "HTTP 404"},
        {"engine cannot be started", {200, {}}, false, false, Kind::unreachable, "The reading engine is not running."},
    };
    VoicesEnv& env = VoicesEnv::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.reset();
        ProviderRegistry::prepareEngine = [r = c.ready] { return r; };
        env.server.setHandler([r = c.reply](const HttpExchange&) { return r; });
        // Starts as true so that the check below proves install() overwrote it.
        bool early = true;
        const InstallOutcome out = install("ja-JP", &early);
        ASSERT_TRUE(out.called);
        // Holds even when the engine cannot be started: that failure also arrives after the call
        // has returned.
        EXPECT_FALSE(early);
        EXPECT_TRUE(out.onMain);
        EXPECT_EQ(!out.failure.has_value(), c.ok);
        if (c.kind) {
            ASSERT_TRUE(out.failure && out.failure->engine);
            EXPECT_EQ(out.failure->engine->kind, *c.kind);
            EXPECT_EQ(out.failure->errorDescription(), c.description);
        }
        if (c.ready) {
            ASSERT_EQ(env.server.exchanges().size(), 1u);
            EXPECT_EQ(env.server.exchanges()[0].method, "POST");
            EXPECT_EQ(env.server.exchanges()[0].path, "/languages/ja-JP/install");
            EXPECT_TRUE(env.server.exchanges()[0].body.isEmpty());
        } else {
            EXPECT_TRUE(env.server.exchanges().empty());
        }
    }
}

// A dropped connection gives a failure with no engine error inside, so code that reads
// failure->engine must check it first. The description must still have text, but its wording is
// not fixed here.
TEST(EngineLanguages, AHungUpInstallIsTheTransportError) {
    VoicesEnv& env = VoicesEnv::shared();
    env.reset();
    env.server.setHandler([](const HttpExchange&) { return HttpReply{200, {}, 0, true}; });
    const InstallOutcome out = install("en-US");
    ASSERT_TRUE(out.failure.has_value());
    EXPECT_FALSE(out.failure->engine.has_value());
    EXPECT_FALSE(out.failure->errorDescription().isEmpty());
}

// A code is put into the address path, so anything but a plain code fails at
// once, on the caller's thread, and nothing is sent.
TEST(EngineLanguages, CodesThatAreNotPlainNeverReachTheEngine) {
    VoicesEnv& env = VoicesEnv::shared();
    // Besides separators and spaces, the list has an escaped slash, a query, an empty code and
    // non-ASCII text. Each has to be refused before a path is built.
    for (const char* code : {"ja JP", "../settings", "ja/JP", "ja%2F", "ja?x=1", "", "日本"}) {
        SCOPED_TRACE(code);
        env.reset();
        env.server.setHandler([](const HttpExchange&) { return HttpReply{200, {}}; });
        bool early = false;
        const InstallOutcome out = install(QString::fromUtf8(code), &early);
        EXPECT_TRUE(early);
        ASSERT_TRUE(out.failure && out.failure->engine);
        EXPECT_EQ(out.failure->engine->kind, ProviderRegistry::EngineError::Kind::unreachable);
        // Gives a wrongly sent request time to arrive; without it the empty check could pass too
        // early.
        RunLoop::spin(0.05);
        EXPECT_TRUE(env.server.exchanges().empty());
    }
}
