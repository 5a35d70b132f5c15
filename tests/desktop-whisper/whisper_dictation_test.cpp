// Dictation with whisper on a real desktop: a recording played in through
// SDL's disk microphone at the pace of speech while the voice key is held
// with XTest over mousepad, and the take landing in mousepad's document,
// which mousepad itself then saves. Skipped where the whisper model is not
// installed (scripts/setup installs it).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <unistd.h>

#include "core/L10n.h"
#include "core/Log.h"
#include "desktop/Desktop.h"
#include "dictation/DictationController.h"
#include "dictation/FieldAccess.h"
#include "dictation/HistoryStore.h"
#include "dictation/TakeSpacing.h"
#include "platform/audio/AudioFile.h"
#include "platform/files/UserDefaults.h"
#include "recognition/WhisperEngine.h"
#include "recognition/WhisperProcessBackend.h"
#include "shell/StatusMenu.h"
#include "support/Scripts.h"
#include "support/TempDir.h"
#include "synthesis/VoiceOrdering.h"

#include "desktop-whisper/WhisperBench.h"

using namespace whisper_desktop;

namespace {

const QString kJapanese = QStringLiteral("きょうは とても よい てんきです。 わたしは まいあさ コーヒーを のみます。");

// A read-book sentence dictated into mousepad with English declared and
// the vocabulary given: the take's text and the document mousepad saved;
// none when the take did not land.
std::optional<std::pair<QString, QString>> dictateIntoMousepad(const char* recording,
                                                               const std::vector<VocabEntry>& vocabulary = {}) {
    QTemporaryDir dir;
    const auto speech = librivox(recording);
    if (!speech || !playIn(*speech, dir)) {
        ADD_FAILURE() << "pocketsphinx-testdata is missing: run scripts/setup";
        return std::nullopt;
    }
    Mousepad pad;
    if (!pad.focused()) {
        ADD_FAILURE() << "mousepad did not come up: run scripts/setup";
        return std::nullopt;
    }
    Bench bench({"en-US"});
    Prefs prefs = bench.controller.prefs();
    prefs.vocabularyEntries = vocabulary;
    bench.controller.prefs = [prefs] { return prefs; };
    EXPECT_TRUE(bench.controller.arm());
    EXPECT_FALSE(bench.whisper.warm());
    bench.holdThroughTheMicrophone();
    if (!desktop::waitUntil([&] { return !bench.history.items().empty(); }, kDecodeWait)) {
        ADD_FAILURE() << "no take landed";
        return std::nullopt;
    }
    EXPECT_TRUE(bench.errors.empty()) << bench.errors.front().toStdString();
    return std::make_pair(bench.history.items().front().text, pad.saved());
}

// The take was kept as Japanese and landed in Japanese script, the words the
// model's to choose.
void expectLandedInJapanese(Bench& bench, Mousepad& pad) {
    EXPECT_EQ(bench.controller.lastTake()->language, QStringLiteral("ja"));
    const QString heard = bench.history.items().front().text;
    EXPECT_GE(scripts::japanese(heard), 6) << heard.toStdString();
    EXPECT_EQ(scripts::latin(heard), 0) << heard.toStdString();
    EXPECT_EQ(pad.saved(), heard);
}

}  // namespace

TEST(WhisperDesktop, ARecordingDictatedIntoMousepadArrivesCasedAndPunctuated) {
    if (!installed()) GTEST_SKIP() << "the whisper model is not installed: run scripts/setup";
    // "he was not an ill disposed young man"
    const auto landed = dictateIntoMousepad("0880");
    ASSERT_TRUE(landed);
    const auto& [heard, text] = *landed;
    EXPECT_TRUE(heard.startsWith("He was not")) << heard.toStdString();
    EXPECT_TRUE(heard.endsWith('.')) << heard.toStdString();
    EXPECT_EQ(text, heard) << "mousepad holds: " << text.toStdString();
}

