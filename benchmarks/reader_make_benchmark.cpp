// How long Reader::make takes for a long text (split into sentences and the
// reading's voice decided), as the panel calls it before the first word.
// "whole text" decides from every sentence, as it did before; "reader" is
// Reader::make as it is now. The engine is not needed: the reader is built
// and never started.
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>

#include "EngineBenchmarkSupport.h"
#include "reading/VoicePlanning.h"

namespace {

template <typename F>
double bestOf(int runs, F&& f) {
    double best = 1e9;
    for (int k = 0; k < runs; ++k) {
        const double t = bench::now();
        f();
        best = std::min(best, bench::now() - t);
    }
    return best * 1000;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int words = 50'000;
    const QString text = bench::longText(words, 14);
    const std::vector<LanguagePref> languages{{"en-US", Provider::kokoro, "af_heart"},
                                              {"ja-JP", Provider::kokoro, "jf_alpha"}};
    const double split = bestOf(5, [&] { (void)Splitter::sentences(text); });
    const auto sentences = Splitter::sentences(text);
    const double whole = bestOf(5, [&] {
        QStringList texts;
        for (const SentencePtr& s : sentences) texts << s->text;
        (void)VoicePlanning::hold(texts, languages, std::nullopt, true);
    });
    const double reader = bestOf(5, [&] { (void)Reader::make(text, "af_heart", 1.0, languages, std::nullopt, false); });
    std::printf("Reader::make for %d words (%zu sentences), best of 5\n", words, sentences.size());
    std::printf("  splitting into sentences        %7.1f ms\n", split);
    std::printf("  voice decision over whole text  %7.1f ms  (before)\n", whole);
    std::printf("  Reader::make                    %7.1f ms  (now; split included)\n", reader);
    return 0;
}
