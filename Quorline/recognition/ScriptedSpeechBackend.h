#pragma once
// A speech model that plays a script: the checks say what each decode
// returns, which languages it hears, and whether loading works, and read
// back what the engine asked of it.
#include <deque>
#include <functional>
#include <mutex>

#include "recognition/SpeechModelBackend.h"

class ScriptedSpeechBackend : public SpeechModelBackend {
public:
    // What the checks set and read; guarded by `lock`, since the engine calls
    // from its own queue.
    struct Script {
        QString modelPath = QStringLiteral("/scripted/model");
        bool present = true;
        bool loads = true;
        QStringList languages{QStringLiteral("en")};
        // Decodes in turn; once used up, every decode returns `fallback`.
        std::deque<std::optional<std::vector<Segment>>> decodes;
        std::optional<std::vector<Segment>> fallback = std::vector<Segment>{};
        std::optional<std::map<QString, float>> probabilities = std::map<QString, float>{};
        // When set, answers each language detection by its sample count instead.
        std::function<std::optional<std::map<QString, float>>(int count)> detect;
        // How long each decode takes, as a decode of real speech would.
        double decodeSeconds = 0;
        // Its decodes' figures tell speech from none, as whisper's do.
        bool judgesSpeech = false;
        // What the engine asked.
        int loadCount = 0, unloadCount = 0, detectCount = 0;
        std::vector<Params> asked;
        std::vector<int> sampleCounts;
        int streamedSamples = 0;  // fed to streams, all of them
    };

    ScriptedSpeechBackend() = default;
    mutable std::mutex lock;
    Script script;

    QString modelPath() const override;
    bool modelPresent() const override;
    QStringList languages() const override;
    bool load() override;
    void unload() override;
    std::optional<std::vector<Segment>> decode(const float* samples, int count, const Params& params) override;
    std::optional<std::map<QString, float>> languageProbabilities(const float* samples, int count,
                                                                  bool brief = false) override;
    int countTokens(const QString& text) override;
    bool beginStream(const Params& params) override;
    bool feedStream(const float* samples, int count) override;
    QString streamText() override;
    std::optional<std::vector<Segment>> endStream() override;
    bool judgesSpeech() const override;

    // One segment holding the text, with one token score per word.
    static Segment said(const QString& text, float logprob = -0.2f, float noSpeech = 0.0f);

private:
    bool streaming_ = false;
    int streamed_ = 0;
    Params streamParams_;
};
