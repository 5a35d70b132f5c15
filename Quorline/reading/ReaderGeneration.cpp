// Generation ahead of playback: the reading's voice decision, the passes on
// the reader's queue that synthesise each sentence, and the hand-back of their
// audio to the main thread.
#include <QDir>
#include <algorithm>
#include <future>

#include "core/L10n.h"
#include "core/Log.h"
#include "platform/queues/MainQueue.h"
#include "platform/queues/SerialQueue.h"
#include "reading/Reader.h"
#include "reading/ReaderPass.h"
#include "reading/SentencePieces.h"
#include "reading/SpeechPlayer.h"
#include "synthesis/EngineLanguages.h"
#include "synthesis/RunSynthesizer.h"
#include "synthesis/Stitcher.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"
#include "synthesis/VoiceCatalog.h"
#include "synthesis/VoicePartners.h"

void Reader::assignLanguages(const std::vector<LanguagePref>& languages) {
    languages_ = languages;
    if (readAs_ &&
        std::none_of(languages_.begin(), languages_.end(), [&](const LanguagePref& l) { return l.code == *readAs_; }))
        readAs_.reset();
    decideHold();
}

QStringList Reader::openingTexts() const {
    QStringList texts;
    qsizetype length = 0;
    for (const SentencePtr& s : sentences_) {
        if (length >= decisionLength) break;
        // One sentence as long as a book is cut too.
        texts << s->text.left(decisionLength - length);
        length += texts.back().size();
    }
    return texts;
}

void Reader::decideHold() {
    const QStringList texts = openingTexts();
    const VoicePlanning::Hold h =
        VoicePlanning::hold(texts, languages_, readAs_, VoicePlanning::oneVoiceForMixes.load());
    sharedVoice_ = usingBuiltInVoice_ ? std::nullopt : h.voice;
    sharedBySentence_ = h.bySentence;
    if (const auto line = h.logLine())
        Log::write(QStringLiteral("reader: ") + *line +
                   (usingBuiltInVoice_ && h.voice ? QString::fromUtf8(" — the built-in voice for now") : QString()));
    if (usingBuiltInVoice_) {
        spokenLanguages_ = languages_;
        return;
    }
    const std::optional<QString> host = h.voice ? std::optional<QString>(h.voice->code) : h.language;
    const VoiceCatalog& catalog = VoiceCatalog::shared();
    auto defaultVoice = [&catalog](const QString& code) -> std::optional<QString> {
        const auto capability = catalog.capability(code);
        if (!capability) return std::nullopt;
        const auto voice = capability->defaultVoice();
        if (!voice) return std::nullopt;
        return voice->id;
    };
    auto installed = [&catalog](const QString& code, const QString& id) {
        const auto capability = catalog.capability(code);
        if (!capability) return false;
        for (const VoiceOption& v : capability->usableVoices())
            if (v.id == id && v.fetched) return true;
        return false;
    };
    spokenLanguages_ = VoicePartners::partnered(languages_, host, defaultVoice, installed);
    QStringList changes;
    for (size_t i = 0; i < languages_.size() && i < spokenLanguages_.size(); ++i)
        if (languages_[i].voice != spokenLanguages_[i].voice)
            changes << languages_[i].code + " " + languages_[i].voice + QString::fromUtf8("→") +
                           spokenLanguages_[i].voice;
    if (!changes.isEmpty()) Log::write(QStringLiteral("reader: partners ") + changes.join(", "));
}

void Reader::generate(int from) {
    if (testHoldGeneration) {
        testGeneratedFrom_ = from;
        return;
    }
    engineLostAt_.reset();
    if (!player_) {
        std::lock_guard<std::mutex> lock(shared_->aheadLock);
        shared_->sounding = false;
    }
    Snapshot pass;
    pass.reader = weak_from_this();
    pass.shared = shared_;
    pass.token = ++shared_->genToken;
    notePlayback();
    pass.epoch = shared_->voiceEpoch.load();
    pass.from = from;
    pass.sentences = sentences_;
    pass.spokenLanguages = spokenLanguages_;
    pass.sharedVoice = sharedVoice_;
    pass.bySentence = sharedBySentence_;
    pass.readAs = readAs_;
    pass.builtIn = usingBuiltInVoice_;
    genQueue_->async([pass = std::move(pass)] { runPass(pass); });
}

