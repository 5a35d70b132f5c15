// The supervisor's states: publishing once per change in a fixed order, the
// status line, how client reports become states, and the dictation model.
#include <QFile>
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "core/Constants.h"
#include "platform/queues/NotificationCenter.h"
#include "platform/queues/RunLoop.h"
#include "recognition/PocketsphinxBackend.h"
#include "recognition/ScriptedSpeechBackend.h"
#include "synthesis/EngineTexts.h"
#include "synthesis/Supervisor.h"

using namespace enginetest;
using S = EngineState;

namespace {

// A private supervisor over a scripted model, and the script to steer it.
struct ScriptedSupervisor {
    // Not owned: it points into the backend held by the supervisor's engine, so it is valid only
    // as long as `supervisor` lives.
    ScriptedSpeechBackend* model = nullptr;
    std::unique_ptr<Supervisor> supervisor;
};

// The two flags choose the situation: (false, true) is a missing model, (true, false) one that is
// there but fails to load, and (true, true) one that works.
ScriptedSupervisor scriptedSupervisor(bool present, bool loads) {
    auto backend = std::make_unique<ScriptedSpeechBackend>();
    backend->script.present = present;
    backend->script.loads = loads;
    ScriptedSupervisor s;
    // Taken before the move below, which leaves `backend` empty.
    s.model = backend.get();
    s.supervisor =
        Supervisor::makePrivate(std::make_unique<WhisperEngine>(NotificationCenter::shared(), std::move(backend)));
    return s;
}

}  // namespace

TEST(Supervisor, PublishesEachChangeOnceInOrder) {
    home();
    auto sup = Supervisor::makePrivate();
    // All three ways of publishing append to this one list, so it records their order relative to
    // each other as well as their number.
    std::vector<std::string> events;
    sup->onStatus = [&](const std::optional<QString>& line) {
        events.push_back("status " + line.value_or("none").toStdString());
    };
    sup->onChange = [&] { events.push_back("change"); };
    auto token = NotificationCenter::shared().addObserver(
        QString::fromLatin1(NotificationName::engineStateChanged),
        [&](const Notification&) { events.push_back("posted"); }, sup.get());

    sup->setReading(S::warming("a"));
    RunLoop::spin(0.05);
    sup->setReading(S::warming("a"));
    RunLoop::spin(0.05);
    // The second setReading() passed an equal state and added nothing, so two calls leave one
    // group of three events.
    EXPECT_EQ(events, (std::vector<std::string>{"status a", "change", "posted"}));
    sup->setReading(S::warming("b"));
    sup->applyProgress(EngineProcess::InstallProgress{0.5, "half", std::nullopt});
    sup->applyProgress(EngineProcess::InstallProgress{0.5, "half", std::nullopt});
    sup->applyProgress(EngineProcess::InstallProgress{0.5, "half", 12});
    RunLoop::spin(0.05);
    // Four changes of three events each: warming "a", warming "b", the first progress, and the
    // progress whose time left became 12. The repeated equal progress adds none. The last three
    // changes were made without running the loop between them, and they are still published one by
    // one.
    EXPECT_EQ(events.size(), 12u) << "one publication per real change";
}

TEST(Supervisor, StatusLineAndClientReports) {
    home();
    auto sup = Supervisor::makePrivate();
    struct Line {
        S reading, dictation;
        std::optional<QString> expected;
    };
    // Which state supplies the line depends on its kind first. A failure beats warming on either
    // side, and an installation of the reading engine beats a warming dictation model. When both
    // have failed, reading's text is shown. A ready reading engine leaves the line to dictation,
    // and two idle states give no line.
    const std::vector<Line> lines = {
        {S::failed("r"), S::failed("d"), QString("r")}, {S::warming("r"), S::failed("d"), QString("d")},
        {S::ready(), S::warming("d"), QString("d")},    {S::installing("r"), S::warming("d"), QString("r")},
        {S::idle(), S::idle(), std::nullopt},
    };
    for (const Line& l : lines) {
        sup->setReading(l.reading);
        sup->setDictation(l.dictation);
        EXPECT_EQ(sup->statusLine(), l.expected)
            << l.reading.describe().toStdString() << " / " << l.dictation.describe().toStdString();
    }
    // A report carries only text, so the state is derived from it. "Something installing" shows
    // that a text other than the fixed ones can also mean an installation, and no text at all
    // means ready.
    const std::vector<std::pair<std::optional<QString>, S>> reports = {
        {EngineTexts::warming(), S::warming(EngineTexts::warming())},
        {EngineTexts::firstRun(), S::installing(EngineTexts::firstRun())},
        {EngineTexts::setupFailed(), S::failed(EngineTexts::setupFailed())},
        {EngineTexts::didNotStartIn(kSupportDir()), S::failed(EngineTexts::didNotStartIn(kSupportDir()))},
        {QString("Something installing"), S::installing("Something installing")},
        {std::nullopt, S::ready()},
    };
    // Each report is applied on top of the state the previous one left, so the rows also check
    // that a failure gives way to a later installing or ready report.
    for (const auto& [text, state] : reports) {
        sup->applyStatus(text);
        EXPECT_EQ(sup->reading(), state) << text.value_or("none").toStdString();
    }
    RunLoop::spin(0.05);
}

