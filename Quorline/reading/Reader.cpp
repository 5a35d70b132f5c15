// Building a reader, its voice decision, generation ahead of playback, the
// start of each sentence, the word clock, pausing and stopping.
#include "reading/Reader.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <thread>

#include "core/Constants.h"
#include "core/L10n.h"
#include "core/Log.h"
#include "core/Splitter.h"
#include "platform/SerialQueue.h"
#include "reading/SpeechPlayer.h"
#include "synthesis/EngineLanguages.h"
#include "synthesis/RunSynthesizer.h"
#include "synthesis/Stitcher.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"
#include "synthesis/VoiceCatalog.h"
#include "synthesis/VoicePartners.h"

// Everything one generation pass needs, taken on the main thread when the
// pass is queued, so that the pass never reads the reader's own fields.
struct Reader::Snapshot {
    std::weak_ptr<Reader> reader;
    std::shared_ptr<Shared> shared;
    int token = 0;
    int epoch = 0;
    int from = 0;
    std::vector<SentencePtr> sentences;
    std::vector<LanguagePref> spokenLanguages;
    std::optional<LanguagePref> sharedVoice;
    bool bySentence = false;
    std::optional<QString> readAs;
    bool builtIn = false;
};

namespace {

constexpr double kTickInterval = 16'666'666e-9;

bool muteFromEnvironment() {
    if (!kTestHome()) return false;
    const char* v = std::getenv("QUORLINE_TEST_MUTE");
    return v && QByteArray(v) == "1";
}

bool& muteSwitch() {
    static bool mute = muteFromEnvironment();
    return mute;
}

// The folder that synthesis wrote a sentence's audio into, if it is one.
std::optional<QString> stitchFolder(const QString& path) {
    const QFileInfo file(path);
    if (!file.dir().dirName().startsWith(QLatin1String(RunSynthesizer::stitchFolderPrefix))) return std::nullopt;
    return file.absolutePath();
}

}  // namespace

std::optional<bool> Reader::builtInVoiceOverride;
bool Reader::testHoldGeneration = false;

bool Reader::testMute() { return muteSwitch(); }
void Reader::setTestMute(bool mute) { muteSwitch() = mute; }

void Reader::removeStitchFolder(const QString& path) {
    if (auto folder = stitchFolder(path)) QDir(*folder).removeRecursively();
}

void Reader::removeAudio(const QString& path) {
    if (auto folder = stitchFolder(path)) QDir(*folder).removeRecursively();
    else QFile::remove(path);
}

std::shared_ptr<Reader> Reader::make(const QString& text, const QString& voice, double speed,
                                     const std::vector<LanguagePref>& languages,
                                     const std::optional<QString>& readAs, std::optional<bool> builtInVoice) {
    return make(Splitter::sentences(text), voice, speed, languages, readAs, builtInVoice);
}

std::shared_ptr<Reader> Reader::make(std::vector<SentencePtr> sentences, const QString& voice, double speed,
                                     const std::vector<LanguagePref>& languages,
                                     const std::optional<QString>& readAs, std::optional<bool> builtInVoice) {
    // A generation pass may hold the last reference; the reader, its timer
    // and its player still go away on the main thread.
    auto* reader = new Reader(Token{}, std::move(sentences), voice, speed, languages, readAs, builtInVoice);
    return std::shared_ptr<Reader>(reader, [](Reader* r) {
        if (MainQueue::isMainThread()) delete r;
        else MainQueue::async([r] { delete r; });
    });
}

Reader::Reader(Token, std::vector<SentencePtr> sentences, const QString& voice, double speed,
               const std::vector<LanguagePref>& languages, const std::optional<QString>& readAs,
               std::optional<bool> builtInVoice)
    : sentences_(std::move(sentences)),
      genQueue_(std::make_unique<SerialQueue>(QStringLiteral("quorline.gen"))),
      shared_(std::make_shared<Shared>()),
      voice_(voice),
      languages_(languages),
      speed_(speed) {
    if (languages_.empty())
        languages_.push_back(LanguagePref{ProviderRegistry::language(voice), Provider::kokoro, voice});
    if (builtInVoice) usingBuiltInVoice_ = *builtInVoice;
    else if (builtInVoiceOverride) usingBuiltInVoice_ = *builtInVoiceOverride;
    else
        usingBuiltInVoice_ = !TTSClient::isVoiceReady() &&
                             std::any_of(languages_.begin(), languages_.end(),
                                         [](const LanguagePref& l) { return l.provider != Provider::apple; });
    if (readAs && std::any_of(languages_.begin(), languages_.end(), [&](const LanguagePref& l) { return l.code == *readAs; }))
        readAs_ = readAs;
    decideHold();
}