void Reader::runPass(const Snapshot& given) {
    // Its own copy: a piece cut again changes the list it walks.
    Snapshot pass = given;
    if (pass.reader.expired()) return;
    if (!pass.builtIn && !Supervisor::shared().prepareReading()) {
        MainQueue::async([weak = pass.reader] {
            if (auto r = weak.lock())
                if (r->onError)
                    r->onError(L(QStringLiteral("The reading engine isn't available.")),
                               PlaybackError::engineUnavailable);
        });
        return;
    }
    SpeechPlayer::prepareOutput();
    // Seconds of audio each sentence holds, as far as this pass knows.
    std::vector<double> seconds(pass.sentences.size(), 0.0);
    bool opening = true;
    // A reading stopped, skipped or replaced gives up what it asked the engine for.
    RunSynthesizer::Request asked;
    asked.givenUp = [shared = pass.shared, token = pass.token, epoch = pass.epoch, reader = pass.reader] {
        return shared->genToken.load() != token || shared->voiceEpoch.load() != epoch || reader.expired();
    };
    // The sentence this pass made last, and the seconds its making took.
    std::optional<std::pair<size_t, double>> made;
    std::optional<size_t> recut;
    for (size_t k = static_cast<size_t>(std::max(0, pass.from)); k < pass.sentences.size(); ++k) {
        if (pass.shared->genToken.load() != pass.token || pass.reader.expired()) return;
        const SentencePtr sentence = pass.sentences[k];
        // Audio is published on the main queue; asking there also sees every
        // hand-back queued before this question.
        bool hasAudio = false;
        MainQueue::sync([&] {
            hasAudio = sentence->audioPath.has_value();
            if (hasAudio && !sentence->words.empty()) seconds[k] = sentence->words.back().end;
        });
        if (hasAudio || passedBy(pass, static_cast<int>(k))) continue;
        std::optional<double> untilPlayed;
        if (!waitForPlayback(pass, static_cast<int>(k), seconds, untilPlayed)) return;
        asked.aheadOfPlayback = untilPlayed;
        if (untilPlayed && made && made->first + 1 == k && recut != k &&
            fitToTime(pass, k, seconds, *untilPlayed, made->second)) {
            // Cut again: the piece now at k is asked for in its place.
            recut = k--;
            continue;
        }
        const auto askedAt = std::chrono::steady_clock::now();
        Result result = synthesize(pass, pass.sentences[k], opening && static_cast<int>(k) == pass.from, asked);
        made = std::make_pair(k, std::chrono::duration<double>(std::chrono::steady_clock::now() - askedAt).count());
        if (untilPlayed) noteMargin(pass, *untilPlayed - made->second);
        opening = false;
        if (result && !result->second.empty()) seconds[k] = result->second.back().end;
        // An engine that went mid-reading (killed, crashed) is started again
        // and the sentence asked once more; one that cannot be had ends the
        // reading with an error where the audio runs out, never as finished.
        if (!result && !pass.builtIn && !TTSClient::isUp()) {
            // A reading stopped meanwhile has no use for the engine: it may
            // have been stopped on purpose (Quit, an update).
            if (pass.shared->genToken.load() != pass.token || pass.reader.expired()) return;
            Log::write(QStringLiteral("reader: the engine went during the reading \u2014 starting it again"));
            if (!Supervisor::shared().prepareReading()) {
                Log::write(QStringLiteral("reader: the engine could not be started again"));
                MainQueue::async([weak = pass.reader, index = static_cast<int>(k)] {
                    if (auto r = weak.lock()) r->engineLost(index);
                });
                return;
            }
            result = synthesize(pass, sentence, false, asked);
        }
        // Given up as the reading was stopped, skipped or replaced: not a
        // sentence that failed, and the pass now reading asks for it again.
        if (!result && pass.shared->genToken.load() != pass.token) return;
        auto reader = pass.reader.lock();
        if (pass.shared->voiceEpoch.load() != pass.epoch || !reader) {
            if (result) removeStitchFolder(result->first);
            return;
        }
        MainQueue::async([reader = std::move(reader), sentence, result = std::move(result), epoch = pass.epoch] {
            reader->handBack(sentence, result, epoch);
        });
        if (pass.shared->genToken.load() != pass.token) return;
    }
}

