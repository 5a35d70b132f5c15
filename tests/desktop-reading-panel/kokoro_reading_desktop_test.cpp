// Readings in the Kokoro model's voices on a real desktop, in a panel wired
// to a reader as the application wires it, the audio through SDL's disk
// driver in real time. A text of 5,000 words in af_heart: at its start, its
// middle and its end (reached by clicking a word there, as a user does) the
// word lit on screen is the word the audio is at, by the player's position
// and the sentence's word times, and those times hold one span per word of
// the sentence, in order, within its audio. A Spanish and a French
// sentence in their Kokoro voices light every word once, in order. Every
// sentence is checked in the engine's log to have been spoken by the model,
// not by a backup voice. Screenshots: ql-kokoro-*.png beside the test home.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextCursor>
#include <functional>
#include <gtest/gtest.h>

#include "PanelReading.h"
#include "core/Constants.h"
#include "core/MarkdownText.h"
#include "desktop/Desktop.h"
#include "platform/queues/RunLoop.h"
#include "reading/Reader.h"
#include "reading/SpeechPlayer.h"
#include "reading/panel/OverlayPanel.h"
#include "reading/panel/ReadingTextView.h"
#include "support/KokoroModel.h"
#include "support/ReadingEngineHome.h"
#include "widgets/Paper.h"

namespace {

const QString& homeRoot() {
    static const QString& root = [] {
        const QString& r = readingtest::homeRoot(QStringLiteral("ql-kokoro-"));
        qunsetenv("SDL_DISKAUDIODELAY");  // real time, so the screen can be looked at
        // The highlight is under test here, not this machine's speed: a loaded
        // machine would hand the model's voices to their backups.
        qputenv("QUORLINE_KOKORO_SLOW_RTF", "1000");
        return std::cref(r);
    }();
    return root;
}

QString shotPath(const QString& name) { return homeRoot() + "/../ql-kokoro-" + name + ".png"; }

// Who spoke each sentence, from the engine's "spoke N characters with <id> (<speaker>)" lines.
QStringList speakers() {
    QFile log(kSupportDir() + "/tts.log");
    QStringList out;
    if (!log.open(QIODevice::ReadOnly)) return out;
    static const QRegularExpression spoke(QStringLiteral("spoke \\d+ characters with \\S+ \\(([^)]*)\\)"));
    for (auto it = spoke.globalMatch(QString::fromUtf8(log.readAll())); it.hasNext();) out << it.next().captured(1);
    return out;
}

// The words of a text as the reader lights them: letters and digits, with
// the apostrophes inside them.
std::vector<TextRange> textWords(const QString& text, int offset = 0) {
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+(?:['\u2019][\\p{L}\\p{N}]+)*"));
    std::vector<TextRange> out;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out.push_back({offset + int(m.capturedStart()), int(m.capturedLength())});
    }
    return out;
}

// Where a range of the display text shows in the panel (panel coordinates).
QRect wordBox(OverlayPanel& panel, const TextRange& range) {
    const auto inDocument = panel.documentRange(range);
    if (!inDocument) return {};
    QTextCursor c(panel.textView()->document());
    c.setPosition(inDocument->location);
    const QRect from = panel.textView()->cursorRect(c);
    c.setPosition(inDocument->location + inDocument->length);
    const QRect to = panel.textView()->cursorRect(c);
    const QRect inViewport = QRect(from.topLeft(), QPoint(to.right(), std::max(from.bottom(), to.bottom())));
    return inViewport.translated(panel.textView()->viewport()->mapTo(&panel, QPoint(0, 0)));
}

// How far the position read as a word is lit may be from the one the clock
// read a moment before (a busy machine may pause the main thread between), in seconds.
constexpr double kClockSlack = 0.08;

class KokoroReadingOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kokoroInstalled()) GTEST_SKIP() << "the Kokoro model is not installed (scripts/setup)";
        homeRoot();
        ASSERT_TRUE(readingtest::prepareEngine()) << "the speech engine did not become ready";
    }
    void TearDown() override {
        if (reader_) {
            reader_->onWord = nullptr;
            reader_->onSentence = nullptr;
            reader_->stop();
        }
        RunLoop::spin(0.1);
        readingtest::stopEngine();
        QDir(homeRoot()).removeRecursively();
    }

    void start(OverlayPanel& panel, const QString& text, const QString& code, const QString& voice,
               const QRect& frame) {
        reader_ = Reader::make(text, voice, 1.0, {{code, Provider::kokoro, voice}}, std::nullopt, false);
        reader_->onWord = [this, &panel](std::optional<TextRange> w) {
            panel.highlight(w);
            litAt_ = reader_->player() ? reader_->player()->currentTime() : -1;
            litAfter_ = tickBefore_;
            tickBefore_ = w;
            if (w && (lit_.empty() || !(lit_.back() == *w))) lit_.push_back(*w);
        };
        reader_->onSentence = [&panel](std::optional<TextRange> s) { panel.highlightSentence(s); };
        reader_->onFinish = [this] { finished_ = true; };
        panelreading::showAndStart(panel, *reader_, text, frame);
    }

    std::shared_ptr<Reader> reader_;
    std::vector<TextRange> lit_;
    // Where the audio was when the word clock last lit a word, and what the
    // tick before that one lit.
    double litAt_ = -1;
    std::optional<TextRange> litAfter_, tickBefore_;
    bool finished_ = false;
};

