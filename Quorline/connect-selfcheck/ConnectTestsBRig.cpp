/*
 * Supplies the text, fake parts and message helpers that the connect checks share. A Rig joins a
 * real router to a fake host, hotkey and playbacks; a message given to send goes through the
 * router, and what follows can be read from the fakes' call logs or from the messages recorded on
 * the connection. The fakes do little by themselves, so a test drives playback by hand, mainly
 * through play. The remaining helpers turn events and ranges into short values that are easy to
 * compare and print, and build sentences, word timings and audio files without a speech engine.
 */
#include "connect-selfcheck/ConnectTestsBRig.h"

#include <QUuid>

#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-sessions/ConnectRouter.h"
#include "connect-sessions/ConnectSessionController.h"
#include "connect-sessions/SessionEventMapper.h"
#include "connect/ConnectConnection.h"
#include "core/Splitter.h"
#include "platform/audio/AudioFile.h"
#include "platform/files/Folders.h"
#include "platform/text/TextBreaks.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"

namespace ConnectTestsB {

// The checks compare against positions in this exact text, such as 16 for "$5B" and 22 for "Next".
// A change in its wording or line breaks means changing those numbers too.
const QString& fixture() {
    static const QString text = QStringLiteral("Revenue reached $5B.\n\nNext year looks brighter.");
    return text;
}

const QSet<QString>& allCaps() {
    static const QSet<QString> caps{"word-events", "sentence-events", "progress"};
    return caps;
}

// ---- FakePlayback -----------------------------------------------------------

void FakePlayback::start(int atChar) {
    // Only logs the call and the position. It neither marks the fake as playing nor calls back, so
    // a test that needs audio to begin must call play afterwards.
    calls << "start";
    startedAt = atChar;
}

void FakePlayback::pause() {
    calls << "pause";
    playing = false;
}

// Leaves the playing flag alone, unlike pause, which clears it. Resuming does not mean that sound
// has begun.
void FakePlayback::resume() { calls << "resume"; }

// Picks the first sentence that ends after the position. With sentences ending at 22 and 47,
// seek(21) gives index 0 and seek(22) gives 1, since 22 < 22 is false. A position past the last
// end leaves the index as it was, and so does a seekResult of false.
bool FakePlayback::seek(int toChar) {
    calls << "seek " + QString::number(toChar);
    if (seekResult) {
        for (size_t i = 0; i < sentences_.size(); ++i) {
            const TextRange r = sentences_[i]->range();
            if (toChar < r.end()) {
                currentIndex = static_cast<int>(i);
                break;
            }
        }
    }
    // A seek during playback is reported as a short stop and a new start. The index is already
    // updated by then, so a listener sees the new sentence. The callback is tested again before
    // the second call because the first may have cleared it.
    if (playing) {
        if (onState) onState(false);
        if (onState) onState(true);
    }
    return seekResult;
}

void FakePlayback::skipToEnd() { calls << "skipToEnd"; }

void FakePlayback::setSpeed(double speed) { calls << "speed " + Describe::number(speed); }

// The log keeps the order of the list, as in "languages en-US=af_heart,ko-KR=st_ko_F3", so a test
// can check the order as well as the voices.
void FakePlayback::setLanguages(const std::vector<LanguagePref>& languages) {
    QStringList entries;
    for (const LanguagePref& l : languages) entries << l.code + "=" + l.voice;
    calls << "languages " + entries.join(',');
    languageList = languages;
}

void FakePlayback::extend(const std::vector<SentencePtr>& sentences) {
    calls << "extend " + QString::number(sentences.size());
    sentences_.insert(sentences_.end(), sentences.begin(), sentences.end());
}

void FakePlayback::finishAppending() { calls << "finishAppending"; }

void FakePlayback::stop() {
    calls << "stop";
    playing = false;
}

void FakePlayback::deleteAudio() { calls << "deleteAudio"; }

// Stands in for the moment audio starts. The flag is set before the callbacks, so they see a
// playing fake, and the sentence is announced before the state.
void FakePlayback::play(TextRange sentence) {
    playing = true;
    if (onSentence) onSentence(sentence);
    if (onState) onState(true);
}

// ---- FakeHost, FakeHotkey ---------------------------------------------------

void FakeHost::stopPanelReading() {
    ++stopped;
    panelReading = false;
}

// The id is logged before it is resolved, so a test also sees ids that lead to no voice. A
// resolved voice replaces the first entry with the same language code; a language that is not in
// the list is not added.
void FakeHost::saveVoice(const QString& voiceId) {
    savedVoices << voiceId;
    const auto pref = resolve(voiceId);
    if (!pref) return;
    for (LanguagePref& l : languages)
        if (l.code == pref->code) {
            l = *pref;
            return;
        }
}

void FakeHost::saveSpeed(double rate) {
    savedSpeeds.push_back(rate);
    speed = rate;
}

// Removing the id is also the test for it: the first claim returns true and a second claim of the
// same id returns false.
bool FakeHotkey::claimsRead(const Connection&, const QString& requestId) { return live.remove(requestId); }

void FakeHotkey::readOutcome(const QString& requestId, const std::optional<QString>& startedSessionId) {
    outcomes.push_back({requestId, startedSessionId});
}

// ---- Rig ------------------------------------------------------------------

Rig::Rig()
    : router(std::make_shared<ConnectRouter>()),
      host(std::make_shared<FakeHost>()),
      hotkey(std::make_shared<FakeHotkey>()),
      box(std::make_shared<Box>()) {
    router->host = host;
    router->hotkey = hotkey;
    // Resolves no voice by default. A test that needs one has to replace this function.
    router->resolveVoice = [](const QString&) { return std::optional<LanguagePref>(); };
    // The factory copies the shared pointer to the box and does not capture the rig itself. Each
    // playback the router makes is also put in the box, which is how a test reaches the fake
    // behind a session.
    router->makePlayback = [box = box](const std::vector<SentencePtr>& sentences, const QString&, double,
                                       const std::vector<LanguagePref>& languages) -> std::shared_ptr<ConnectPlayback> {
        auto playback = std::make_shared<FakePlayback>(sentences);
        playback->languageList = languages;
        box->list.push_back(playback);
        return playback;
    };
    // Gives each new session fixed answers about the engine, no detail and not down, so the
    // results don't depend on an engine running on the machine.
    router->configureSession = [](const std::shared_ptr<ConnectSessionController>& session) {
        session->engineDetail = [] { return std::optional<QString>(); };
        session->engineDown = [] { return false; };
    };
}

// Hands the message straight to the router, with no socket or parsing between. A message without a
// type arrives with an empty one, which lets a test try that case.
void Rig::send(const std::shared_ptr<ConnectConnection>& connection, const ConnectMessage& message) const {
    router->connectionDidReceive(connection, message.messageType().value_or(QString()), message);
}

// ---- shared functions ---------------------------------------------------------

void check(const QString& name, bool condition, const std::function<QString()>& detail) {
    UnitTests::check(name, condition, detail);
}

// The connection starts in the ready phase, so tests can skip the handshake. The client id is
// built from the number, for example "test.client3" for 3, and so differs between connections with
// different numbers.
std::shared_ptr<ConnectConnection> conn(int id, const QString& name, const QSet<QString>& caps) {
    return ConnectConnection::makeForTests(id, std::nullopt, ConnectConnection::Phase::ready(), caps, 0, 0,
                                           "test.client" + QString::number(id), name);
}

// State events carry their state in the result, so a loading event becomes "state:loading" while
// others keep the bare type. A missing type or state shows as "?" and keeps its place in the list,
// so the count still matches.
QStringList types(const QList<ConnectMessage>& messages) {
    QStringList out;
    for (const ConnectMessage& m : messages) {
        const QString type = m.messageType().value_or(QStringLiteral("?"));
        out << (type == QLatin1String("state") ? "state:" + m.string(QStringLiteral("state")).value_or(QStringLiteral("?"))
                                               : type);
    }
    return out;
}

// Gives nullopt both for no message and for one that is not an error, so it can be used directly
// on the result of last.
std::optional<QString> code(const std::optional<ConnectMessage>& message) {
    if (!message || message->messageType() != QStringLiteral("error")) return std::nullopt;
    return message->string(QStringLiteral("code"));
}

// With the count noted before a step passed as from, the result holds only what that step sent. A
// value past the end is lowered to the size and gives an empty list.
QList<ConnectMessage> sent(const std::shared_ptr<ConnectConnection>& connection, qsizetype from) {
    const QList<ConnectMessage>& all = connection->sentForTests();
    return all.mid(std::min(from, all.size()));
}

std::optional<ConnectMessage> last(const std::shared_ptr<ConnectConnection>& connection) {
    if (connection->sentForTests().isEmpty()) return std::nullopt;
    return connection->sentForTests().last();
}

// Sentences with nothing left after trimming are dropped, so the result can be shorter than the
// splitter's list. It uses the mapper's own trimming, and so shows the ranges a client would get.
std::vector<TextRange> trimmedRanges(const QString& text) {
    std::vector<TextRange> out;
    for (const SentencePtr& s : Splitter::sentences(text))
        if (const auto r = SessionEventMapper::trimmed(s->range(), text)) out.push_back(*r);
    return out;
}

// Spaces the words 0.3 seconds apart and lets each last 0.25, so word 2 runs from 0.6 to 0.85. The
// times rise without overlapping, in the order given.
nlohmann::json tokens(const QStringList& words) {
    nlohmann::json list = nlohmann::json::array();
    for (qsizetype i = 0; i < words.size(); ++i)
        list.push_back({{"t", words[i].toStdString()}, {"s", 0.3 * double(i)}, {"e", 0.3 * double(i) + 0.25}});
    return list;
}

// Builds sentences that have word positions and times but no audio. Marking them failed makes a
// playing reader pass over them instead of waiting for speech, while a paused one can still seek
// by their words.
std::vector<SentencePtr> timedSentences(const QString& text) {
    std::vector<SentencePtr> sentences = Splitter::sentences(text);
    for (const SentencePtr& s : sentences) {
        int k = 0;
        for (const auto& [location, length] : TextBreaks::words(s->text)) {
            // Word breaks are found within the sentence, so its offset is added to get a place in
            // the whole text: "year" is at 5 in the fixture's second sentence, and 5 + 22 = 27.
            // The times start again from zero in each sentence.
            s->words.push_back(Word{TextRange{s->offset + location, length}, 0.3 * k, 0.3 * k + 0.2});
            ++k;
        }
        s->failed = true;
    }
    return sentences;
}

// At 16000 frames a second, 0.05 seconds gives 800 frames. A length under one frame rounds down to
// zero and gives nullopt, as does a failed write. The caller has to delete the file; the unique
// name keeps parallel runs apart.
std::optional<QString> silentWAV(double seconds) {
    const auto frames = static_cast<int64_t>(seconds * 16000);
    if (frames <= 0) return std::nullopt;
    const QString path =
        Folders::temporary() + "/quorline-connect-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".wav";
    if (!AudioFile::writeWAV(path, PCMBuffer(AudioFormat{16000, 1}, frames))) return std::nullopt;
    return path;
}

// A missing message is printed as an empty one, so failure texts can be built without testing for
// it first.
QString printed(const std::optional<ConnectMessage>& message) {
    return ConnectTestsA::printed(message.value_or(ConnectMessage{}));
}

QString printedList(const QList<ConnectMessage>& messages) {
    QStringList out;
    for (const ConnectMessage& m : messages) out << ConnectTestsA::printed(m);
    return Describe::list(out);
}

QString rangeList(const std::vector<TextRange>& ranges) {
    QStringList out;
    for (const TextRange& r : ranges) out << Describe::range(r.location, r.length);
    return Describe::list(out);
}

}  // namespace ConnectTestsB