void Reader::noteMargin(const Snapshot& pass, double left) {
    Shared& shared = *pass.shared;
    std::lock_guard<std::mutex> lock(shared.aheadLock);
    // A reading's first seconds have little margin by nature: only a margin
    // that falls after read-ahead was full says the machine needs more.
    if (!shared.aheadFull || left >= lowMargin || shared.aheadLimit >= maxSecondsAhead) return;
    shared.aheadLimit = std::min(maxSecondsAhead, shared.aheadLimit + aheadStep);
    shared.aheadFull = false;
    Log::write(QString::asprintf("reader: %.1f s to spare; read-ahead now %.0f s", left, shared.aheadLimit));
}

bool Reader::fitToTime(Snapshot& pass, size_t k, std::vector<double>& seconds, double untilPlayed, double lastMaking) {
    const SentencePtr piece = pass.sentences[k];
    const SentencePtr& before = pass.sentences[k - 1];
    // Each piece is made while those before it play: one grown by the usual
    // step is late on a loaded machine, where the words it is made from
    // (ReaderJoints.cpp) cost as much as a short piece.
    if (!piece->pieceOf || before->pieceOf != piece->pieceOf) return false;
    // The voice's pace on the piece just made, its fixed cost and the words
    // it was made from counted in: a piece made in what is left of the time
    // ahead of playback, with some to spare.
    const double perUnit = kPaceSlack * lastMaking / double(std::max<qsizetype>(1, askedLength(pass.sentences, k - 1)));
    // A shorter piece is made from fewer words before it (ReaderJoints.cpp).
    const qsizetype asked = qsizetype(std::max(0.0, untilPlayed - kPieceMargin) / std::max(1e-4, perUnit));
    qsizetype fits = asked - contextLength(before->text, asked);
    if (const qsizetype longer = asked - contextLength(before->text, fits);
        longer + contextLength(before->text, longer) <= asked)
        fits = longer;
    fits = std::min(SentencePieces::kLongest - SentencePieces::kContextRoom, fits);
    // The piece after the first is made before the first has played, as
    // short as it must be. A later one is never cut shorter than the piece
    // before: it would be made mostly of those words and the request's own
    // cost, and leave the next one less time still; where even that would
    // be late, it grows as cut, comes late once, and those after it have
    // the time it plays.
    if (before->offset == *before->pieceOf) fits = std::max(SentencePieces::kLeast, fits);
    else if (fits < std::max(SentencePieces::kLeast, SentencePieces::soundLength(before->text))) return false;
    if (SentencePieces::soundLength(piece->text) <= fits) return false;
    // The rest of the sentence from here, cut again from that length up.
    size_t end = k;
    QString rest;
    while (end < pass.sentences.size() && pass.sentences[end]->pieceOf == piece->pieceOf)
        rest += pass.sentences[end++]->text;
    const qsizetype length = SentencePieces::soundLength(rest);
    if (length <= fits) return false;
    std::vector<SentencePtr> pieces =
        SentencePieces::cut({std::make_shared<Sentence>(rest, piece->offset)},
                            std::min(SentencePieces::kLongest, length - 1), fits, SentencePieces::kContextRoom);
    for (const SentencePtr& p : pieces) p->pieceOf = piece->pieceOf;
    const std::vector<SentencePtr> old(pass.sentences.begin() + long(k), pass.sentences.begin() + long(end));
    bool replaced = false;
    MainQueue::sync([&] {
        if (auto reader = pass.reader.lock()) replaced = reader->replacePieces(old, pieces);
    });
    if (!replaced) return false;
    pass.sentences.erase(pass.sentences.begin() + long(k), pass.sentences.begin() + long(end));
    pass.sentences.insert(pass.sentences.begin() + long(k), pieces.begin(), pieces.end());
    seconds.erase(seconds.begin() + long(k), seconds.begin() + long(end));
    seconds.insert(seconds.begin() + long(k), pieces.size(), 0.0);
    Log::write(QString::asprintf("reader: the next piece cut to %lld units, %.1f s before it plays",
                                 static_cast<long long>(SentencePieces::soundLength(pieces.front()->text)),
                                 untilPlayed));
    return true;
}