Reader::~Reader() {
    stopTicking();
    if (player_) player_->onFinish = nullptr;
    player_.reset();
    // A pass may still be inside a synthesis; let it end off the main thread.
    std::thread([queue = std::move(genQueue_)]() mutable { queue.reset(); }).detach();
}

void Reader::assignLanguages(const std::vector<LanguagePref>& languages) {
    languages_ = languages;
    if (readAs_ && std::none_of(languages_.begin(), languages_.end(), [&](const LanguagePref& l) { return l.code == *readAs_; }))
        readAs_.reset();
    decideHold();
}

void Reader::decideHold() {
    QStringList texts;
    for (const SentencePtr& s : sentences_) texts << s->text;
    const Hold h = hold(texts, languages_, readAs_, oneVoiceForMixes.load());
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
            changes << languages_[i].code + " " + languages_[i].voice + QString::fromUtf8("→") + spokenLanguages_[i].voice;
    if (!changes.isEmpty()) Log::write(QStringLiteral("reader: partners ") + changes.join(", "));
}

// ---- generation -------------------------------------------------------------

void Reader::generate(int from) {
    if (testHoldGeneration) {
        testGeneratedFrom_ = from;
        return;
    }
    Snapshot pass;
    pass.reader = weak_from_this();
    pass.shared = shared_;
    pass.token = ++shared_->genToken;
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

void Reader::runPass(const Snapshot& pass) {
    if (pass.reader.expired()) return;
    if (!pass.builtIn && !Supervisor::shared().prepareReading()) {
        MainQueue::async([weak = pass.reader] {
            if (auto r = weak.lock())
                if (r->onError)
                    r->onError(L(QStringLiteral("The reading engine isn't available.")), PlaybackError::engineUnavailable);
        });
        return;
    }
    SpeechPlayer::prepareOutput();
    for (size_t k = static_cast<size_t>(std::max(0, pass.from)); k < pass.sentences.size(); ++k) {
        if (pass.shared->genToken.load() != pass.token || pass.reader.expired()) return;
        const SentencePtr& sentence = pass.sentences[k];
        // Audio is published on the main queue; asking there also sees every
        // hand-back queued before this question.
        bool hasAudio = false;
        MainQueue::sync([&] { hasAudio = sentence->audioPath.has_value(); });
        if (hasAudio) continue;
        Result result = synthesize(pass, sentence);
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

void Reader::handBack(const SentencePtr& sentence, Result result, int epoch) {
    if (epoch != shared_->voiceEpoch.load()) {
        // Made for a voice that is no longer the reading's.
        if (result) removeStitchFolder(result->first);
        return;
    }
    if (result) {
        if (sentence->audioPath && *sentence->audioPath != result->first) {
            removeStitchFolder(result->first);
        } else {
            sentence->audioPath = result->first;
            sentence->words = std::move(result->second);
            sentence->failed = false;
        }
    } else if (!sentence->audioPath) {
        sentence->failed = true;
    }
    if (stopped_ || held_ || player_) return;
    if (isPlaying_ || playIndex_ == 0 || pendingAutoPlay_) startCurrent();
}

Reader::Result Reader::synthesize(const Snapshot& pass, const SentencePtr& sentence) {
    const std::vector<LanguagePref>& languages = pass.spokenLanguages;
    const std::vector<LanguageRun> runList =
        runs(sentence, pass.sentences, languages, pass.sharedVoice, pass.readAs);
    const QString& text = sentence->text;

    if (pass.sharedVoice &&
        std::all_of(runList.begin(), runList.end(), [](const LanguageRun& r) { return r.code.has_value(); })) {
        if (auto v = heldVoice(*pass.sharedVoice, text, runList, pass.bySentence)) {
            if (auto audio = RunSynthesizer::synthesize(text, sentence->offset, *v, true, std::nullopt, false))
                if (auto path = RunSynthesizer::writeWAV(audio->buffer)) return std::make_pair(*path, audio->words);
        }
    }

    std::vector<PlannedRun> planned;
    if (pass.builtIn) {
        for (const LanguageRun& r : runList) planned.push_back({r, std::nullopt});
    } else {
        planned = plan(runList, text, languages, ProviderRegistry::romanizable(), pass.readAs);
    }
    if (planned.size() < runList.size()) {
        const bool romanised =
            std::any_of(planned.begin(), planned.end(), [](const PlannedRun& p) { return p.romanize.has_value(); });
        Log::write(QStringLiteral("reader: one voice for ") +
                   QString::number(static_cast<long long>(runList.size() - planned.size() + 1)) + " runs of a sentence" +
                   (romanised ? QStringLiteral(" (romanised)") : QString()));
    }

    std::vector<AudioRun> kept;
    for (size_t k = 0; k < planned.size(); ++k) {
        const PlannedRun& p = planned[k];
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
            pref = LanguagePref{pref->code, Provider::apple, ProviderRegistry::bestAppleVoice(pref->code).value_or(QString())};
        const int offset = sentence->offset + p.run.range.location;
        const bool continuing = k + 1 < planned.size() && pref->provider == Provider::kokoro;
        if (auto audio = RunSynthesizer::synthesize(piece, offset, *pref, true, p.romanize, continuing))
            kept.push_back(std::move(*audio));
    }

    if (pass.shared->undeclaredFound.load() && !pass.shared->undeclaredReported.exchange(true)) {
        MainQueue::async([weak = pass.reader] {
            if (auto r = weak.lock())
                if (r->onError)
                    r->onError(L(QString::fromUtf8("Some text is in a language you have not added — skipped.")),
                               PlaybackError::skippedLanguage);
        });
    }

    if (kept.empty()) return std::nullopt;
    if (kept.size() == 1)
        if (auto path = RunSynthesizer::writeWAV(kept.front().buffer)) return std::make_pair(*path, kept.front().words);
    const auto format = Stitcher::commonFormat(kept);
    if (!format) return std::nullopt;
    const auto stitched = Stitcher::stitch(kept, *format);
    if (!stitched) return std::nullopt;
    if (auto path = RunSynthesizer::writeWAV(stitched->first)) return std::make_pair(*path, stitched->second);
    return std::nullopt;
}

// ---- playback ---------------------------------------------------------------

void Reader::sendState(bool playing) const {
    if (onState) onState(playing);
}

void Reader::sendSentence(std::optional<TextRange> range) const {
    if (onSentence) onSentence(range);
}

void Reader::sendWord(std::optional<TextRange> range) const {
    if (onWord) onWord(range);
}

void Reader::start() {
    const auto keep = shared_from_this();
    if (sentences_.empty()) {
        if (onFinish) onFinish();
        return;
    }
    stopped_ = false;
    generate(0);
}

void Reader::start(int atChar) {
    const auto keep = shared_from_this();
    stopped_ = false;
    held_ = false;
    startFloor_ = atChar;
    const auto it = std::find_if(sentences_.begin(), sentences_.end(),
                                 [&](const SentencePtr& s) { return atChar < s->range().end(); });
    if (it == sentences_.end()) {
        playIndex_ = static_cast<int>(sentences_.size());
        reachedEnd();
        return;
    }
    playIndex_ = static_cast<int>(it - sentences_.begin());
    generate(playIndex_);
}

void Reader::startCurrent() {
    if (playIndex_ >= static_cast<int>(sentences_.size())) return;
    const SentencePtr s = sentences_[static_cast<size_t>(playIndex_)];
    if (s->failed) return advance();
    if (!s->audioPath) {
        pendingAutoPlay_ = true;
        return;
    }
    double time = 0;
    if (pendingSeek_ && pendingSeek_->first == playIndex_) {
        const int atChar = pendingSeek_->second;
        pendingSeek_.reset();
        const auto w = std::find_if(s->words.begin(), s->words.end(), [&](const Word& w) { return atChar < w.range.end(); });
        if (w == s->words.end()) return advance();
        time = w->start;
    }
    const auto p = makePlayer(*s->audioPath);
    if (p) {
        p->setCurrentTime(time);
        if (p->play()) {
            isPlaying_ = true;
            pendingAutoPlay_ = false;
            sendSentence(sentenceRange(playIndex_));
            sendState(true);
            startTicking();
            return;
        }
    }
    player_.reset();
    advance();
}

void Reader::advance() {
    ++playIndex_;
    if (playIndex_ < static_cast<int>(sentences_.size())) startCurrent();
    else reachedEnd();
}

std::shared_ptr<SpeechPlayer> Reader::makePlayer(const QString& path) {
    auto p = SpeechPlayer::make(path);
    if (!p) return nullptr;
    p->setRate(static_cast<float>(speed_));
    if (testMute()) p->setVolume(0);
    p->onFinish = [weakReader = weak_from_this(), weakPlayer = std::weak_ptr<SpeechPlayer>(p)] {
        auto r = weakReader.lock();
        auto me = weakPlayer.lock();
        if (r && me && r->player_ == me) r->playerFinished();
    };
    if (player_) player_->onFinish = nullptr;
    player_ = p;
    return p;
}

std::optional<TextRange> Reader::sentenceRange(int index) const {
    if (index < 0 || index >= static_cast<int>(sentences_.size())) return std::nullopt;
    return sentences_[static_cast<size_t>(index)]->range();
}

void Reader::startTicking() {
    stopTicking();
    ticker_ = std::make_unique<RepeatingTimer>();
    auto handler = [weak = weak_from_this()] {
        if (auto r = weak.lock()) r->tick();
    };
    ticker_->start(kTickInterval, handler);
    handler();
}

void Reader::stopTicking() {
    if (ticker_) ticker_->stop();
    ticker_.reset();
}

void Reader::tick() {
    if (!player_ || playIndex_ >= static_cast<int>(sentences_.size())) return;
    const double t = player_->currentTime();
    const std::vector<Word>& words = sentences_[static_cast<size_t>(playIndex_)]->words;
    int lo = 0, hi = static_cast<int>(words.size()) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const Word& w = words[static_cast<size_t>(mid)];
        if (t < w.start) hi = mid - 1;
        else if (t > w.end) lo = mid + 1;
        else {
            if (onTimedWord) onTimedWord(w.range, playIndex_, mid);
            sendWord(w.range);
            return;
        }
    }
    sendWord(std::nullopt);
}

void Reader::playerFinished() {
    const auto keep = shared_from_this();
    stopTicking();
    player_.reset();
    ++playIndex_;
    if (playIndex_ < static_cast<int>(sentences_.size())) {
        pendingAutoPlay_ = true;
        startCurrent();
    } else {
        reachedEnd();
    }
}

void Reader::reachedEnd() {
    isPlaying_ = false;
    sendWord(std::nullopt);
    if (expectsMore) {
        pendingAutoPlay_ = true;
        if (onWaitingForText) onWaitingForText();
        return;
    }
    pendingAutoPlay_ = false;
    sendSentence(std::nullopt);
    sendState(false);
    if (onFinish) onFinish();
}

void Reader::pause() {
    const auto keep = shared_from_this();
    held_ = true;
    pendingAutoPlay_ = false;
    const bool wasPlaying = isPlaying_;
    isPlaying_ = false;
    if (player_ && player_->isPlaying()) player_->pause();
    if (wasPlaying) sendState(false);
}

void Reader::resume() {
    const auto keep = shared_from_this();
    stopped_ = false;
    held_ = false;
    if (player_) {
        if (player_->isPlaying()) return;
        if (player_->play()) {
            isPlaying_ = true;
            startTicking();
            sendState(true);
        }
        return;
    }
    pendingAutoPlay_ = true;
    startCurrent();
}

void Reader::togglePause() {
    const auto keep = shared_from_this();
    stopped_ = false;
    if (!player_) {
        pendingAutoPlay_ = true;
        startCurrent();
    } else if (player_->isPlaying()) {
        player_->pause();
        isPlaying_ = false;
        sendState(false);
    } else if (player_->play()) {
        isPlaying_ = true;
        sendState(true);
    } else {
        playerFinished();
    }
}

void Reader::stop() {
    const auto keep = shared_from_this();
    stopped_ = true;
    ++shared_->genToken;
    pendingAutoPlay_ = false;
    stopPlayback();
    sendWord(std::nullopt);
    sendSentence(std::nullopt);
}

void Reader::stopPlayback() {
    stopTicking();
    if (player_) {
        player_->onFinish = nullptr;
        player_->stop();
        player_.reset();
    }
    isPlaying_ = false;
    sendState(false);
}

void Reader::skipToEnd() {
    const auto keep = shared_from_this();
    stopPlayback();
    playIndex_ = static_cast<int>(sentences_.size());
    reachedEnd();
}

bool Reader::isLive() const { return !stopped_ && playIndex_ < static_cast<int>(sentences_.size()); }

bool Reader::isUnderway() const { return isLive() && (isPlaying_ || pendingAutoPlay_); }