// A vocabulary term guides spelling; a take that never says it lands
// without it.
TEST(WhisperDesktop, AVocabularyTermTheTakeDoesNotSayIsNotAdded) {
    if (!installed()) GTEST_SKIP() << "the whisper model is not installed: run scripts/setup";
    // "unless to be rather cold hearted and rather selfish is to be ill disposed"
    const auto landed = dictateIntoMousepad("0890", {VocabEntry{QStringLiteral("Nguyen"), QStringLiteral("Win"), {}}});
    ASSERT_TRUE(landed);
    const auto& [heard, text] = *landed;
    EXPECT_TRUE(heard.startsWith(QStringLiteral("Unless"))) << heard.toStdString();
    EXPECT_FALSE(heard.contains(QStringLiteral("nguyen"), Qt::CaseInsensitive)) << heard.toStdString();
    EXPECT_EQ(text, heard);
}

// espeak-ng's Korean is too far from speech for the base model to tell it
// from English; its Japanese (in kana) is heard as Japanese.
TEST(WhisperDesktop, AJapaneseTakeWithEnglishAndJapaneseDeclaredLandsAsJapanese) {
    if (!installed()) GTEST_SKIP() << "the whisper model is not installed: run scripts/setup";
    QTemporaryDir dir;
    const auto speech = spoken("ja", kJapanese, dir.path());
    ASSERT_TRUE(speech);
    ASSERT_TRUE(playIn(*speech, dir));
    Mousepad pad;
    ASSERT_TRUE(pad.focused()) << "mousepad did not come up: run scripts/setup";
    Bench bench({"en-US", "ja-JP"});
    ASSERT_TRUE(bench.controller.arm());
    ASSERT_FALSE(bench.whisper.warm());
    bench.holdThroughTheMicrophone();
    ASSERT_TRUE(desktop::waitUntil([&] { return !bench.history.items().empty(); }, kDecodeWait))
        << (bench.errors.empty() ? std::string("no error") : bench.errors.front().toStdString());
    // The language is what detection hears (Japanese far ahead of English).
    expectLandedInJapanese(bench, pad);
}

namespace {

// Whole read-book sentences one after another, at least `seconds` long, and
// what they say.
std::pair<std::vector<float>, QString> readSentences(double seconds) {
    const QString folder = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox");
    QFile f(folder + "/transcription");
    std::vector<float> samples;
    QStringList said;
    if (!f.open(QIODevice::ReadOnly)) return {};
    static const QRegularExpression line(QStringLiteral("^<s>(.*)</s>\\s*\\((.+)\\)\\s*$"));
    for (const QString& l : QString::fromUtf8(f.readAll()).split('\n')) {
        const auto m = line.match(l);
        const auto s = m.hasMatch() ? AudioFile::readMono(folder + "/" + m.captured(2) + ".wav", 16000) : std::nullopt;
        if (!s) continue;
        samples.insert(samples.end(), s->begin(), s->end());
        said << m.captured(1).simplified();
        if (samples.size() >= size_t(seconds * 16000)) break;
    }
    return {samples, said.join(' ')};
}

// A run of six words that the text says twice and the speech once.
std::optional<QString> repeatedRun(const QString& text, const QString& spoken) {
    const QStringList words = wordsOf(text);
    const QString heard = ' ' + wordsOf(spoken).join(' ') + ' ';
    for (qsizetype i = 0; i + 6 <= words.size(); ++i) {
        const QString run = words.mid(i, 6).join(' ');
        const QString padded = ' ' + words.join(' ') + ' ';
        if (padded.count(' ' + run + ' ') > 1 && heard.count(' ' + run + ' ') < 2) return run;
    }
    return std::nullopt;
}

}  // namespace

// A take of 15-30 s once ended with its last sentence said again.
TEST(WhisperDesktop, ALongTakeLandsEverySentenceOnceAndNoMore) {
    if (!installed()) GTEST_SKIP() << "the whisper model is not installed: run scripts/setup";
    QTemporaryDir dir;
    const auto [speech, said] = readSentences(20);
    ASSERT_GE(speech.size(), size_t(20 * 16000)) << "pocketsphinx-testdata is missing: run scripts/setup";
    ASSERT_TRUE(playIn(speech, dir));
    Mousepad pad;
    ASSERT_TRUE(pad.focused()) << "mousepad did not come up: run scripts/setup";
    Bench bench({"en-GB"});
    ASSERT_TRUE(bench.controller.arm());
    bench.holdThroughTheMicrophone();
    ASSERT_TRUE(desktop::waitUntil([&] { return !bench.history.items().empty(); }, kDecodeWait));
    const QString heard = bench.history.items().front().text;
    EXPECT_EQ(repeatedRun(heard, said), std::nullopt) << heard.toStdString();
    const double ratio = double(wordsOf(heard).size()) / double(wordsOf(said).size());
    EXPECT_GT(ratio, 0.9) << heard.toStdString();
    EXPECT_LT(ratio, 1.08) << heard.toStdString();
    EXPECT_EQ(pad.saved(), heard);
}