bool Reader::replacePieces(const std::vector<SentencePtr>& old, const std::vector<SentencePtr>& pieces) {
    const auto at = std::find(sentences_.begin(), sentences_.end(), old.front());
    const long index = long(at - sentences_.begin());
    if (at == sentences_.end() || index <= playIndex_ || sentences_.end() - at < long(old.size()) ||
        !std::equal(old.begin(), old.end(), at))
        return false;
    // Only pieces nothing has reached yet: no audio, no seek waiting, nothing queued past them.
    if (std::any_of(old.begin(), old.end(), [](const SentencePtr& s) { return s->audioPath.has_value(); }) ||
        (pendingSeek_ && pendingSeek_->first >= index) || (queuedIndex_ && *queuedIndex_ >= index) ||
        (engineLostAt_ && *engineLostAt_ >= index))
        return false;
    // The new pieces belong to the sentence the old ones made up.
    const auto first = wholeOf_.begin() + index, last = first + long(old.size());
    if (std::any_of(first, last, [&](int whole) { return whole != *first; })) return false;
    const int whole = *first;
    sentences_.erase(at, at + long(old.size()));
    sentences_.insert(sentences_.begin() + index, pieces.begin(), pieces.end());
    wholeOf_.erase(first, last);
    wholeOf_.insert(wholeOf_.begin() + index, pieces.size(), whole);
    return true;
}

bool Reader::waitForPlayback(const Snapshot& pass, int index, const std::vector<double>& seconds,
                             std::optional<double>& ahead) {
    Shared& shared = *pass.shared;
    // The audio between the one playing and `index`.
    auto between = [&] {
        double audio = 0;
        for (int j = std::max(shared.playing, 0) + 1; j < index; ++j) audio += seconds[static_cast<size_t>(j)];
        return audio;
    };
    // What is left of the one playing, as it played when it last started
    // sounding (a pause leaves less, never more), in seconds from now.
    auto left = [&] {
        const double speed = std::max(0.25, shared.speed.load());
        const double played =
            shared.sounding
                ? std::chrono::duration<double>(std::chrono::steady_clock::now() - shared.playingSince).count()
                : 0.0;
        return std::max(0.0, seconds[static_cast<size_t>(std::max(shared.playing, 0))] / speed - played);
    };
    // What is made ahead of the listener once `index` is: the audio left to
    // play before it and its own, as long as the sentences made so far sound
    // for their length. Counted so, read-ahead thrown away at a stop is no
    // more than the limit.
    auto madeAhead = [&] {
        double audio = 0;
        qsizetype units = 0;
        for (size_t j = 0; j < seconds.size(); ++j)
            if (seconds[j] > 0) {
                audio += seconds[j];
                units += SentencePieces::soundLength(pass.sentences[j]->text);
            }
        const double perUnit = units > 0 ? audio / double(units) : kSecondsPerUnit;
        const double own =
            double(SentencePieces::soundLength(pass.sentences[static_cast<size_t>(index)]->text)) * perUnit;
        return left() + (between() + own) / std::max(0.25, shared.speed.load());
    };
    auto farAhead = [&] {
        const int playing = shared.playing;
        if (index <= playing + 1) return false;
        if (index - playing > maxSentencesAhead) return true;
        return madeAhead() > shared.aheadLimit;
    };
    std::unique_lock<std::mutex> lock(shared.aheadLock);
    if (farAhead()) shared.aheadFull = true;
    // Playback moving on within a sentence makes room too: asked again now and then.
    while (shared.genToken.load() == pass.token && farAhead())
        shared.aheadMoved.wait_for(lock, std::chrono::milliseconds(250));
    ahead.reset();
    if (index > shared.playing) ahead = left() + between() / std::max(0.25, shared.speed.load());
    return shared.genToken.load() == pass.token;
}

