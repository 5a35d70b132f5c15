#pragma once
// Owns the speech recogniser, knows the state of both engines, prepares each
// on demand and tells the application whenever either state changes.
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/queues/SerialQueue.h"
#include "recognition/WhisperEngine.h"
#include "synthesis/EngineProcess.h"
#include "synthesis/EngineState.h"

class Supervisor {
public:
    // The instance: created on first use, installed as EngineProcess's hooks,
    // never released.
    static Supervisor& shared();
    // A private copy for checks: its own recogniser, not wired to EngineProcess.
    static std::unique_ptr<Supervisor> makePrivate(std::unique_ptr<WhisperEngine> whisper = {});

    WhisperEngine& whisper() { return *whisper_; }
    EngineState reading() const;
    EngineState dictation() const;
    std::optional<EngineProcess::InstallProgress> installProgress() const;

    // Called on the main queue after every change: onStatus with the status
    // line, then onChange; then the notification is posted.
    std::function<void(const std::optional<QString>&)> onStatus;
    std::function<void()> onChange;

    std::optional<QString> statusLine() const;
    bool isInstalled() const;

    bool install();
    bool prepareReading();
    bool prepareDictation();
    void prewarmDictation();
    void shutdown();

    // What EngineProcess reports (the hooks call these on the main queue).
    void applyStatus(const std::optional<QString>& text);
    void applyProgress(const std::optional<EngineProcess::InstallProgress>& progress);

    // Writers; each publishes only a real change.
    void setReading(const EngineState& s);
    void setDictation(const EngineState& s);

    ~Supervisor();

private:
    explicit Supervisor(std::unique_ptr<WhisperEngine> whisper);
    void publish();

    std::unique_ptr<WhisperEngine> whisper_;
    mutable std::mutex lock_;
    EngineState reading_ = EngineState::idle();
    EngineState dictation_ = EngineState::idle();
    std::optional<EngineProcess::InstallProgress> installProgress_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    SerialQueue work_{QStringLiteral("com.quorline.supervisor")};
};