// The sentence's word at `range`; none when it has none there.
const Word* wordOf(const std::vector<Word>& words, const TextRange& range) {
    for (const Word& w : words)
        if (w.range == range) return &w;
    return nullptr;
}

}  // namespace

TEST_F(KokoroReadingOnDesktop, FiveThousandWordsInAfHeartLightTheWordTheAudioIsAt) {
    const QString text = MarkdownText::clean(panelreading::trainStory(5000));
    ASSERT_GE(textWords(text).size(), 5000u);

    OverlayPanel panel;
    ASSERT_NO_FATAL_FAILURE(start(panel, text, "en-US", "af_heart", {80, 120, 760, 420}));
    const QColor green = Paper::qcolor(kHighlightBG());

    struct Stop {
        const char* name;
        int at;  // the word clicked, in characters; 0: the reading's own start
    };
    const int middle = int(text.indexOf("morning", text.size() / 2));
    const int end = int(text.lastIndexOf("morning"));
    for (const Stop& stop : {Stop{"start", 0}, Stop{"middle", middle}, Stop{"end", end}}) {
        SCOPED_TRACE(stop.name);
        if (stop.at > 0) {
            // Scrolled there with the wheel and clicked, as a user seeks.
            const TextRange target{stop.at, 7};
            const QPoint wheelAt =
                panel.textView()->viewport()->mapToGlobal(panel.textView()->viewport()->rect().center());
            for (int notch = 0; notch < 600 && !panel.isVisible(target); ++notch) {
                const bool below = wordBox(panel, target).center().y() > panel.textView()->geometry().center().y();
                desktop::click(wheelAt.x(), wheelAt.y(), below ? 5 : 4);
                RunLoop::spin(0.01);
            }
            ASSERT_TRUE(desktop::waitUntil([&] { return panel.isVisible(target); }, 5))
                << "the word to click is not in view";
            RunLoop::spin(0.1);
            const QPoint p = panel.mapToGlobal(wordBox(panel, target).center());
            desktop::click(p.x(), p.y());
        }
        // The sentence after the one the reading started or landed in: its
        // audio's position is the player's own from the sentence's start.
        int landed = -1;
        ASSERT_TRUE(desktop::waitUntil(
            [&] {
                if (landed < 0 && reader_->isPlaying() && !lit_.empty() && lit_.back().location >= stop.at - 80)
                    landed = reader_->currentIndex();
                return landed >= 0 && reader_->currentIndex() == landed + 1 && reader_->player() &&
                       reader_->player()->currentTime() > 0.8 && panel.highlighted().has_value();
            },
            90))
            << "the reading did not go on from " << stop.at;
        const int playing = reader_->currentIndex();
        const Sentence& sentence = *reader_->sentences()[size_t(playing)];

        // The word times: one per word of the sentence, in order, inside its audio.
        const auto expected = textWords(sentence.text, sentence.offset);
        ASSERT_EQ(sentence.words.size(), expected.size()) << sentence.text.toStdString();
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(sentence.words[i].range, expected[i]) << i;
            EXPECT_LE(sentence.words[i].start, sentence.words[i].end) << i;
            if (i > 0) {
                EXPECT_GE(sentence.words[i].start, sentence.words[i - 1].end - 1e-3) << i;
            }
        }
        EXPECT_LE(sentence.words.back().end, reader_->player()->duration() + 0.05);

        // The word lit is the one the audio was at when the clock lit it: its
        // time span holds the player's position at that tick. Looked at a
        // dozen times while the sentence plays; the position is the one the
        // clock read, so a busy machine's late look is not taken for a wrong
        // word. A word the audio has passed is right only as the clock steps
        // through the words it passed, one a tick: the one after the word the
        // tick before lit (a starved main thread ticks seldom). The first
        // look is the screenshot.
        int looks = 0;
        QStringList wrong;
        for (int tries = 0; tries < 60 && looks < 12; ++tries) {
            RunLoop::spin(0.07);
            if (reader_->currentIndex() != playing || !reader_->player()) break;
            const double t = litAt_;
            const auto shown = panel.highlighted();
            if (!shown) continue;  // between two words
            const Word* lit = wordOf(sentence.words, *shown);
            const Word* before = litAfter_ ? wordOf(sentence.words, *litAfter_) : nullptr;
            const bool steppedOn = lit && before && lit == before + 1 && t > lit->end;
            if (!lit || t < lit->start - kClockSlack || (t > lit->end + kClockSlack && !steppedOn))
                wrong << QString("\"%1\" lit with the audio at %2 s")
                                 .arg(text.mid(shown->location, shown->length))
                                 .arg(t) +
                             (lit ? QString(" (its span %1-%2 s)").arg(lit->start).arg(lit->end)
                                  : QString(" (no word of the sentence)"));
            if (++looks == 1) {
                const QImage image = panel.grab().toImage();
                image.save(shotPath(stop.name));
                QRect painted;
                EXPECT_GT(desktop::countColour(image, green, &painted), 50) << "no word painted lit";
                EXPECT_TRUE(painted.intersects(wordBox(panel, *shown)))
                    << "the highlight is painted away from its word";
            }
        }
        EXPECT_GE(looks, 6) << "the sentence ended before the lit word could be looked at";
        EXPECT_TRUE(wrong.isEmpty()) << wrong.join("; ").toStdString();
    }
    for (const QString& who : speakers()) EXPECT_EQ(who, "kokoro/af_heart");
    panel.dismiss();
    RunLoop::spin(0.3);
}