bool Reader::passedBy(const Snapshot& pass, int index) {
    // Playback moved on (a jump over audio already made): what lies behind it
    // is made again only when a jump back asks for it.
    std::lock_guard<std::mutex> lock(pass.shared->aheadLock);
    return index < pass.shared->playing;
}

void Reader::notePlayback() {
    {
        std::lock_guard<std::mutex> lock(shared_->aheadLock);
        if (shared_->playing != playIndex_) shared_->playingSince = std::chrono::steady_clock::now();
        shared_->playing = playIndex_;
    }
    shared_->aheadMoved.notify_all();
}

void Reader::notePlayingFrom() {
    // How soon playback reaches what is made next counts from the sound, not
    // from the reading's start: the first sound comes a piece's making later.
    if (!player_) return;
    const double t = sentenceTime();
    const double speed = std::max(0.25, shared_->speed.load());
    {
        std::lock_guard<std::mutex> lock(shared_->aheadLock);
        shared_->playing = playIndex_;
        shared_->sounding = true;
        shared_->playingSince =
            std::chrono::steady_clock::now() - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double>(std::max(0.0, t) / speed));
    }
    shared_->aheadMoved.notify_all();
}

void Reader::engineLost(int index) {
    engineLostAt_ = index;
    if (stopped_) return;
    if (!player_ && playIndex_ >= index) endWithEngineError();
}

void Reader::endWithEngineError() {
    endWithError(L(QStringLiteral("The reading engine isn't available.")), PlaybackError::engineUnavailable);
}

void Reader::handBack(const SentencePtr& sentence, Result result, int epoch) {
    if (epoch != shared_->voiceEpoch.load()) {
        // Made for a voice that is no longer the reading's.
        if (result) removeStitchFolder(result->first);
        return;
    }
    if (opening_ && opening_->sentence == sentence && !opening_->whole)
        return wholeOpeningCame(sentence, std::move(result));
    if (result) {
        // A first clause's audio gives way to its whole sentence's.
        const bool piece = sentence->audioPath &&
                           std::find(pieceFiles_.begin(), pieceFiles_.end(), *sentence->audioPath) != pieceFiles_.end();
        if (sentence->audioPath && *sentence->audioPath != result->first && !piece) {
            removeStitchFolder(result->first);
        } else {
            sentence->audioPath = result->first;
            sentence->words = std::move(result->second);
            sentence->failed = false;
        }
    } else if (!sentence->audioPath) {
        sentence->failed = true;
    }
    audioCame();
}

void Reader::audioCame() {
    if (stopped_) return;
    // Audio that comes while a sentence plays goes behind it on the player.
    if (player_) return queueNext();
    if (held_) return;
    if (isPlaying_ || playIndex_ == 0 || pendingAutoPlay_) startCurrent();
}

