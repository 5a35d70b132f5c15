// --render-mixed <folder> [voices::text]...: reads mixed-language texts through
// the real reader, muted, three times each; keeps the first reading as
// "<n>.wav" and writes "report.json" with how soon audio came and how much of
// each text was timed and lit. Development variant only (the chain gates it).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "devtools/ModeOutput.h"
#include "devtools/ReadTest.h"
#include "devtools/RenderingModes.h"
#include "platform/queues/GlobalQueue.h"
#include "platform/queues/RunLoop.h"
#include "reading/Reader.h"
#include "selfcheck/Describe.h"
#include "shell/app/DevModes.h"
#include "synthesis/EngineProcess.h"
#include "synthesis/LanguageRouter.h"
#include "synthesis/RunSynthesizer.h"
#include "synthesis/Stitcher.h"
#include "synthesis/Supervisor.h"
#include "synthesis/VoiceCatalog.h"
#include "synthesis/VoicePartners.h"

namespace {

using Clock = std::chrono::steady_clock;

// Longest waits, in seconds, for the catalogue, for fetching partner voices and for one reading.
// The last also bounds the engine's start.
constexpr double kCatalogueLimit = 30;
constexpr double kFetchLimit = 150;
constexpr double kReadLimit = 120;
constexpr int kReadings = 3;

// What one reading yields. `firstAudio` stays empty when no sentence began; `lit` holds the ranges
// reported while playing, `timed` the word ranges found in the pieces afterwards, so a word can be
// timed without having been lit.
struct Reading {
    std::optional<double> firstAudio;
    std::vector<TextRange> lit;
    std::vector<TextRange> timed;
    bool ok = false;
};

// The copies of the sentences' audio, joined into one file at `keep`.
void joinParts(const std::vector<QString>& parts, const QString& keep) {
    // Two passes are needed because the highest rate among the parts has to be known before the
    // first is converted. Parts at 24,000 and 44,100 Hz are joined at 44,100, in one channel. A
    // part that cannot be read or converted is left out and the rest are still joined.
    std::vector<PCMBuffer> buffers;
    double rate = 0;
    for (const QString& p : parts)
        if (auto b = RunSynthesizer::readWAV(p)) {
            rate = std::max(rate, b->sampleRate());
            buffers.push_back(std::move(*b));
        }
    std::optional<PCMBuffer> joined;
    for (const PCMBuffer& b : buffers) {
        std::optional<PCMBuffer> c = Stitcher::convert(b, AudioFormat{rate, 1});
        if (!c) continue;
        if (!joined) joined = std::move(*c);
        else joined->append(*c);
    }
    if (joined) {
        if (const std::optional<QString> written = RunSynthesizer::writeWAV(*joined, AudioFile::Encoding::Float32)) {
            // QFile::rename does not replace an existing file, so one left by an earlier run has
            // to go first.
            QFile::remove(keep);
            QFile::rename(*written, keep);
            // Clears away the folder the writer put its file in, once the file has been moved out.
            // This relies on that folder holding nothing else.
            QDir(QFileInfo(*written).path()).removeRecursively();
        }
    }
    // The parts are removed whether or not a joined file came of them.
    for (const QString& p : parts) QFile::remove(p);
}

// Plays one text to its end, an error or the time limit, and gathers what the callbacks saw.
// `languages` must not be empty, as its first voice opens the reader. With `keep` set, the audio
// is also saved there.
Reading read(const QString& text, const std::vector<LanguagePref>& languages, const std::optional<QString>& keep) {
    const std::shared_ptr<Reader> reader =
        Reader::make(text, languages.front().voice, 1.0, languages, std::nullopt, std::nullopt);
    struct State {
        Reading result;
        bool finished = false, failed = false;
        std::vector<QString> parts;
    };
    // Shared with the callbacks, which hold their own copies of the pointer: one that runs after
    // the wait has given up still finds its state alive.
    auto state = std::make_shared<State>();
    const Clock::time_point started = Clock::now();
    // Only the first real range sets the time, counted from just before start(). Later sentences
    // and empty ranges leave it as it is.
    reader->onSentence = [state, started](std::optional<TextRange> range) {
        if (range && !state->result.firstAudio)
            state->result.firstAudio = std::chrono::duration<double>(Clock::now() - started).count();
    };
    reader->onWord = [state](std::optional<TextRange> range) {
        auto& lit = state->result.lit;
        // A range reported twice in a row is kept once; the same range coming back after another
        // is added again.
        if (range && (lit.empty() || !(lit.back() == *range))) lit.push_back(*range);
    };
    reader->onFinish = [state] { state->finished = true; };
    reader->onError = [state](const QString&, PlaybackError) { state->failed = true; };
    reader->start();
    // Finishing and failing both end the wait. If the limit passes first, neither flag is set and
    // `ok` below comes out false.
    RunLoop::spinUntil([&] { return state->finished || state->failed; }, kReadLimit, 0.02);
    reader->stop();
    // What was made, a long sentence piece by piece, a first sentence whole.
    const auto& pieces = reader->pieces();
    for (size_t i = 0; i < pieces.size(); ++i) {
        for (const Word& w : pieces[i]->words) state->result.timed.push_back(w.range);
        // joinParts deletes the files it is given, so it gets copies and the reader's own audio
        // stays in place. For keep "out/2.wav" the first piece is copied to "out/2.part0.wav"; a
        // leftover of that name is removed first because QFile::copy will not overwrite.
        if (keep && pieces[i]->audioPath) {
            const QFileInfo info(*keep);
            const QString part = info.path() + "/" + info.completeBaseName() + ".part" + QString::number(i) + ".wav";
            QFile::remove(part);
            if (QFile::copy(*pieces[i]->audioPath, part)) state->parts.push_back(part);
        }
    }
    state->result.ok = state->finished && !state->failed;
    if (keep) joinParts(state->parts, *keep);
    return state->result;
}

// Works on single UTF-16 units. A letter that needs a surrogate pair is counted neither inside nor
// outside, so it does not enter the totals either.
bool isLetterUnit(QChar c) { return !c.isSurrogate() && c.isLetter(); }

// The text's letters inside and outside the ranges: the count inside and the
// letters outside, in order.
std::pair<int, QString> letters(const QString& text, const std::vector<TextRange>& ranges) {
    // Each position is tested against all ranges, so a letter under two overlapping ranges counts
    // once. In "ab cd" with a range over the first two units the result is 2 and "cd". With no
    // ranges every letter lands outside, which is how the callers get a text's total.
    int inside = 0;
    QString outside;
    for (int p = 0; p < text.size(); ++p) {
        if (!isLetterUnit(text.at(p))) continue;
        if (std::any_of(ranges.begin(), ranges.end(), [p](const TextRange& r) { return r.contains(p); })) ++inside;
        else outside += text.at(p);
    }
    return {inside, outside};
}

// Sets the planner's switches for the whole run, so it has to come before the first reading.
// Partners are on unless the variable is exactly "0"; "all" also replaces the partner list with
// "*". One voice for mixes needs exactly "1".
void applyEnvironment() {
    const QByteArray partners = qgetenv("QUORLINE_RENDER_PARTNERS");
    VoicePartners::enabled = !qEnvironmentVariableIsSet("QUORLINE_RENDER_PARTNERS") || partners != "0";
    if (partners == "all") VoicePartners::kokoroToSupertonic = {QStringLiteral("*")};
    VoicePlanning::oneVoiceForMixes = qgetenv("QUORLINE_RENDER_ONE_VOICE") == "1";
}

bool engineStarts() {
    // -1 means no answer yet, 0 no and 1 yes. The start runs on a queue so the main loop can keep
    // turning; after a timeout the value is still -1 and counts as not started. The shared pointer
    // keeps it alive for a late answer.
    auto result = std::make_shared<std::atomic<int>>(-1);
    GlobalQueue::async([result] { result->store(EngineProcess::ensureRunning() ? 1 : 0); });
    RunLoop::spinUntil([&] { return result->load() >= 0; }, kReadLimit, 0.02);
    return result->load() == 1;
}

// Before the first reading with a voice list: the catalogue knows its voice,
// its partner voices are on disk and one reading has warmed the engine.
void warmUp(const QString& text, const std::vector<LanguagePref>& languages) {
    // The engine is started and the catalogue refreshed only when the first voice is unknown, and
    // the refresh is tried only if the engine came up.
    if (!VoiceCatalog::shared().lookup(languages.front().voice) && engineStarts())
        RenderingModes::waitForCatalogue(kCatalogueLimit);
    const QStringList missing = VoicePartners::missing(languages, {});
    ModeOutput::line("ahead of first read, not on disk: " + Describe::textList(missing));
    if (!missing.isEmpty()) {
        auto fetched = std::make_shared<std::atomic<bool>>(false);
        VoicePartners::fetch(missing, [fetched](const QStringList&) { fetched->store(true); });
        // The callback's list is ignored: the wait ends when the fetch reports back or the limit
        // passes, and the reading goes ahead either way.
        RunLoop::spinUntil([&] { return fetched->load(); }, kFetchLimit, 0.02);
    }
    read("Warm up. " + text, languages, std::nullopt);
}

}  // namespace

