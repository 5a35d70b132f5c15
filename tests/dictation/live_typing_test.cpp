// Live typing's own rules where a fault would edit the wrong window or a
// password field: the active window is asked before every run of keys, a
// focused password field keeps live typing off, and a field whose keys land
// late is waited for, not typed into again. Also how a recogniser's
// text is split into timed words, and how a session composes what it heard.
#include <gtest/gtest.h>

#include <QFile>

#include "core/Log.h"
#include "dictation/LiveSession.h"
#include "platform/queues/NotificationCenter.h"
#include "recognition/AudioRecorder.h"
#include "recognition/LiveRecognizer.h"
#include "recognition/ScriptedSpeechBackend.h"
#include "recognition/WhisperEngine.h"

namespace {

using Op = LiveTyper::Op;

QString logSince(qint64 from) {
    QFile f(Log::url());
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from)) return {};
    return QString::fromUtf8(f.readAll());
}

// A field whose window keeps the focus for the first `calls` questions; then
// another window has it, or one the window manager cannot name.
struct MovingFocus {
    unsigned long target = 0x600007;
    int calls = 0;
    int frontFor = 0;
    bool toUnknown = false;
    std::optional<unsigned long> operator()() {
        if (++calls <= frontFor) return target;
        if (toUnknown) return std::nullopt;
        return target + 1;
    }
};

// Replaces the process-wide field access for one test.
struct FakeAccess {
    FieldAccess saved = FieldAccess::system();
    bool secure = false;
    FakeAccess() {
        FieldAccess& access = FieldAccess::system();
        access.trusted = [] { return true; };
        access.secureInput = [this] { return secure; };
        access.focused = [](std::int32_t) { return std::optional<FieldElement>(); };
        access.read = [](const FieldElement&, bool) { return std::optional<FieldRead>(); };
    }
    ~FakeAccess() { FieldAccess::system() = saved; }
};

}  // namespace

