#pragma once
// The one in-process speech recogniser. Every use of the model runs on the
// engine's own serial queue; the loaded flag can be read from any thread.
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"

// What the engine runs the model with. The recognition library is not
// available on this platform yet, so the production backend loads nothing.
class SpeechModelBackend {
public:
    struct Word {
        QString text;
        double start = 0, end = 0;
    };
    virtual ~SpeechModelBackend() = default;
    // True when the model file was loaded.
    virtual bool load(const QString& path) = 0;
    virtual void unload() = 0;
    // Words with times over 16 kHz mono samples; none when transcription failed.
    virtual std::optional<std::vector<Word>> align(const std::vector<float>& samples, const QString& language) = 0;
};

class MissingModelBackend : public SpeechModelBackend {
public:
    bool load(const QString&) override { return false; }
    void unload() override {}
    std::optional<std::vector<Word>> align(const std::vector<float>&, const QString&) override { return std::nullopt; }
};

class WhisperEngine {
public:
    struct AlignedWord {
        QString text;  // as heard, possibly with punctuation and blanks
        double start = 0, end = 0;
        bool operator==(const AlignedWord&) const = default;
    };

    class Failure : public std::exception {
    public:
        enum class Kind { modelMissing, loadFailed, decodeFailed, tooShort };
        Failure(Kind kind, QString path = {}) : kind_(kind), path_(std::move(path)) {}
        Kind kind() const { return kind_; }
        const QString& path() const { return path_; }
        QString errorDescription() const;
        const char* what() const noexcept override { return "speech model failure"; }

    private:
        Kind kind_;
        QString path_;
    };

    explicit WhisperEngine(NotificationCenter& sleepCenter = NotificationCenter::shared(),
                           std::unique_ptr<SpeechModelBackend> backend = std::make_unique<MissingModelBackend>());
    WhisperEngine(const WhisperEngine&) = delete;
    WhisperEngine& operator=(const WhisperEngine&) = delete;

    // True while the model is loaded; never waits for the queue.
    bool isWarm() const;
    // Loads the model when it is not loaded yet; none on success.
    std::optional<Failure> warm();
    // Frees the model when one is loaded and records the reason.
    void unload(const QString& reason = QStringLiteral("idle"));
    std::optional<QString> lastUnloadRequest() const;
    // Reads the file as 16 kHz mono and times its words; throws Failure.
    std::vector<AlignedWord> align(const QString& file, const QString& language);

private:
    std::optional<Failure> loadLocked();

    SerialQueue queue_{QStringLiteral("com.quorline.whisper")};
    std::unique_ptr<SpeechModelBackend> backend_;
    mutable std::mutex warmLock_;
    bool resident_ = false;
    std::optional<QString> lastUnloadRequest_;
    NotificationCenter& sleepCenter_;
};