QL_DEV_MODE(renderMixed, "--render-mixed") {
    const QString folder = arguments[flagIndex + 1];
    const QStringList items = arguments.mid(flagIndex + 2);
    QDir().mkpath(folder);
    applyEnvironment();
    RenderingModes::waitForCatalogue(kCatalogueLimit);
    // Set before any reader is made, the warm-up reading included.
    Reader::setTestMute(true);

    nlohmann::json report = nlohmann::json::array();
    // Voice lists already warmed, each as its joined ids. Two items with the same voices in the
    // same order share one warm-up; another order counts as a new list.
    std::set<QString> warmed;
    int failures = 0;
    for (int n = 1; n <= items.size(); ++n) {
        const QString& item = items[n - 1];
        // The first "::" divides the item, so the text may hold more of them: "a,b::x::y" gives
        // the voices "a,b" and the text "x::y". An item without one ends the run there, before the
        // report is written.
        const qsizetype cut = item.indexOf(QLatin1String("::"));
        if (cut < 0) {
            ModeOutput::line("bad item " + item);
            return 1;
        }
        const QString text = item.mid(cut + 2);
        std::vector<LanguagePref> languages;
        QStringList ids;
        // Pieces that do not parse as a voice are skipped. `languages` and `ids` grow together and
        // keep the order given, and the first voice leads the reading.
        for (const QString& piece : item.left(cut).split(',', Qt::SkipEmptyParts))
            if (const auto pref = ReadTest::parseSpec(piece)) {
                languages.push_back(*pref);
                ids << pref->voice;
            }
        nlohmann::json entry = {{"n", n}, {"text", text.toStdString()}, {"voices", ids.join(',').toStdString()}};
        if (languages.empty()) {
            // Nothing to read with: the item fails, the others still run.
            ++failures;
            ModeOutput::line(QString::asprintf("%2d  no voice to read with: ", n) + text);
            const QString all = letters(text, {}).second;
            // Same keys as a finished item, so whoever reads the report meets one shape; -1 stands
            // for no first audio.
            entry.update({{"first_audio_s", -1},
                          {"first_audio_all", nlohmann::json::array()},
                          {"letters", all.size()},
                          {"lit", 0},
                          {"unlit", all.toStdString()},
                          {"timed", 0},
                          {"untimed", all.toStdString()},
                          {"route_runs", 0},
                          {"ok", false}});
            report.push_back(entry);
            continue;
        }
        // insert() reports true only for a list not seen before. The warm-up runs ahead of the
        // timed readings, so its cost stays out of their figures.
        if (warmed.insert(ids.join(',')).second) warmUp(text, languages);

        std::vector<double> firstAudio;
        Reading first;
        bool ok = true;
        // Only the first reading is given a file to keep, and it alone supplies the lit and timed
        // ranges. The later ones add their times, and a failure in any of the three fails the
        // item.
        for (int k = 0; k < kReadings; ++k) {
            const Reading r =
                read(text, languages,
                     k == 0 ? std::optional<QString>(folder + "/" + QString::number(n) + ".wav") : std::nullopt);
            if (r.firstAudio) firstAudio.push_back(*r.firstAudio);
            ok = ok && r.ok;
            if (k == 0) first = r;
        }
        if (!ok) ++failures;
        // A sorted copy, because the report lists the times in the order they were read.
        std::vector<double> sorted = firstAudio;
        std::sort(sorted.begin(), sorted.end());
        // Times of 0.9, 0.4 and 0.6 sort to a middle value of 0.6 at index 1. If just two readings
        // gave audio, index 1 is the slower one; with none the median is -1.
        const double median = sorted.empty() ? -1 : sorted[sorted.size() / 2];
        const auto [lit, unlit] = letters(text, first.lit);
        const auto [timed, untimed] = letters(text, first.timed);
        const int total = letters(text, {}).second.size();
        // Runs that hold no letters are left out, so stray punctuation or digits do not raise the
        // count.
        int routeRuns = 0;
        for (const LanguageRun& run : LanguageRouter::route(text, languages, std::nullopt))
            if (LanguageRouter::hasLetters(text.mid(run.range.location, run.range.length))) ++routeRuns;
        ModeOutput::line(
            QString::asprintf("%2d  %.3fs  timed %d/%d  lit %d/%d  ", n, median, timed, total, lit, total) + text +
            (untimed.isEmpty() ? QString() : "  (untimed: " + untimed + ")") +
            (unlit.isEmpty() ? QString() : "  (unlit: " + unlit + ")"));
        entry.update({{"first_audio_s", median},
                      {"first_audio_all", firstAudio},
                      {"letters", total},
                      {"lit", lit},
                      {"unlit", unlit.toStdString()},
                      {"timed", timed},
                      {"untimed", untimed.toStdString()},
                      {"route_runs", routeRuns},
                      {"ok", ok}});
        report.push_back(entry);
    }
    // Written once, after the last item, replacing an earlier report in the same folder.
    QFile out(folder + "/report.json");
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(QByteArray::fromStdString(report.dump(2)));
    Supervisor::shared().whisper().unload();
    return failures ? 1 : 0;
}
