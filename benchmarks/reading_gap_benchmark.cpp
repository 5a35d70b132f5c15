// Gaps in a long reading through the real engine, as the application reads:
// the reader asks for each sentence ahead of playback while the output plays
// in real time (SDL's disk driver into a pipe this program reads). A gap is
// silence in the output beyond the text's own pauses (OutputGaps.h).
//
//   reading_gap_benchmark [words] [voice]      (5000 words, af_heart)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "EngineBenchmarkSupport.h"
#include "OutputGaps.h"

using bench::extraSilence;
using bench::Gaps;
using bench::kWindow;
using bench::ownLevels;
using bench::outputLevels;
using bench::Silence;
using bench::silences;

namespace {

// A text of `words` words in sentences of changing lengths, long ones after
// short ones (where synthesis has least time to get ahead), some with commas.
QString readingText(int words) {
    static const char* const pool[] = {"the", "reading", "panel", "lights", "each", "word", "as", "it", "is",
                                       "spoken", "aloud", "while", "a", "long", "text", "goes", "on", "and",
                                       "every", "sentence", "follows", "without", "waiting", "for", "its", "turn"};
    static const int lengths[] = {6, 14, 31, 4, 9, 45, 12, 3, 22, 17, 38, 8};
    QString text;
    int k = 0;
    for (int s = 0; k < words; ++s) {
        const int n = std::min(lengths[s % 12], words - k);
        for (int i = 0; i < n; ++i, ++k) {
            QString word = QString::fromLatin1(pool[(k * 7 + s) % 26]);
            if (i == 0) word[0] = word[0].toUpper();
            text += word;
            if (i == n - 1)
                text += QStringLiteral(". ");
            else
                text += (i % 11 == 10) ? QStringLiteral(", ") : QStringLiteral(" ");
        }
    }
    return text.trimmed();
}

double warmUpRtf() {
    QFile log(kSupportDir() + "/tts.log");
    if (!log.open(QIODevice::ReadOnly)) return -1;
    const QByteArray all = log.readAll();
    const qsizetype at = all.lastIndexOf("real-time factor ");
    return at < 0 ? -1 : all.mid(at + 17, 4).toDouble();
}

}  // namespace

int main(int argc, char** argv) {
    const int words = argc > 1 ? std::max(10, std::atoi(argv[1])) : 5000;
    const QString voice = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("af_heart");
    const QString folder = bench::scratchFolder("reading-gap");
    const auto pipe = bench::outputThroughPipe(folder);
    if (!pipe) return 1;
    QCoreApplication app(argc, argv);
    if (!bench::startEngine()) return 1;
    Reader::setTestMute(false);  // the output is what is measured
    const bool kokoro = voice.size() > 2 && voice[2] == '_';
    if (!bench::useVoice(voice.toLatin1().constData(), true, kokoro ? "Kokoro ready: " : "voice helpers ready after ")) {
        std::printf("the voice %s did not become ready\n", qPrintable(voice));
        return 1;
    }
    std::printf("warm-up real-time factor %.2f\n", warmUpRtf());

    const QString text = readingText(words);
    const LanguagePref english{"en-US", Provider::kokoro, voice};
    Gaps gaps;
    double heard = 0, span = 0;
    size_t sentences = 0;
    {
        bench::PipeListener listener(*pipe, kWindow);
        auto reader = Reader::make(text, voice, 1.0, {english}, std::nullopt, false);
        bool finished = false;
        QString error;
        reader->onFinish = [&] { finished = true; };
        reader->onError = [&](const QString& message, PlaybackError) {
            error = message;
            finished = true;
        };
        std::printf("reading %d words (%zu sentences) in %s in real time...\n", words, reader->sentences().size(),
                    qPrintable(voice));
        std::fflush(stdout);
        const double started = bench::now();
        reader->start();
        RunLoop::spinUntil([&] { return finished; }, words * 2.0, 0.01);
        span = bench::now() - started;
        RunLoop::spin(0.3);
        if (!error.isEmpty()) std::printf("the reading failed: %s\n", qPrintable(error));
        const auto own = ownLevels(*reader);
        const std::vector<float> out = outputLevels(listener.take());
        if (own) {
            gaps = extraSilence(silences(out), silences(*own));
            heard = double(own->size()) * kWindow / bench::kDeviceRate;
        }
        sentences = reader->sentences().size();
        reader->stop();
        reader->deleteAudio();
        if (!own) std::printf("a sentence had no audio\n");
    }
    std::printf("%zu sentences, %.0f s of audio, read in %.0f s\n", sentences, heard, span);
    std::printf("silence beyond the text's own pauses: worst %.1f ms (after %.1f s of sound; target: none over 30 ms), "
                "%d over 30 ms, %.0f ms in all, %d silences not in the audio\n",
                gaps.worst * 1000, gaps.worstAt, gaps.over30, gaps.total * 1000, gaps.unmatched);
    for (const Silence& g : gaps.longOnes) std::printf("  %.0f ms after %.1f s of sound\n", g.seconds * 1000, g.soundBefore);
    bench::stopEngineAndWait();
    QDir(folder).removeRecursively();
    return 0;
}