Reader::Result Reader::synthesize(const Snapshot& pass, const SentencePtr& sentence, bool opening,
                                  const RunSynthesizer::Request& asked) {
    const auto run = [&asked](const QString& piece, int offset, const LanguagePref& pref,
                              const std::optional<QString>& romanize, bool continuing) {
        RunSynthesizer::Request r = asked;
        r.text = piece;
        r.offset = offset;
        r.pref = pref;
        r.romanize = romanize;
        r.continuing = continuing;
        return r;
    };
    // The sentence playback starts with sounds from its first word, not from
    // the voice's leading silence; later ones keep it as the pause before them.
    auto write = [opening](PCMBuffer buffer, std::vector<Word> words) -> Result {
        if (opening) RunSynthesizer::startAtFirstWord(buffer, words);
        if (auto path = RunSynthesizer::writeWAV(buffer)) return std::make_pair(*path, std::move(words));
        return std::nullopt;
    };
    const std::vector<LanguagePref>& languages = pass.spokenLanguages;
    const std::vector<LanguageRun> runList =
        VoicePlanning::runs(sentence, pass.sentences, languages, pass.sharedVoice, pass.readAs);
    const QString& text = sentence->text;

    if (pass.sharedVoice &&
        std::all_of(runList.begin(), runList.end(), [](const LanguageRun& r) { return r.code.has_value(); })) {
        if (auto v = VoicePlanning::heldVoice(*pass.sharedVoice, text, runList, pass.bySentence)) {
            if (Result whole; opening && synthesizeOpening(pass, sentence, *v, asked, whole)) return whole;
            if (auto audio = makeRun(pass, sentence,
                                     run(text, sentence->offset, *v, std::nullopt,
                                         sentence->continues && v->provider == Provider::kokoro)))
                if (auto written = write(std::move(audio->buffer), std::move(audio->words))) return written;
        }
    }

    std::vector<VoicePlanning::PlannedRun> planned;
    if (pass.builtIn) {
        for (const LanguageRun& r : runList) planned.push_back({r, std::nullopt});
    } else {
        planned = VoicePlanning::plan(runList, text, languages, ProviderRegistry::romanizable(), pass.readAs);
    }
    if (planned.size() < runList.size()) {
        const bool romanised = std::any_of(planned.begin(), planned.end(),
                                           [](const VoicePlanning::PlannedRun& p) { return p.romanize.has_value(); });
        Log::write(QStringLiteral("reader: one voice for ") +
                   QString::number(static_cast<long long>(runList.size() - planned.size() + 1)) +
                   " runs of a sentence" + (romanised ? QStringLiteral(" (romanised)") : QString()));
    }

    // The runs of a sentence are made side by side: a run in another voice
    // never waits for the one before it.
    std::vector<RunSynthesizer::Request> jobs;
    for (size_t k = 0; k < planned.size(); ++k) {
        const VoicePlanning::PlannedRun& p = planned[k];
        const QString piece = text.mid(p.run.range.location, p.run.range.length);
        if (piece.trimmed().isEmpty()) continue;
        std::optional<LanguagePref> pref;
        if (p.run.code)
            for (const LanguagePref& l : languages)
                if (l.code == *p.run.code) {
                    pref = l;
                    break;
                }
        if (!pref) {
            pass.shared->undeclaredFound = true;
            Log::write(QStringLiteral("reader: skipped a run in an undeclared language"));
            continue;
        }
        if (pass.builtIn && pref->provider != Provider::apple)
            pref = LanguagePref{pref->code, Provider::apple,
                                ProviderRegistry::bestAppleVoice(pref->code).value_or(QString())};
        // A sentence in one voice can open with its first clause alone.
        if (Result whole; opening && planned.size() == 1 && !p.romanize && p.run.range.location == 0 &&
                          synthesizeOpening(pass, sentence, *pref, asked, whole))
            return whole;
        const int offset = sentence->offset + p.run.range.location;
        // A piece of a longer sentence goes on into the next piece.
        const bool continuing = (k + 1 < planned.size() || sentence->continues) && pref->provider == Provider::kokoro;
        jobs.push_back(run(piece, offset, *pref, p.romanize, continuing));
    }
    const auto make = [&pass, &sentence](const RunSynthesizer::Request& j) { return makeRun(pass, sentence, j); };
    std::vector<std::future<std::optional<AudioRun>>> later;
    for (size_t k = 1; k < jobs.size(); ++k) later.push_back(std::async(std::launch::async, make, jobs[k]));
    std::vector<AudioRun> kept;
    if (!jobs.empty())
        if (auto audio = make(jobs.front())) kept.push_back(std::move(*audio));
    for (auto& run : later)
        if (auto audio = run.get()) kept.push_back(std::move(*audio));

    if (pass.shared->undeclaredFound.load() && !pass.shared->undeclaredReported.exchange(true)) {
        MainQueue::async([weak = pass.reader] {
            if (auto r = weak.lock())
                if (r->onError)
                    r->onError(L(QString::fromUtf8("Some text is in a language you have not added — skipped.")),
                               PlaybackError::skippedLanguage);
        });
    }

    // A run given up as the reading stopped leaves no sentence to keep.
    if (asked.givenUp && asked.givenUp() && kept.size() < jobs.size()) return std::nullopt;
    if (kept.empty()) return std::nullopt;
    if (kept.size() == 1) return write(std::move(kept.front().buffer), std::move(kept.front().words));
    const auto format = Stitcher::commonFormat(kept);
    if (!format) return std::nullopt;
    const auto stitched = Stitcher::stitch(kept, *format);
    if (!stitched) return std::nullopt;
    return write(stitched->first, stitched->second);
}
