// Word error rate and real-time factor of the recogniser on recordings of
// real human speech with known transcripts (pocketsphinx-testdata's
// read-book sentences), decoded as whole takes by one long-lived decoder:
// first with no prompt, then with the recordings' own sentences as the
// prompt's context (as text before the caret would be), which is mixed into
// the language model. A style sample would not do: a decode that repeats
// its sample is decoded again without it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "recognition/WhisperEngine.h"

namespace {

struct Recording {
    QString file;
    QStringList words;
};

QStringList wordsOf(const QString& text) {
    return text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
}

int editDistance(const QStringList& a, const QStringList& b) {
    std::vector<int> row(static_cast<size_t>(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j) row[j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[static_cast<size_t>(j)];
            row[static_cast<size_t>(j)] = std::min({above + 1, row[static_cast<size_t>(j - 1)] + 1,
                                                    diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// "<s> words </s> (id)" lines beside "id.wav" files.
std::vector<Recording> recordings(const QString& folder) {
    std::vector<Recording> out;
    QFile f(folder + "/transcription");
    if (!f.open(QIODevice::ReadOnly)) return out;
    QTextStream in(&f);
    static const QRegularExpression line(QStringLiteral("^<s>(.*)</s>\\s*\\((.+)\\)\\s*$"));
    while (!in.atEnd()) {
        const auto m = line.match(in.readLine());
        if (m.hasMatch()) out.push_back({folder + "/" + m.captured(2) + ".wav", wordsOf(m.captured(1))});
    }
    return out;
}

struct Pass {
    int errors = 0, words = 0;
    double seconds = 0, audio = 0;
};

Pass run(WhisperEngine& engine, const std::vector<Recording>& set, const std::optional<QString>& prompt, bool show) {
    Pass p;
    for (const Recording& r : set) {
        const auto samples = WhisperEngine::pcm16k(r.file);
        if (!samples) continue;
        QElapsedTimer clock;
        clock.start();
        QString text;
        try {
            text = engine.decode(*samples, QStringLiteral("en"), {}, std::nullopt, prompt, false).text;
        } catch (const WhisperEngine::Failure& f) {
            text.clear();
            std::printf("  %s: %s\n", qPrintable(r.file), qPrintable(f.errorDescription()));
        }
        const double took = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const int errors = editDistance(r.words, wordsOf(text));
        p.errors += errors;
        p.words += static_cast<int>(r.words.size());
        p.seconds += took;
        p.audio += static_cast<double>(samples->size()) / 16000.0;
        if (show) std::printf("  %5.1f%%  %s\n", 100.0 * errors / std::max<qsizetype>(1, r.words.size()), qPrintable(text));
    }
    return p;
}

void report(const char* name, const Pass& p) {
    std::printf("%-22s word errors %5.1f%% (%d of %d)   %.3f s per second of speech (%.1f s of audio)\n", name,
                100.0 * p.errors / std::max(1, p.words), p.errors, p.words, p.seconds / std::max(p.audio, 1e-9), p.audio);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QStringLiteral("/usr/share/pocketsphinx/test/data/librivox");
    const auto set = recordings(folder);
    if (set.empty()) {
        std::fprintf(stderr, "no recordings with transcripts in %s (install pocketsphinx-testdata)\n", qPrintable(folder));
        return 1;
    }
    WhisperEngine engine;
    if (const auto failure = engine.warm()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure->errorDescription()));
        return 1;
    }
    // The decoder adapts to the recording conditions over its first take, as it does to a microphone.
    run(engine, {set.front()}, std::nullopt, false);

    QStringList sentences;
    for (const Recording& r : set) sentences << r.words.join(u' ');
    std::printf("%zu recordings in %s, one core\n", set.size(), qPrintable(folder));
    std::printf("no prompt:\n");
    const Pass plain = run(engine, set, std::nullopt, true);
    std::printf("their sentences as the prompt:\n");
    const Pass prompted = run(engine, set, sentences.join(QStringLiteral(". ")) + ".", true);
    std::printf("\n");
    report("no prompt", plain);
    report("sentences as prompt", prompted);
    std::printf("%-22s word errors  22.0%%             0.250 s per second of speech\n", "reference (defaults)");
    engine.unload();
    return 0;
}
