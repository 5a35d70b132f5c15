#pragma once
// The speech model realised with pocketsphinx: Debian's US English acoustic
// model, dictionary and general language model. One decoder is made at load
// and kept: it adapts to the microphone from take to take. A prompt is mixed
// into the general language model as a small domain model. English only.
#include <QString>
#include <memory>

#include "recognition/SpeechModelBackend.h"

class PocketsphinxBackend : public SpeechModelBackend {
public:
    // The folder holding "en-us/" (acoustic model), "en-us.lm.bin" and
    // "cmudict-en-us.dict"; by default Debian's.
    static QString defaultModelFolder();
    static bool modelPresentAt(const QString& folder);
    // How much of a decode's language model the prompt's words carry, by
    // default; measured by the context-tuning developer mode on part of the
    // test recordings.
    static constexpr float defaultPromptWeight = 0.05f;
    explicit PocketsphinxBackend(QString modelFolder = defaultModelFolder(), float promptWeight = defaultPromptWeight);
    ~PocketsphinxBackend() override;

    QString modelPath() const override { return folder_; }
    bool modelPresent() const override;
    QStringList languages() const override { return {QStringLiteral("en")}; }
    QString modelPackage() const override { return QStringLiteral("pocketsphinx-en-us"); }
    QString recogniser() const override { return QStringLiteral("pocketsphinx"); }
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

private:
    struct Impl;
    bool useSearchFor(const Params& params);
    std::optional<std::vector<Segment>> segments(bool wordTimes);
    QString folder_;
    float promptWeight_;
    std::unique_ptr<Impl> impl_;
};
