// --install-extra <code>: installs an engine language pack and says how it
// went. --catalog-refresh-test: a stale saved voice list (its Supertonic
// languages removed) is replaced once the engine comes up.
#include <QFile>
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>

#include "devtools/ModeOutput.h"
#include "platform/queues/GlobalQueue.h"
#include "platform/queues/RunLoop.h"
#include "shell/app/DevModes.h"
#include "synthesis/EngineLanguages.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"
#include "synthesis/VoiceCatalog.h"
#include "synthesis/VoiceDiscovery.h"

using ModeOutput::line;

namespace {

constexpr double kInstallLimit = 900;
constexpr double kStepLimit = 120;
// A catalogue that never finishes must not hold the check: after this the
// check goes on with what the catalogue holds.
constexpr double kCatalogueLimit = 60;

// Counts the usable ko-KR voices that come from a provider other than Apple. A catalogue without a
// Korean entry gives 0, the same as an entry with only Apple voices, so callers can't tell the two
// apart.
int koreanEngineVoices() {
    const std::optional<LanguageCapability> korean = VoiceCatalog::shared().capability(QStringLiteral("ko-KR"));
    if (!korean) return 0;
    int n = 0;
    for (const VoiceOption& v : korean->usableVoices())
        if (v.provider != Provider::apple) ++n;
    return n;
}

// Starts a refresh and blocks until its callback has run or the limit is reached; false means the
// limit came first. The flag is shared with the callback, because a refresh that finishes after
// the wait has ended still writes to it.
bool refreshCatalogue() {
    auto done = std::make_shared<std::atomic<bool>>(false);
    VoiceCatalog::shared().refresh([done] { done->store(true); });
    return RunLoop::spinUntil([&] { return done->load(); }, kCatalogueLimit, 0.05);
}

// The saved list less its Supertonic languages; false when there is no list
// of objects to make stale.
bool makeStale(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // With exceptions switched off, malformed text gives a discarded value. That value is not an
    // array, so the shape check below turns it into false as well.
    nlohmann::json list = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    file.close();
    if (!list.is_array() || !std::all_of(list.begin(), list.end(), [](const auto& e) { return e.is_object(); }))
        return false;
    // An entry without a provider is kept. Only an explicit "supertonic" provider is left out.
    nlohmann::json kept = nlohmann::json::array();
    for (const auto& entry : list)
        if (!(entry.contains("provider") && entry["provider"] == "supertonic")) kept.push_back(entry);
    // The same QFile is opened a second time, now for writing. Truncating matters because the
    // filtered list can be shorter than the old one, and leftover bytes would make the JSON
    // invalid.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(QByteArray::fromStdString(kept.dump()));
    return true;
}

}  // namespace

QL_DEV_MODE(installExtra, "--install-extra") {
    struct Outcome {
        bool arrived = false;
        std::optional<ProviderRegistry::InstallFailure> failure;
    };
    // Shared with the callback rather than captured by reference: after a timeout this function
    // returns, and an answer that comes later still needs somewhere to write.
    auto outcome = std::make_shared<Outcome>();
    ProviderRegistry::installExtra(arguments[flagIndex + 1], [outcome](const auto& failure) {
        outcome->failure = failure;
        outcome->arrived = true;
    });
    RunLoop::spinUntil([&] { return outcome->arrived; }, kInstallLimit, 0.1);
    // Checked before the failure, since an empty failure means success only once the callback has
    // run.
    if (!outcome->arrived) {
        line(QStringLiteral("timed out"));
        return 1;
    }
    if (outcome->failure) {
        line("failed: " + outcome->failure->errorDescription());
        return 1;
    }
    line(QStringLiteral("installed"));
    return 0;
}

QL_DEV_MODE(catalogRefreshTest, "--catalog-refresh-test") {
    // With the engine already running, the first refresh could find its voices at once, and the
    // stale state this check starts from would never be seen.
    if (TTSClient::isUp()) {
        line(QStringLiteral("FAIL: precondition \u2014 the engine must be stopped first"));
        return 1;
    }
    const QString path = ProviderRegistry::cachePath();
    if (!makeStale(path)) {
        line("FAIL: no saved voice list at " + path + " to make stale");
        return 1;
    }
    refreshCatalogue();
    const int before = koreanEngineVoices();
    // Both conditions are needed for a pass to mean anything: the list has to come from the saved
    // file, and Korean must start with no engine voices. Otherwise voices found at the end might
    // have been there from the start.
    if (!VoiceCatalog::shared().listIsCached() || before > 0) {
        line(QStringLiteral("FAIL: precondition \u2014 expected the stale saved list (cached=") +
             (VoiceCatalog::shared().listIsCached() ? "true" : "false") +
             ", ko engine voices=" + QString::number(before) + ")");
        return 1;
    }
    line(QStringLiteral("stale list loaded: Korean has no engine voices"));

    // A discovery that starts now, held until the engine is up: its stale
    // answer must not be the last word.
    const int noted = ProviderRegistry::discoveries();
    // The semaphore starts at zero, so whoever acquires it waits for a release. It is installed
    // before the refresh below, so that this refresh's discovery meets it.
    auto gate = std::make_shared<QSemaphore>(0);
    ProviderRegistry::setTestGate(gate);
    VoiceCatalog::shared().refresh();
    // Waits for the count to pass the noted one, so that the discovery is under way before the
    // engine is asked to start.
    RunLoop::spinUntil([&] { return ProviderRegistry::discoveries() > noted; }, kStepLimit, 0.05);

    // -1 means no answer yet, 0 that the engine did not start, 1 that it did. The start runs on a
    // background queue while this thread keeps spinning.
    auto started = std::make_shared<std::atomic<int>>(-1);
    GlobalQueue::async([started] { started->store(Supervisor::shared().prepareReading() ? 1 : 0); });
    RunLoop::spinUntil([&] { return started->load() >= 0; }, kStepLimit, 0.05);
    // Covers a refused start (0) and a timeout (still -1). The gate is taken out and released here
    // too, so that the held discovery is not left waiting when the mode ends.
    if (started->load() != 1) {
        ProviderRegistry::setTestGate(nullptr);
        gate->release();
        line(QStringLiteral("FAIL: engine did not start"));
        return 1;
    }
    // Half a second passes with the engine up and the old discovery still held, so that its answer
    // arrives after the start and not together with it. The gate is then removed before the
    // release, which keeps later discoveries from being held by it.
    RunLoop::spin(0.5);
    ProviderRegistry::setTestGate(nullptr);
    gate->release();

    // Ends as soon as one Korean engine voice shows up. The verdict below counts again, so it
    // reports the state after the wait and not the reason the wait ended.
    RunLoop::spinUntil([] { return koreanEngineVoices() > 0; }, kCatalogueLimit, 0.05);
    line("discoveries: " + QString::number(ProviderRegistry::discoveries() - noted));
    if (const int n = koreanEngineVoices(); n > 0) {
        line("PASS: Korean has " + QString::number(n) + " engine voices after the engine came up");
        return 0;
    }
    line(QStringLiteral("FAIL: the stale list was kept after the engine came up"));
    return 1;
}
