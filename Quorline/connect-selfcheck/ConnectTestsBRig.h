#pragma once
// The rig of the Connect session suite: the fixture text, a fake playback,
// reading host and hotkey router, a private router wired to them, socketless
// test connections and small message and text helpers. Main thread only;
// nothing waits: every fake answers at once.
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "connect/ConnectReadingHost.h"
#include "connect/HotkeyRouting.h"
#include "connect/JSONValue.h"
#include "reading/ConnectPlayback.h"

class ConnectConnection;
class ConnectRouter;

namespace ConnectTestsB {

// "Revenue reached $5B.\n\nNext year looks brighter." (47 UTF-16 units).
const QString& fixture();
// "word-events", "sentence-events", "progress".
const QSet<QString>& allCaps();

class FakePlayback final : public ConnectPlayback {
public:
    explicit FakePlayback(std::vector<SentencePtr> sentences) : sentences_(std::move(sentences)) {}

    bool isPlaying() const override { return playing; }
    const std::vector<SentencePtr>& sentences() const override { return sentences_; }
    int currentSentenceIndex() const override { return currentIndex; }
    const std::vector<LanguagePref>& languages() const override { return languageList; }
    const std::optional<LanguagePref>& sharedVoice() const override { return shared; }

    void start(int atChar) override;
    void pause() override;
    void resume() override;
    bool seek(int toChar) override;
    void skipToEnd() override;
    void setSpeed(double speed) override;
    void setLanguages(const std::vector<LanguagePref>& languages) override;
    void extend(const std::vector<SentencePtr>& sentences) override;
    void finishAppending() override;
    void stop() override;
    void deleteAudio() override;

    // Plays a sentence: playing, then onSentence, then onState(true).
    void play(TextRange sentence);

    bool playing = false;
    QStringList calls;
    bool seekResult = true;
    std::optional<int> startedAt;
    int currentIndex = 0;
    std::vector<LanguagePref> languageList;
    std::optional<LanguagePref> shared;

private:
    std::vector<SentencePtr> sentences_;
};

class FakeHost final : public ConnectReadingHost {
public:
    bool isLaunched() const override { return launched; }
    bool panelIsReading() const override { return panelReading; }
    void stopPanelReading() override;
    void connectSpeaking(bool flag) override { speaking.push_back(flag); }
    ReaderPrefs readerPrefs() const override { return {QStringLiteral("af_heart"), speed, languages}; }
    void fallbackRead() override {}
    void saveVoice(const QString& voiceId) override;
    void saveSpeed(double rate) override;

    bool launched = true;
    bool panelReading = false;
    int stopped = 0;
    std::vector<bool> speaking;
    std::vector<LanguagePref> languages{{QStringLiteral("en-US"), Provider::kokoro, QStringLiteral("af_heart")}};
    double speed = 1.0;
    QStringList savedVoices;
    std::function<std::optional<LanguagePref>(const QString&)> resolve = [](const QString&) {
        return std::optional<LanguagePref>();
    };
    std::vector<double> savedSpeeds;
};

class FakeHotkey final : public HotkeyRouting {
public:
    struct Outcome {
        QString requestId;
        std::optional<QString> startedSessionId;
    };
    bool claimsRead(const Connection& connection, const QString& requestId) override;
    void readOutcome(const QString& requestId, const std::optional<QString>& startedSessionId) override;
    void handlePress(const std::optional<Frontmost>&, std::function<void()>) override {}
    void debugPress(pid_t, std::function<void(const QString&)>) override {}
    void readAccepted(const Connection&, const QString&) override {}
    void readDeclined(const Connection&, const QString&, const QString&, const std::optional<QString>&) override {}
    void helloWakeRequestId(const Connection&, const QString&) override {}
    void connectionConsentPending(const Connection&) override {}
    void connectionConsentDenied(const Connection&) override {}
    void connectionReady(const Connection&) override {}
    void connectionClosed(const Connection&) override {}

    QSet<QString> live;
    std::vector<Outcome> outcomes;
};

// A private router over the fakes; copies share the same objects.
struct Rig {
    struct Box {
        std::vector<std::shared_ptr<FakePlayback>> list;
    };
    Rig();
    const std::vector<std::shared_ptr<FakePlayback>>& playbacks() const { return box->list; }
    // The message handed to the router as if the connection had sent it.
    void send(const std::shared_ptr<ConnectConnection>& connection, const ConnectMessage& message) const;

    std::shared_ptr<ConnectRouter> router;
    std::shared_ptr<FakeHost> host;
    std::shared_ptr<FakeHotkey> hotkey;
    std::shared_ptr<Box> box;
};

void check(const QString& name, bool condition, const std::function<QString()>& detail = {});
// A ready socketless connection: client id "test.client<id>".
std::shared_ptr<ConnectConnection> conn(int id, const QString& name = QStringLiteral("Test"),
                                        const QSet<QString>& caps = allCaps());
// Each message's type, a state as "state:<state>".
QStringList types(const QList<ConnectMessage>& messages);
std::optional<QString> code(const std::optional<ConnectMessage>& message);
QList<ConnectMessage> sent(const std::shared_ptr<ConnectConnection>& connection, qsizetype from);
std::optional<ConnectMessage> last(const std::shared_ptr<ConnectConnection>& connection);
// The fixture's sentence ranges, trimmed; blank ones dropped.
std::vector<TextRange> trimmedRanges(const QString& text);
// Engine word timings: word i from 0.3 × i to 0.3 × i + 0.25 seconds.
nlohmann::json tokens(const QStringList& words);
// Sentences with a timing for every word, all marked failed.
std::vector<SentencePtr> timedSentences(const QString& text);
// 0.05 s of silence (800 frames, 16 kHz, mono) in the temporary folder.
std::optional<QString> silentWAV(double seconds);
QString printed(const std::optional<ConnectMessage>& message);
QString printedList(const QList<ConnectMessage>& messages);
QString rangeList(const std::vector<TextRange>& ranges);

// The groups, in the order the suite runs them.
void offsets();
void chunking();
void mapper();
void session();
void router();
void voiceKey();
void logTokens();
void reader();
void audio();

}  // namespace ConnectTestsB