// After a Japanese take, Japanese is no longer declared: English speech
// lands as English, not in the language of the take before.
TEST(WhisperDesktop, ALanguageNoLongerDeclaredIsNotCarriedIntoTheNextTake) {
    if (!installed()) GTEST_SKIP() << "the whisper model is not installed: run scripts/setup";
    QTemporaryDir dir;
    const auto japanese = spoken("ja", kJapanese, dir.path());
    const auto english = librivox("0880");
    ASSERT_TRUE(japanese && english);
    ASSERT_TRUE(writeMicrophone(*japanese, dir.path() + "/ja.raw"));
    ASSERT_TRUE(writeMicrophone(*english, dir.path() + "/en.raw"));
    useWhisperAtThePaceOfSpeech(dir.path() + "/ja.raw");
    Mousepad pad;
    ASSERT_TRUE(pad.focused()) << "mousepad did not come up: run scripts/setup";
    Bench bench({"en-US", "ja-JP"});
    Prefs prefs = bench.controller.prefs();
    bench.controller.prefs = [&prefs] { return prefs; };
    ASSERT_TRUE(bench.controller.arm());
    bench.holdThroughTheMicrophone();
    ASSERT_TRUE(desktop::waitUntil([&] { return !bench.history.items().empty(); }, kDecodeWait));
    ASSERT_EQ(bench.controller.lastTake()->language, QStringLiteral("ja"))
        << bench.history.items().front().text.toStdString();
    // The take keeps the languages it was settled among: a redo decodes among them.
    EXPECT_EQ(bench.controller.lastTake()->languages.size(), 2);
    EXPECT_EQ(bench.controller.lastTake()->languages, bench.controller.hearableLanguages(prefs));
    ASSERT_TRUE(desktop::waitUntil([&] { return bench.controller.settlingTakes().empty(); }, 10));

    prefs.languages.pop_back();  // English alone now
    qputenv("SDL_DISKAUDIOFILEIN", QFile::encodeName(dir.path() + "/en.raw"));
    bench.holdThroughTheMicrophone();
    ASSERT_TRUE(desktop::waitUntil([&] { return bench.history.items().size() == 2; }, kDecodeWait));
    const QString heard = bench.history.items().front().text;
    EXPECT_EQ(bench.controller.lastTake()->language, QStringLiteral("en"));
    EXPECT_EQ(bench.controller.lastTake()->languages, bench.controller.hearableLanguages(prefs));
    EXPECT_EQ(bench.controller.lastTake()->languages.size(), 1);
    EXPECT_TRUE(heard.startsWith("He was not")) << heard.toStdString();
}

// Japanese speech the model hears as Japanese far ahead of everything
// declared, English and Spanish (together p below 0.02 over the take).
const QString kJapaneseAtLength = QStringLiteral(
    "わたしの なまえは たなかです。 とうきょうに すんでいます。 まいにち でんしゃで かいしゃに いきます。");

TEST(WhisperDesktop, SpeechInAnUndeclaredLanguageOfItsOwnScriptIsTriedFirstAndKeptInIt) {
    if (!installed()) GTEST_SKIP() << "the whisper model is not installed: run scripts/setup";
    QTemporaryDir dir;
    const QString wav = dir.path() + "/ja.wav";
    ASSERT_EQ(QProcess::execute("espeak-ng", {"-v", "ja", "-s", "120", "-w", wav, kJapaneseAtLength}), 0);
    const auto speech = AudioFile::readMono(wav, 16000);
    ASSERT_TRUE(speech);
    ASSERT_TRUE(playIn(*speech, dir));
    Mousepad pad;
    ASSERT_TRUE(pad.focused()) << "mousepad did not come up: run scripts/setup";
    Bench bench({"en-US", "es-ES"});
    const qint64 logFrom = bench.dictate();
    ASSERT_TRUE(desktop::waitUntil([&] { return !bench.history.items().empty(); }, kDecodeWait))
        << (bench.errors.empty() ? std::string("no text and no error") : bench.errors.front().toStdString());
    const QString log = logSince(logFrom);
    EXPECT_TRUE(log.contains(QRegularExpression(
        QStringLiteral("dictation: heard ja p=[0-9.]+, not declared \\(en,es together p=[0-9.]+ over [0-9.]+ s\\) — "
                       "trying it before (en|es)"))))
        << log.toStdString();
    EXPECT_TRUE(
        log.contains(QStringLiteral("dictation: kept as ja, not a declared language — its text is in its own script")))
        << log.toStdString();
    expectLandedInJapanese(bench, pad);
}

