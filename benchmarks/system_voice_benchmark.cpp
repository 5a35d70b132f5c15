// Time to make one sentence's audio file with a system voice: the reading
// path (run synthesis and its WAV), before and after the voice list was
// kept, against espeak-ng's command line writing the same sentence to a WAV.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchmarkSupport.h"
#include "platform/audio/SystemVoices.h"
#include "synthesis/RunSynthesizer.h"

namespace {

// Lengths run from two words to a full sentence, so the median reflects a mix of sizes.
const QStringList kSentences = {
    "The quick brown fox jumps over the lazy dog.",
    "A second sentence follows it here, a little longer than the first one.",
    "Reading aloud turns any selected text into speech on this machine.",
    "Short one.",
    "Every word lights up while the voice speaks it, so you can follow along.",
    "The engine may be stopped, and the system voice reads in its place.",
};

// Takes the list by value, so sorting leaves the caller's order alone. It needs at least one
// element. An even count gives the upper of the two middle values: 5 rounds of 6 sentences make 30
// times, and index 15 is the sixteenth smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds per sentence through the reading path.
double readingPath(const LanguagePref& voice, int rounds) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r)
        for (const QString& text : kSentences) {
            const double start = bench::now();
            const auto audio = RunSynthesizer::synthesize(text, 0, voice, true, std::nullopt, false);
            const auto path = audio ? RunSynthesizer::writeWAV(audio->buffer) : std::nullopt;
            // The time is taken before the clean-up below, so deleting files doesn't count towards
            // the sentence.
            times.push_back(bench::now() - start);
            // Removes the whole folder that holds the WAV, not just the file, so writeWAV must
            // keep giving a folder that holds nothing else of value.
            if (path) QDir(QFileInfo(*path).absolutePath()).removeRecursively();
        }
    return median(times);
}

// Each sentence starts a new process, so its time includes program start and exit, which
// readingPath doesn't pay. Every run writes the same out.wav, which main removes with the folder.
double commandLine(const QString& folder, int rounds) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r)
        for (const QString& text : kSentences) {
            const double start = bench::now();
            QProcess p;
            // The arguments go as a list without a shell, so spaces and commas in the sentence
            // need no quoting.
            p.start("espeak-ng", {"-v", "en-us", "-w", folder + "/out.wav", text});
            p.waitForFinished(10000);
            times.push_back(bench::now() - start);
        }
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString folder = bench::scratchFolder("voices");
    const LanguagePref voice{"en-US", Provider::apple, "gmw/en-US"};
    const int rounds = 5;
    SystemVoices::refresh();
    readingPath(voice, 1);  // warm-up: the library's data is read once

    // Both passes share one process and one voice and differ in this switch. Should the first kept
    // sentence have to fill the list, that one slow time in 30 hardly moves the median.
    SystemVoices::setListKept(false);
    const double before = readingPath(voice, rounds);
    SystemVoices::setListKept(true);
    const double after = readingPath(voice, rounds);
    const double cli = commandLine(folder, rounds);

    // Timed after all the passes, so this extra read of the list can't affect their figures.
    const double listStart = bench::now();
    const size_t voices = SystemVoices::refresh().size();
    const double listRead = bench::now() - listStart;

    std::printf("system voice, one sentence to a WAV file (median of %d x %lld sentences)\n", rounds,
                static_cast<long long>(kSentences.size()));
    std::printf("  reading the %zu voice files once: %.2f ms\n", voices, listRead * 1000);
    std::printf("  before (list read on every use)  %7.2f ms\n", before * 1000);
    // The ratio is old time over new: 12 ms before and 4 ms after would print 3.00x.
    std::printf("  after (list kept)                %7.2f ms  (%.2fx faster)\n", after * 1000, before / after);
    std::printf("  espeak-ng command line           %7.2f ms\n", cli * 1000);
    QDir(folder).removeRecursively();
    return 0;
}