TEST(LiveTyperFocus, TheActiveWindowIsAskedBeforeEachInsertChunkAndDeleteRun) {
    // 50 characters are three chunks of at most 20 units.
    const QString sentence = QStringLiteral("one two three four five six seven eight nine tenn");
    struct Case {
        const char* name;
        QString before;  // typed while the target is in front
        QString after;   // submitted next
        int frontFor;    // questions answered with the target, counted from the second text
        QString field;   // what the field ends with
        bool toUnknown = false;
    };
    const std::vector<Case> cases = {
        {"focus moves after the first chunk", QString(), sentence, 2, sentence.left(20)},
        {"focus moves after the second chunk", QString(), sentence, 3, sentence.left(40)},
        {"focus moves before the delete run", QStringLiteral("abc"), QStringLiteral("x"), 1, QStringLiteral("abc")},
        // A window without a process id (or no window manager) once matched
        // every other such window: an unknown focus is never the target's.
        {"focus moves to a window nobody can name", QString(), sentence, 2, sentence.left(20), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveTyper::Sink sink(false);
        auto focus = std::make_shared<MovingFocus>();
        focus->frontFor = 1000;
        sink.focusedWindow = [focus] { return (*focus)(); };
        LiveTyper typer(0, &sink);
        if (!c.before.isEmpty()) {
            typer.submit(c.before);
            typer.flush();
        }
        focus->calls = 0;
        focus->frontFor = c.frontFor;
        focus->toUnknown = c.toUnknown;
        const qint64 from = QFile(Log::url()).size();
        typer.submit(c.after);
        typer.flush();
        EXPECT_EQ(sink.text, c.field);
        EXPECT_EQ(typer.frozenBecause(), QStringLiteral("focus moved to another app"));
        EXPECT_TRUE(logSince(from).contains("live: the active window changed during a run of keys"));
        // Nothing more reaches the field, not even the correction.
        EXPECT_EQ(typer.reconcile(QStringLiteral("Done.")), LiveTyper::Correction::skipped);
        EXPECT_EQ(sink.text, c.field);
    }
}

// A loaded browser shows a take's keys late. Taken for lost keys, the take
// was typed again over the late ones (and the repair gave up halfway).
TEST(LiveTyperLateField, KeysThatLandLateAreWaitedForAndNotTypedAgain) {
    for (const int late : {20, 60}) {
        SCOPED_TRACE(late);
        LiveTyper::Sink sink(false);
        sink.text = QStringLiteral("Notes: ");
        sink.checksDelivery = true;
        const qint64 logFrom = QFile(Log::url()).size();
        LiveTyper typer(0, &sink);
        typer.submit(QStringLiteral("Hello there"));
        typer.flush();
        sink.lateReads = late;
        typer.submit(QStringLiteral("Hello there, how are you"));  // an insert, landing late
        typer.flush();
        typer.submit(QStringLiteral("Hello there, who are"));      // a delete run and an insert
        typer.flush();
        EXPECT_FALSE(typer.isFrozen());
        EXPECT_TRUE(sink.late.empty());
        EXPECT_EQ(sink.text, QStringLiteral("Notes: Hello there, who are"));
        EXPECT_FALSE(logSince(logFrom).contains(QStringLiteral("keys did not land"))) << logSince(logFrom).toStdString();
    }
}

TEST(LiveSessionBegin, AFocusedPasswordFieldKeepsLiveTypingOff) {
    // Left alive: the recognition queue may still end the cancelled stream after the test.
    auto& whisper = *new WhisperEngine(NotificationCenter::shared(),
                                       std::unique_ptr<SpeechModelBackend>(new ScriptedSpeechBackend()));
    Prefs prefs;
    prefs.liveTyping = true;
    prefs.languages = {LanguagePref{QStringLiteral("en"), Provider::apple, QString()}};
    LiveDictation::prepare(prefs, whisper);
    ASSERT_TRUE(LiveDictation::locale(QStringLiteral("en")));
    auto recorder = AudioRecorder::make();
    FakeAccess access;

    access.secure = true;
    const qint64 from = QFile(Log::url()).size();
    EXPECT_EQ(LiveSession::begin("en", recorder, prefs, false, nullptr, nullptr, whisper), nullptr);
    EXPECT_TRUE(logSince(from).contains("live: secure input is on (password field?) — this take pastes on release"));

    access.secure = false;
    auto session = LiveSession::begin("en", recorder, prefs, false, nullptr, nullptr, whisper);
    ASSERT_NE(session, nullptr);
    session->cancel();
    prefs.liveTyping = false;
    EXPECT_EQ(LiveSession::begin("en", recorder, prefs, false, nullptr, nullptr, whisper), nullptr);
}

TEST(LiveRecognizerWords, PiecesConcatenateBackAndShareTheRangeByCharacters) {
    struct Case {
        QString text;
        std::vector<LiveWord> words;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Hello  big world"), {{"Hello", 1.0}, {"  big", 1.0 + 5 * 0.1}, {" world", 1.0 + 10 * 0.1}}},
        {QStringLiteral("我爱你"), {{"我", 1.0}, {"爱", 1.0 + 16 / 3.0 * 0.1}, {"你", 1.0 + 32 / 3.0 * 0.1}}},
        {QStringLiteral("안녕 하세요"), {{"안녕", 1.0}, {" 하세요", 1.0 + 2 * 1.6 / 6}}},
        {QStringLiteral(" lead"), {{" lead", 1.0}}},
        {QString(), {}},
    };
    for (const Case& c : cases) {
        // The range is 1.6 s from 1.0 s, so each of 16 characters gets 0.1 s.
        const auto words = LiveRecognizer::words(c.text, 1.0, 1.6);
        ASSERT_EQ(words.size(), c.words.size()) << c.text.toStdString();
        QString joined;
        for (size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(words[i].text, c.words[i].text);
            EXPECT_NEAR(words[i].start, c.words[i].start, 1e-9) << words[i].text.toStdString();
            joined += words[i].text;
        }
        EXPECT_EQ(joined, c.text);
    }
    // A time that is not a number counts as 0.
    EXPECT_EQ(LiveRecognizer::words("a b", std::nan(""), INFINITY)[1].start, 0.0);
}

// The clean-up capitalises the take, as the final text would be.
TEST(LiveSessionCompose, TheHeardWordsAreCleanedAndARevisedListRetypesOnlyWhatChanged) {
    LiveTyper::Sink sink(false);
    sink.text = QStringLiteral("Notes: ");
    auto session = LiveSession::model(QString(), sink, Prefs(), nullptr);
    session->heardWords("en", LiveRecognizer::words(" he was not until", 0, 2));
    session->typer().flush();
    EXPECT_EQ(sink.text, QStringLiteral("Notes: He was not until"));
    session->heardWords("en", LiveRecognizer::words("he was not until this blows", 0, 3));
    session->typer().flush();
    EXPECT_EQ(sink.text, QStringLiteral("Notes: He was not until this blows"));
    // Words of a language the plan does not use are not typed.
    session->heardWords("ko", LiveRecognizer::words("안녕", 0, 1));
    session->typer().flush();
    EXPECT_EQ(sink.text, QStringLiteral("Notes: He was not until this blows"));
    // An unconfirmed take follows no mixed plan.
    session->follow(LiveSession::Plan{{0, "en"}, {1.0, "ko"}});
    session->typer().flush();
    EXPECT_EQ(sink.text, QStringLiteral("Notes: He was not until this blows"));
    EXPECT_EQ(session->end(QStringLiteral("It was not until this blows."), false), LiveOutcome::typed);
    EXPECT_EQ(sink.text, QStringLiteral("Notes: It was not until this blows."));
}