namespace {

// Where a text loops: a word or a syllable more than four times in a row,
// or a phrase of three words or more three times back to back (twice may
// be the speech: over audio that holds it, a repeat lands).
std::optional<QString> loopIn(const QString& text) {
    const QStringList words = wordsOf(text);
    for (qsizetype i = 0; i < words.size(); ++i) {
        qsizetype same = 1;
        while (i + same < words.size() && words[i + same] == words[i]) ++same;
        if (same > 4) return words[i];
        for (qsizetype n = 3; i + 3 * n <= words.size(); ++n)
            if (words.mid(i, n) == words.mid(i + n, n) && words.mid(i, n) == words.mid(i + 2 * n, n))
                return words.mid(i, n).join(' ');
    }
    // A syllable: a run of one to three letters said again and again.
    const QList<uint> letters = text.toUcs4();
    for (qsizetype i = 0; i < letters.size(); ++i)
        for (qsizetype n = 1; n <= 3; ++n) {
            qsizetype times = 1;
            while (i + (times + 1) * n <= letters.size() && letters.mid(i + times * n, n) == letters.mid(i, n)) ++times;
            if (times > 4 && QChar::isLetter(char32_t(letters[i])))
                return QString::fromUcs4(reinterpret_cast<const char32_t*>(letters.mid(i, n).constData()), n);
        }
    return std::nullopt;
}

}  // namespace

// Korean speech with English and Japanese declared, which the base model
// is unsure of (it hears espeak-ng's Korean as Thai): it lands, tried first
// in Korean when that is heard clearly (kept there only in Hangul), else in
// a declared language, without a loop, and is never taken for no speech.
// How soon is recognition_benchmark's to show; the bounds on the
// recogniser's tries are tested on its own replies
// (engine_python_test_whisper_tries).
TEST(WhisperDesktop, UndeclaredKoreanSpeechLandsAndIsNeverTakenForNoSpeech) {
    if (!installed()) GTEST_SKIP() << "the whisper model is not installed: run scripts/setup";
    QTemporaryDir dir;
    const auto speech = spoken("ko",
                               QStringLiteral("오늘은 날씨가 정말 좋습니다. 저는 매일 아침 커피를 마십니다. "
                                              "내일은 친구와 함께 공원에 갈 거예요."),
                               dir.path());
    ASSERT_TRUE(speech);
    ASSERT_TRUE(playIn(*speech, dir));
    Mousepad pad;
    ASSERT_TRUE(pad.focused()) << "mousepad did not come up: run scripts/setup";
    Bench bench({"en-US", "ja-JP"});
    const qint64 logFrom = bench.dictate();
    // Each try at such speech runs to its cap of tokens: on a library slow on
    // this processor (MKL on AMD's, four to ten times oneDNN's time) the
    // take's passes took two minutes.
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            return !bench.history.items().empty() ||
                   logSince(logFrom).contains(QStringLiteral("dictation: nothing recognised"));
        },
        300))
        << (bench.errors.empty() ? std::string("no text and no error") : bench.errors.front().toStdString());
    const QString log = logSince(logFrom);
    EXPECT_EQ(
        std::count(bench.errors.begin(), bench.errors.end(), L(QStringLiteral("No speech was heard in that take."))), 0)
        << log.toStdString();
    ASSERT_FALSE(bench.history.items().empty()) << log.toStdString();
    const QString heard = bench.history.items().front().text;
    const QString language = bench.controller.lastTake()->language;
    if (language == QLatin1String("ko")) {
        EXPECT_TRUE(log.contains(QStringLiteral("trying it before"))) << log.toStdString();
        EXPECT_GT(scripts::hangul(heard), 0) << heard.toStdString();
    } else {
        EXPECT_TRUE(language == "en" || language == "ja") << language.toStdString();
    }
    const auto loop = loopIn(heard);
    EXPECT_FALSE(loop) << "loops on \"" << loop.value_or(QString()).toStdString() << "\": " << heard.toStdString();
    EXPECT_EQ(pad.saved(), heard);
}

