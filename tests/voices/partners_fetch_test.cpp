// Fetching partner voices ahead through the engine, and which are missing.
#include <gtest/gtest.h>

#include <QFile>

#include "VoicesEnv.h"
#include "core/Log.h"
#include "platform/queues/MainQueue.h"
#include "synthesis/VoiceCatalog.h"
#include "synthesis/VoicePartners.h"

namespace {
// Drives VoicePartners::fetch against a test server and compares the ids it hands back, the log
// line it leaves and the request it sends, then checks VoicePartners::missing against a hand-built
// catalogue. The asynchronous fetch is turned into a plain return value: its callback fills a
// shared Fetched while the run loop spins. Both tests work on shared objects, so the first resets
// the environment for each case and the second leaves the catalogue empty when it ends.
struct Fetched {
    bool done = false;
    bool onMain = false;
    QStringList ids;
};

Fetched fetch(const QStringList& ids) {
    // Shared with the callback rather than held on the stack, so a callback that arrives after
    // spinUntil has given up still writes to live memory.
    auto out = std::make_shared<Fetched>();
    VoicePartners::fetch(ids, [out](const QStringList& got) {
        out->done = true;
        out->onMain = MainQueue::isMainThread();
        out->ids = got;
    });
    RunLoop::spinUntil([&] { return out->done; }, 10);
    return *out;
}

QString logText() {
    QFile f(Log::url());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
}  // namespace

TEST(PartnerFetch, PostsTheIdsAndReportsWhatTheEngineFetched) {
    VoicesEnv& env = VoicesEnv::shared();
    struct Case {
        const char* name;
        HttpReply reply;
        QStringList expected;
        const char* logged;
    };
    const Case cases[] = {
        {"fetched", {200, R"({"fetched":["jf_gongitsune"]})"}, {"jf_gongitsune"}, R"(fetched ["jf_gongitsune"] of ["af_heart", "jf_gongitsune"])"},
        {"status is not examined", {500, R"({"fetched":["af_heart"]})"}, {"af_heart"}, R"(fetched ["af_heart"] of)"},
        {"member of another type", {200, R"({"fetched":[1]})"}, {}, R"(fetched [] of ["af_heart", "jf_gongitsune"])"},
        {"not JSON", {200, "x"}, {}, "fetched [] of"},
        {"engine gone", {200, {}, 0, true}, {}, R"(fetched [] of ["af_heart", "jf_gongitsune"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.reset();
        env.server.setHandler([r = c.reply](const HttpExchange&) { return r; });
        // The log is searched from this offset on, because an earlier case's line could otherwise
        // satisfy a later one: two cases expect "fetched [] of" with the same ids.
        const qsizetype before = logText().size();
        const Fetched got = fetch({"af_heart", "jf_gongitsune"});
        ASSERT_TRUE(got.done);
        EXPECT_TRUE(got.onMain);
        EXPECT_EQ(got.ids, c.expected);
        EXPECT_TRUE(logText().mid(before).contains(QString::fromUtf8("voice partners: ") + c.logged));
        // Exactly one request per case: an unusable reply must not be retried, and the reset must
        // have dropped the previous case's exchange.
        ASSERT_EQ(env.server.exchanges().size(), 1u);
        const auto& ex = env.server.exchanges()[0];
        EXPECT_EQ(ex.path, "/models/kokoro/voices/prefetch");
        EXPECT_EQ(ex.contentType, "application/json");
        EXPECT_EQ(ex.body, R"({"voices":["af_heart","jf_gongitsune"]})");
    }
}

TEST(PartnerFetch, MissingNamesOnlyListedKokoroVoicesNotYetDownloaded) {
    VoiceCatalog& catalog = VoiceCatalog::shared();
    auto k = [](const char* id, bool fetched) { return VoiceOption{id, id, Provider::kokoro, 0, "Female", std::nullopt, fetched, {}}; };
    LanguageCapability en;
    en.code = "en-US";
    en.preferred = Provider::kokoro;
    en.voices = {k("af_heart", true), k("af_sarah", false)};
    LanguageCapability ja;
    ja.code = "ja-JP";
    ja.preferred = Provider::kokoro;
    ja.voices = {k("jf_alpha", false), k("jf_gongitsune", false)};
    catalog.adopt({en, ja}, false);
    const std::vector<LanguagePref> langs = {{"en-US", Provider::kokoro, "af_heart"}, {"ja-JP", Provider::kokoro, "jf_alpha"}};
    // af_heart is already fetched and drops out. The second argument takes further ids out of the
    // answer, as jf_alpha shows in the next check.
    EXPECT_EQ(VoicePartners::missing(langs, {}), (QStringList{"af_sarah", "jf_alpha", "jf_gongitsune"}));
    EXPECT_EQ(VoicePartners::missing(langs, {"jf_alpha"}), (QStringList{"af_sarah", "jf_gongitsune"}));
    ja.needsExtra = "misaki[ja]";  // its Kokoro voices are not listed as usable
    // The adopted list holds copies, so the change to ja counts only once it is adopted again.
    catalog.adopt({en, ja}, false);
    EXPECT_EQ(VoicePartners::missing(langs, {}), (QStringList{"af_sarah"}));
    catalog.adopt({}, false);
}