struct SentenceCase {
    const char* name;
    const char* code;
    const char* voice;
    QString text;
};

TEST_F(KokoroReadingOnDesktop, ASpanishAndAFrenchSentenceLightEveryWordInTurn) {
    const SentenceCase cases[] = {
        {"spanish", "es-ES", "ef_dora",
         QString::fromUtf8("Mañana por la mañana vamos a la playa con nuestros amigos, y después comeremos juntos.")},
        {"french", "fr-FR", "ff_siwis",
         QString::fromUtf8("Demain matin, nous irons à la plage avec nos amis, puis nous déjeunerons ensemble.")},
    };
    for (const SentenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        lit_.clear();
        finished_ = false;
        const int spokenBefore = int(speakers().size());
        {
            OverlayPanel panel;
            int shots = 0;
            ASSERT_NO_FATAL_FAILURE(start(panel, c.text, c.code, c.voice, {80, 200, 760, 260}));
            const auto words = textWords(c.text);
            // A picture at the first word, a middle one and the last.
            ASSERT_TRUE(desktop::waitUntil(
                [&] {
                    const size_t n = lit_.size();
                    const bool due = (shots == 0 && n >= 1) || (shots == 1 && n >= words.size() / 2) ||
                                     (shots == 2 && n >= words.size());
                    if (due && panel.highlighted()) {
                        panel.grab().toImage().save(shotPath(QString("%1-%2").arg(c.name).arg(++shots)));
                    }
                    return finished_;
                },
                120))
                << "the reading did not end";
            EXPECT_EQ(shots, 3);
            QStringList seen;
            for (const TextRange& r : lit_) seen << c.text.mid(r.location, r.length);
            ASSERT_EQ(lit_.size(), words.size()) << "lit: " << seen.join(' ').toStdString();
            for (size_t i = 0; i < words.size(); ++i)
                EXPECT_EQ(c.text.mid(lit_[i].location, lit_[i].length).toStdString(),
                          c.text.mid(words[i].location, words[i].length).toStdString())
                    << i;
            reader_->onWord = nullptr;
            reader_->onSentence = nullptr;
            panel.dismiss();
            RunLoop::spin(0.2);
        }
        const QStringList who = speakers().mid(spokenBefore);
        ASSERT_FALSE(who.isEmpty());
        for (const QString& w : who) EXPECT_EQ(w, QString("kokoro/") + c.voice);
        reader_.reset();
    }
}