// Ten seconds of loud white noise, which the model takes for a sentence
// said again and again: nothing lands, and the notice says no speech was
// heard.
TEST(WhisperDesktop, WhiteNoiseLandsNothingAndSaysNoSpeechWasHeard) {
    if (!installed()) GTEST_SKIP() << "the whisper model is not installed: run scripts/setup";
    QTemporaryDir dir;
    std::mt19937 random(87);
    std::normal_distribution<float> hiss(0.0f, 0.2f);
    std::vector<float> noise(16000 * 10);
    for (float& v : noise) v = std::clamp(hiss(random), -1.0f, 1.0f);
    ASSERT_TRUE(playIn(noise, dir));
    Mousepad pad;
    ASSERT_TRUE(pad.focused()) << "mousepad did not come up: run scripts/setup";
    Bench bench({"en-US"});
    // A Redo chosen on seeing the notice finds the take.
    bool keptWhenTold = false;
    bench.controller.onError = [&](const QString& m) {
        bench.errors.push_back(m);
        keptWhenTold = bench.controller.lastTake().has_value();
    };
    const qint64 logFrom = bench.dictate();
    const QString notice = L(QStringLiteral("No speech was heard in that take."));
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            return !bench.history.items().empty() || std::count(bench.errors.begin(), bench.errors.end(), notice) > 0;
        },
        kDecodeWait))
        << (bench.errors.empty() ? std::string("no text and no notice") : bench.errors.front().toStdString());
    ASSERT_TRUE(bench.history.items().empty()) << "landed: " << bench.history.items().front().text.toStdString() << "\n"
                                               << logSince(logFrom).toStdString();
    EXPECT_EQ(bench.errors, std::vector<QString>{notice});
    const QString log = logSince(logFrom);
    EXPECT_TRUE(log.contains(QStringLiteral("dictation: nothing recognised"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("paste: sent"))) << log.toStdString();
    // Kept all the same, for a redo in another language.
    EXPECT_TRUE(keptWhenTold) << "the notice came before the take was kept";
    ASSERT_TRUE(bench.controller.lastTake());
    EXPECT_FALSE(bench.controller.lastTake()->samples.empty());
}

// The application's status menu in the tray host, its redo row wired to the
// controller as the application wires it: a right click on the icon opens the
// menu, and the pointer opens the Redo row and clicks the language's row, as
// a user chooses a redo.
void redoFromTheTrayMenu(DictationController& controller, const QString& code) {
    desktop::TrayHost tray;
    ASSERT_TRUE(tray.running());
    StatusMenuHooks hooks;
    hooks.facts = [&] {
        StatusMenuFacts f;
        f.trusted = true;
        f.dictationArmed = true;
        f.dictation = StatusMenuFacts::Dictation::warm;
        f.prefs = controller.prefs();
        f.redoLanguages = controller.redoLanguages();
        return f;
    };
    bool redone = false;
    hooks.redoDictation = [&](const QString& language) {
        redone = true;
        controller.redo(language);
    };
    StatusMenu status(hooks);
    status.show();
    ASSERT_TRUE(desktop::waitUntil([] { return bool(desktop::embeddedTrayIcon()); }, 30))
        << "the tray host holds no icon";
    QMenu* menu = status.menu();
    // A click a busy machine's menu took for one outside it closes the menu
    // with nothing chosen: the user opens it again and chooses again.
    bool chosen = false;
    for (int attempt = 0; attempt < 3 && !chosen; ++attempt) {
        desktop::rightClickUntil(desktop::embeddedTrayIcon, [&] { return menu->isVisible(); });
        ASSERT_TRUE(menu->isVisible()) << "no menu after a right click on the icon";
        QAction* row = nullptr;
        for (QAction* a : menu->actions())
            if (a->objectName() == QStringLiteral("redo")) row = a;
        ASSERT_TRUE(row && row->menu() && row->isEnabled()) << "no Redo row to open";
        QMenu* languages = row->menu();
        QAction* language = nullptr;
        for (QAction* a : languages->actions())
            if (a->text() == ProviderRegistry::shortName(code)) language = a;
        ASSERT_TRUE(language) << "the Redo row does not offer " << code.toStdString();
        const QMetaObject::Connection heard =
            QObject::connect(language, &QAction::triggered, [&chosen] { chosen = true; });
        const QPoint at = menu->mapToGlobal(menu->actionGeometry(row).center());
        desktop::movePointer(at.x(), at.y());
        ASSERT_TRUE(desktop::waitUntil([&] { return languages->isVisible(); })) << "the Redo row did not open";
        const QPoint there = languages->mapToGlobal(languages->actionGeometry(language).center());
        desktop::movePointer(there.x(), there.y());
        ASSERT_TRUE(desktop::waitUntil([&] { return languages->activeAction() == language; }));
        desktop::click(there.x(), there.y());
        ASSERT_TRUE(desktop::waitUntil([&] { return !menu->isVisible(); })) << "the menu stayed open";
        QObject::disconnect(heard);
        if (!chosen) std::cout << "the click closed the menu with nothing chosen; choosing again\n";
    }
    ASSERT_TRUE(chosen) << "the language's row was never chosen";
    // The menu runs a chosen row once the click's events are done: it must
    // outlive that, or the row dies with it and nothing is redone.
    ASSERT_TRUE(desktop::waitUntil([&] { return redone; })) << "the chosen row never reached the controller";
}

