// --context-tuning [folder]: how much weight the text before the caret gets
// in pocketsphinx's language model, measured without fitting it to the files
// it is judged on. Each recording's context is the transcripts of the ones
// before it (as the text above the caret would be); the weight is chosen on
// the first half of the recordings that have a context and the word error
// rate is reported, with and without the context, on the rest.
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include "devtools/ModeOutput.h"
#include "recognition/PocketsphinxBackend.h"
#include "recognition/WhisperEngine.h"
#include "recognition/WordErrors.h"
#include "shell/app/DevModes.h"

using ModeOutput::errorLine;
using ModeOutput::line;

namespace {

struct Recording {
    QString file;
    QString sentence;
};

std::vector<Recording> recordings(const QString& folder) {
    std::vector<Recording> out;
    QFile f(folder + "/transcription");
    if (!f.open(QIODevice::ReadOnly)) return out;
    QTextStream in(&f);
    static const QRegularExpression pattern(QStringLiteral("^<s>(.*)</s>\\s*\\((.+)\\)\\s*$"));
    while (!in.atEnd())
        if (const auto m = pattern.match(in.readLine()); m.hasMatch())
            out.push_back({folder + "/" + m.captured(2) + ".wav", m.captured(1).simplified()});
    return out;
}

struct Score {
    int errors = 0, words = 0;
    double rate() const { return words ? 100.0 * errors / words : 0; }
};

// Decodes recordings [from, to) of the set, each with the sentences before
// it as context or with none.
Score score(WhisperEngine& engine, const std::vector<Recording>& set, size_t from, size_t to, bool withContext) {
    Score s;
    for (size_t i = from; i < to; ++i) {
        const auto samples = WhisperEngine::pcm16k(set[i].file);
        if (!samples) continue;
        QStringList before;
        for (size_t k = 0; k < i; ++k) before << set[k].sentence;
        const std::optional<QString> context =
            withContext && !before.isEmpty() ? std::optional<QString>(before.join(QStringLiteral(". ")) + '.')
                                             : std::nullopt;
        QString text;
        try {
            text = engine.decode(*samples, QStringLiteral("en"), {}, std::nullopt, context, false).text;
        } catch (const WhisperEngine::Failure&) {
        }
        const QStringList truth = WordErrors::spokenWords(set[i].sentence);
        s.errors += WordErrors::distance(truth, WordErrors::spokenWords(text));
        s.words += static_cast<int>(truth.size());
    }
    return s;
}

std::unique_ptr<WhisperEngine> engineWith(float weight) {
    return std::make_unique<WhisperEngine>(
        NotificationCenter::shared(),
        std::make_unique<PocketsphinxBackend>(PocketsphinxBackend::defaultModelFolder(), weight));
}

}  // namespace

QL_DEV_MODE(contextTuning, "--context-tuning") {
    const QString folder = DevModes::optionalValue(arguments, flagIndex + 1)
                               .value_or(QStringLiteral("/usr/share/pocketsphinx/test/data/librivox"));
    const auto set = recordings(folder);
    // The first recording has nothing before it: it is decoded once to let
    // the decoder adapt, and the rest split into a tuning and a report half.
    if (set.size() < 3) {
        errorLine(QStringLiteral("need three or more recordings with a transcription in ") + folder);
        return 1;
    }
    const size_t tuneEnd = 1 + (set.size() - 1) / 2;
    line(QStringLiteral("%1 recordings; tuning on %2, reporting on %3").arg(set.size()).arg(tuneEnd - 1).arg(set.size() - tuneEnd));
    float best = PocketsphinxBackend::defaultPromptWeight;
    double bestRate = 1e9;
    for (const float weight : {0.05f, 0.1f, 0.2f, 0.3f, 0.5f, 0.7f}) {
        auto engine = engineWith(weight);
        score(*engine, set, 0, 1, false);
        const Score tuned = score(*engine, set, 1, tuneEnd, true);
        line(QString::asprintf("tuning: weight %.2f  word errors %.1f%% (%d of %d)", static_cast<double>(weight),
                               tuned.rate(), tuned.errors, tuned.words));
        if (tuned.rate() < bestRate) {
            bestRate = tuned.rate();
            best = weight;
        }
    }
    auto engine = engineWith(best);
    score(*engine, set, 0, 1, false);
    const Score plain = score(*engine, set, tuneEnd, set.size(), false);
    const Score context = score(*engine, set, tuneEnd, set.size(), true);
    line(QString::asprintf("report (weight %.2f): without context %.1f%% (%d of %d), with context %.1f%% (%d of %d)",
                           static_cast<double>(best), plain.rate(), plain.errors, plain.words, context.rate(),
                           context.errors, context.words));
    return 0;
}