TEST(Supervisor, PreparesTheDictationModel) {
    home();
    // Prewarming and preparing differ when the model is missing: prewarmDictation() leaves the
    // state idle, while prepareDictation() returns false and leaves the reason in the dictation
    // state.
    auto missing = scriptedSupervisor(false, true);
    Supervisor& sup = *missing.supervisor;
    sup.prewarmDictation();  // nothing to do without the model
    EXPECT_EQ(sup.dictation(), S::idle());

    EXPECT_FALSE(sup.prepareDictation());
    EXPECT_EQ(sup.dictation(), S::failed(EngineTexts::text("Speech model not installed — run first-time setup")));
    // Once installation progress has been reported, the same missing model gets a different text:
    // it is described as still downloading, and the user is no longer told to run the setup.
    sup.applyProgress(EngineProcess::InstallProgress{0.2, "x", std::nullopt});
    EXPECT_FALSE(sup.prepareDictation());
    EXPECT_EQ(sup.dictation(),
              S::failed(EngineTexts::text("Dictation's speech model is still downloading. Try again in a minute.")));

    // The model is present here, so preparing gets as far as loading it, and the failure names the
    // model's path instead of asking for setup.
    auto damaged = scriptedSupervisor(true, false);
    EXPECT_FALSE(damaged.supervisor->prepareDictation());
    EXPECT_EQ(damaged.supervisor->dictation(), S::failed("Could not load the speech model at /scripted/model"));
    EXPECT_FALSE(damaged.supervisor->isInstalled()) << "the reading engine is not installed in the test home";

    auto loading = scriptedSupervisor(true, true);
    EXPECT_TRUE(loading.supervisor->prepareDictation());
    EXPECT_TRUE(loading.supervisor->whisper().isWarm());
    EXPECT_EQ(loading.supervisor->dictation(), S::ready());
    // Shutting down unloads the model as well as resetting the state from ready to idle. The
    // reason given for the unload is kept and can still be read afterwards.
    loading.supervisor->shutdown();
    EXPECT_FALSE(loading.supervisor->whisper().isWarm());
    EXPECT_EQ(loading.supervisor->whisper().lastUnloadRequest(), QString("idle"));
    EXPECT_EQ(loading.supervisor->dictation(), S::idle());
    RunLoop::spin(0.05);
}

TEST(WhisperEngine, FailsWithTheModelsPath) {
    home();
    // Nothing creates this folder, so the real backend finds no model in it.
    const QString folder = home().support + "/no-model";
    WhisperEngine engine(NotificationCenter::shared(), std::make_unique<PocketsphinxBackend>(folder));
    // warm() hands its failure back as a value, and an empty result means success. align() below
    // throws the same Failure type instead, so callers have to handle both forms.
    const auto missing = engine.warm();
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), WhisperEngine::Failure::Kind::modelMissing);
    EXPECT_EQ(missing->errorDescription(), "Speech model not found at " + folder);
    EXPECT_EQ(engine.lastError(), "Speech model not found at " + folder);
    EXPECT_FALSE(engine.isWarm());
    EXPECT_THROW(engine.align("/nonexistent.wav", "en"), WhisperEngine::Failure);
    // The reason is recorded even though no model was ever loaded.
    engine.unload("sleep");
    EXPECT_EQ(engine.lastUnloadRequest(), QString("sleep"));
}