// A redo chosen with the pointer in the tray's menu over a take landed in a
// real editor is added where the caret is, as a fresh take: the old take
// stays in the document, the new text follows it, and the redo's history
// entry takes the old one's place. The log names the menu's redo, not a
// triple tap.
TEST(WhisperDesktop, ARedoFromTheTrayMenuAddsTheNewTakeAtTheCaretInMousepadAndKeepsTheOld) {
    if (!installed()) GTEST_SKIP() << "the whisper model is not installed: run scripts/setup";
    QTemporaryDir dir;
    const auto speech = librivox("0880");
    ASSERT_TRUE(speech && playIn(*speech, dir)) << "pocketsphinx-testdata is missing: run scripts/setup";
    Mousepad pad;
    ASSERT_TRUE(pad.focused()) << "mousepad did not come up: run scripts/setup";
    Bench bench({"en-US", "ko-KR"});
    const qint64 logFrom = bench.dictate();
    ASSERT_TRUE(desktop::waitUntil([&] { return !bench.history.items().empty(); }, kDecodeWait))
        << (bench.errors.empty() ? std::string("no error") : bench.errors.front().toStdString());
    ASSERT_TRUE(desktop::waitUntil([&] { return bench.controller.settlingTakes().empty(); }, 30));
    const QString first = bench.history.items().front().text;
    ASSERT_EQ(bench.controller.lastTake()->language, QStringLiteral("en")) << logSince(logFrom).toStdString();
    ASSERT_EQ(bench.controller.redoLanguages(), QStringList{QStringLiteral("ko")});
    ASSERT_NO_FATAL_FAILURE(redoFromTheTrayMenu(bench.controller, QStringLiteral("ko")));
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            return bench.controller.lastTake()->language == QStringLiteral("ko") ||
                   logSince(logFrom).contains(QStringLiteral("dictation: nothing recognised"));
        },
        kDecodeWait))
        << logSince(logFrom).toStdString();
    ASSERT_TRUE(desktop::waitUntil([&] { return bench.controller.settlingTakes().empty(); }, 30));
    const QString log = logSince(logFrom);
    EXPECT_TRUE(log.contains(QStringLiteral("dictation: redo as ko (was en)"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("triple-tap"))) << log.toStdString();
    if (bench.controller.lastTake()->language != QStringLiteral("ko")) {
        // The model heard nothing in Korean: nothing was added, nothing taken away.
        EXPECT_EQ(pad.saved(), first) << log.toStdString();
        return;
    }
    const QString redone = bench.controller.lastTake()->text;
    const QString expected = first + TakeSpacing::lead(first, redone) + redone;
    // The editor takes the paste in a moment after the keys.
    QString saved;
    desktop::waitUntil([&] { return (saved = pad.saved()) == expected; }, 20);
    EXPECT_EQ(saved.toStdString(), expected.toStdString()) << log.toStdString();
    ASSERT_EQ(bench.history.items().size(), 1u);
    EXPECT_EQ(bench.history.items().front().text, redone);
}

// With several languages declared, English and Korean among them, a take is
// decoded with the mixed-style sample after the glossary; its stream while
// held is prompted the same, so a take let go in a pause waits for no
// decode of its own, as with one language. That path needs a machine that
// keeps up with the speech while the key is held: it is asserted where the
// language watch, which shares the recogniser with the stream, kept pace
// with the speech and heard the take to its last words before the release.
// Elsewhere (MKL on a processor not Intel's, a loaded machine) the take is
// decoded at release and the test asserts what the user gets;
// release_to_text_benchmark shows how soon each machine lands a take and
// whether it was drafted while held.
TEST(WhisperDesktop, WithThreeLanguagesDeclaredATakeLetGoInAPauseWasDecodedWhileHeld) {
    if (!installed()) GTEST_SKIP() << "the whisper model is not installed: run scripts/setup";
    QTemporaryDir dir;
    // "Had he married a more amiable woman, he might have been made still more
    // respectable than he was. He might even have been made amiable himself",
    // then a second of quiet: words the model is sure of, so the draft stands
    const auto first = librivox("0920"), second = librivox("0930");
    ASSERT_TRUE(first && second) << "pocketsphinx-testdata is missing: run scripts/setup";
    std::vector<float> speech = *first;
    speech.insert(speech.end(), second->begin(), second->end());
    const double speechEnds = 0.25 + double(speech.size()) / 16000.0;
    speech.resize(speech.size() + 16000, 0.0f);
    ASSERT_TRUE(playIn(speech, dir));
    Mousepad pad;
    ASSERT_TRUE(pad.focused()) << "mousepad did not come up: run scripts/setup";
    Bench bench({"en-US", "ko-KR", "de-DE"});
    const qint64 logFrom = bench.dictate();
    ASSERT_TRUE(desktop::waitUntil([&] { return !bench.history.items().empty(); }, kDecodeWait))
        << (bench.errors.empty() ? std::string("no error") : bench.errors.front().toStdString());
    const QString log = logSince(logFrom);
    EXPECT_EQ(bench.controller.lastTake()->language, QStringLiteral("en")) << log.toStdString();
    // The watch passes stop once the speech does: no pass reads only quiet
    // that came after the last one, where it would hold back the draft and
    // the take's end.
    const auto watch =
        QRegularExpression(QStringLiteral("watch n=\\d+ passes=(\\d+) avg=([0-9.]+)s .* readings=\\[([^\\]]*)\\]"))
            .match(log);
    ASSERT_TRUE(watch.hasMatch()) << log.toStdString();
    std::vector<double> readings;
    auto at = QRegularExpression(QStringLiteral("(\\d+\\.\\d+) [a-z]+")).globalMatch(watch.captured(3));
    while (at.hasNext()) readings.push_back(at.next().captured(1).toDouble());
    for (size_t i = 1; i < readings.size(); ++i)
        EXPECT_LT(readings[i - 1], speechEnds) << "a pass at " << readings[i] << " s over the quiet after the speech, "
                                               << readings[i - 1] << " s: " << log.toStdString();
    // Kept up: the watch's passes, each over the last 2 s heard, took less
    // than those 2 s, and heard the take to its last words while it was held.
    const double passTime = watch.captured(2).toDouble();
    const bool keptUp =
        watch.captured(1).toInt() > 0 && passTime < 2.0 && !readings.empty() && readings.back() >= speechEnds - 3.0;
    if (keptUp) {
        EXPECT_TRUE(log.contains(QStringLiteral("whisper: all ")) &&
                    log.contains(QStringLiteral("of the take were decoded while it was recorded")))
            << log.toStdString();
    } else {
        std::cout << "The watch's passes took " << passTime << " s each and heard "
                  << (readings.empty() ? 0.0 : readings.back()) << " s of the " << speechEnds
                  << " s of speech while the key was held: this machine did not keep up, and the decode while held "
                     "is not judged\n";
    }
    const QString heard = bench.history.items().front().text;
    EXPECT_TRUE(heard.contains(QStringLiteral("amiable himself"), Qt::CaseInsensitive)) << heard.toStdString();
    EXPECT_EQ(pad.saved(), heard);
}
