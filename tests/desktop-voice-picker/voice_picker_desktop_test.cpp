// The voice picker on a real desktop: opened with a real click, filtered by
// typed text and a clicked gender, a voice picked, and a sample of a real
// system voice heard through the audio output; a sample stopped while it is
// still being made plays nothing.
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

#include "desktop/Desktop.h"
#include "platform/audio/SystemVoices.h"
#include "platform/queues/RunLoop.h"
#include "platform/x11/FloatingWindow.h"
#include "reading/picker/PickerRowView.h"
#include "reading/picker/VoicePickerButton.h"
#include "reading/picker/VoicePickerController.h"
#include "reading/picker/VoiceSample.h"
#include "voice-picker/PickerFixture.h"
#include "widgets/SegmentedControl.h"

using namespace picker_fixture;
using Kind = VoicePickerController::PickerRow::Kind;

namespace {

// The seeded catalogue with a real installed English system voice in it.
std::optional<VoiceOption> seedWithSystemVoice() {
    // Prefers one known voice so that runs are alike, and otherwise takes the first one whose
    // language begins with "en".
    std::optional<SystemVoice> real = SystemVoices::withIdentifier(QStringLiteral("gmw/en-US"));
    if (!real) {
        for (const SystemVoice& v : SystemVoices::all())
            if (v.language.startsWith(QLatin1String("en"))) {
                real = v;
                break;
            }
    }
    if (!real) return std::nullopt;
    // The real identifier goes under an invented name: the picker's rows stay predictable while
    // the sample is made by an installed voice. The temporary UTF-8 bytes live until the end of
    // this statement, long enough for the call.
    VoiceOption system = voice(real->identifier.toUtf8().constData(), "Juniper", Provider::apple, "Female");
    std::vector<LanguageCapability> caps = {
        language("en-US", "English (US)",
                 {voice("af_quorla", "Quorla", Provider::kokoro, "Female"),
                  voice("am_tobin", "Tobin", Provider::kokoro, "Male"), system}),
        language("en-GB", "English (UK)",
                 {voice("bf_ellery", "Ellery", Provider::kokoro, "Female"),
                  voice("bm_hollis", "Hollis", Provider::kokoro, "Male")}),
    };
    // Replaces the shared catalogue, so the picker lists these five voices and not whatever the
    // computer has.
    VoiceCatalog::shared().adopt(std::move(caps), false);
    return system;
}

QPoint centreOf(QWidget* w) { return w->mapToGlobal(w->rect().center()); }

void clickOn(QWidget* w) {
    const QPoint p = centreOf(w);
    desktop::click(p.x(), p.y());
}

// The index counts heading rows as well, so it can be passed straight to rowView. It is -1 when
// the filters leave the voice out.
int rowOf(const VoicePickerController& p, const QString& id) {
    for (int i = 0; i < int(p.rows().size()); ++i)
        if (p.rows()[i].kind == Kind::voice && p.rows()[i].option.id == id) return i;
    return -1;
}

// A render that runs the real synthesis, but only once the gate opens.
struct Gate {
    // Guards open and finished, which the rendering thread and the test's thread both use.
    std::mutex m;
    std::condition_variable cv;
    // Open from the start, so a test that does not care about the gate gets its sample without
    // waiting.
    bool open = true;
    int finished = 0;
    void set(bool o) {
        std::lock_guard<std::mutex> g(m);
        open = o;
        cv.notify_all();
    }
};

class PickerOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        // Play samples in real time, so that "playing" lasts long enough to see.
        setenv("SDL_DISKAUDIODELAY", "10", 1);
        system_ = seedWithSystemVoice();
        ASSERT_TRUE(system_) << "no installed English system voice";
        // render() gives access to the function shared by the whole process, so the original is
        // kept for TearDown to put back.
        saved_ = VoiceSample::render();
        const VoiceSample::Render real = saved_;
        Gate* gate = &gate_;
        VoiceSample::render() = [real, gate](const QString& text, const LanguagePref& pref) {
            {
                std::unique_lock<std::mutex> l(gate->m);
                // Waiting here must happen off the test's thread, since that is the thread that
                // later opens the gate.
                gate->cv.wait(l, [gate] { return gate->open; });
            }
            // The lock is released before the synthesis, which may take long; held through it, it
            // would block set() and the test's look at finished.
            auto out = real(text, pref);
            std::lock_guard<std::mutex> g(gate->m);
            ++gate->finished;
            return out;
        };
        window_.setWindowTitle(QStringLiteral("Picker Host"));
        auto* row = new QHBoxLayout(&window_);
        button_ = new VoicePickerButton(true, &window_);
        button_->declared = [] { return QStringList{"en"}; };
        // Starts on another voice than the one picked later, so that the pick shows as a change.
        button_->select(QStringLiteral("af_quorla"));
        row->addWidget(button_);
        row->addStretch(1);
        window_.resize(360, 60);
        window_.move(100, 100);
        FloatingWindow::show(&window_, true);
        ASSERT_TRUE(desktop::waitForWindow(QStringLiteral("Picker Host")));
        ASSERT_TRUE(desktop::waitUntil([&] { return window_.isVisible() && button_->isVisible(); }));
    }
    void TearDown() override {
        // The gate opens first: a test that failed early may have left a render waiting at it.
        // Then the sample is stopped and the event loop gets a moment to settle, and only then
        // does the original render come back.
        gate_.set(true);
        VoiceSample::stop();
        RunLoop::spin(0.3);
        VoiceSample::render() = saved_;
    }

    // Returns null only if the picker did not open. The wait for the focus is not checked here;
    // the first test asserts it itself.
    VoicePickerController* openPicker() {
        clickOn(button_);
        if (!desktop::waitUntil([&] { return button_->isOpen(); }, 5)) return nullptr;
        VoicePickerController* p = button_->picker();
        desktop::waitUntil([&] { return p->searchField()->hasFocus(); }, 5);
        return p;
    }

    std::optional<VoiceOption> system_;
    VoiceSample::Render saved_;
    Gate gate_;
    QWidget window_;
    VoicePickerButton* button_ = nullptr;
};

}  // namespace

TEST_F(PickerOnDesktop, SearchGenderPickAndASampleThatIsHeard) {
    EXPECT_TRUE(FloatingWindow::isOnEveryDesktop(&window_)) << "the window manager keeps it on every desktop";
    VoicePickerController* p = openPicker();
    ASSERT_NE(p, nullptr) << "a click on the button did not open the picker";
    ASSERT_TRUE(p->searchField()->hasFocus()) << "the search field takes the typing at once";

    desktop::typeText(QStringLiteral("brit"));
    ASSERT_TRUE(desktop::waitUntil([&] { return p->searchField()->text() == "brit"; }, 5));
    ASSERT_EQ(p->rows().size(), 3u);  // British English and its two voices
    EXPECT_EQ(p->rows()[0].heading, QStringLiteral("British English"));

    // Of the three rows this leaves the heading and Hollis, so the voice is at index 1.
    clickOn(p->genderControl()->segment(2));  // Male
    ASSERT_TRUE(desktop::waitUntil([&] { return p->rows().size() == 2; }, 5));
    EXPECT_EQ(p->rows()[1].option.id, QStringLiteral("bm_hollis"));

    // Rebuilt rows are placed on the next layout pass; click once they are shown.
    ASSERT_TRUE(desktop::waitUntil([&] { return p->rowView(1)->isVisible() && p->rowView(1)->y() > 0; }, 5));
    RunLoop::spin(0.1);
    clickOn(p->rowView(1));
    ASSERT_TRUE(desktop::waitUntil([&] { return button_->selectedID() == "bm_hollis"; }, 5));
    EXPECT_EQ(button_->text(), QStringLiteral("Hollis"));
    EXPECT_TRUE(button_->isOpen()) << "a pick leaves the picker open";

    // The real system voice's sample reaches the audio output.
    p->searchField()->selectAll();
    // Both filters must go: Juniper is a female voice under US English, so "brit" and Male would
    // each hide her.
    desktop::pressKey(QStringLiteral("BackSpace"));
    clickOn(p->genderControl()->segment(0));
    ASSERT_TRUE(desktop::waitUntil([&] { return rowOf(*p, system_->id) >= 0; }, 5))
        << "search \"" << p->searchField()->text().toStdString() << "\" focus "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none")
        << " segment " << p->genderControl()->selectedSegment();
    // Taken before the click, so only output that comes after it counts for this sample.
    const qint64 before = desktop::audioOutputBytes();
    PickerRowView* line = p->rowView(rowOf(*p, system_->id));
    // The rows have just been rebuilt; until they are laid out, a click would land where the
    // button is not.
    ASSERT_TRUE(desktop::waitUntil([&] { return line->playButton()->isVisible() && line->y() > 0; }, 5));
    RunLoop::spin(0.1);
    clickOn(line->playButton());
    // A real synthesis comes before the playing, hence the long limit. The message tells a render
    // still loading from one that ended with a note.
    ASSERT_TRUE(desktop::waitUntil([&] { return p->playingRow().has_value(); }, 30))
        << "note \"" << p->note().toStdString() << "\" loading " << p->loadingRow().has_value();
    EXPECT_EQ(line->playSymbol(), QStringLiteral("stop.fill"));
    // The playing state alone does not prove any sound; the growth of the output by more than 8000
    // bytes does.
    EXPECT_TRUE(desktop::waitUntil([&] { return desktop::audioOutputBytes() > before + 8000; }, 10))
        << "the sample never reached the audio output";
}

TEST_F(PickerOnDesktop, ASampleStoppedWhileBeingMadePlaysNothing) {
    VoicePickerController* p = openPicker();
    ASSERT_NE(p, nullptr);
    const qint64 before = desktop::audioOutputBytes();
    // Closed before the click, so the render is sure to be held and the loading state lasts until
    // the test has seen it.
    gate_.set(false);
    PickerRowView* line = p->rowView(rowOf(*p, system_->id));
    clickOn(line->playButton());
    ASSERT_TRUE(desktop::waitUntil([&] { return p->loadingRow().has_value(); }, 5));
    EXPECT_EQ(line->playSymbol(), QStringLiteral("ellipsis"));
    desktop::pressKey(QStringLiteral("Escape"));  // closes the pop-over, which stops the sample
    ASSERT_TRUE(desktop::waitUntil([&] { return !button_->isOpen(); }, 5));
    // Opened only after the picker has closed, so the finished sample arrives when it is no longer
    // wanted, which is the case under test.
    gate_.set(true);
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            // The count is written on the rendering thread, so it is read under the same lock.
            std::lock_guard<std::mutex> g(gate_.m);
            return gate_.finished == 1;
        },
        20))
        << "the synthesis never finished";
    // The render has finished, but its result may still be on the way to the player; this gives a
    // wrong playback time to begin.
    RunLoop::spin(1.0);
    EXPECT_FALSE(VoiceSample::isPlaying());
    // Compared for equality, with no margin: even a short burst of sound before the stop would
    // fail.
    EXPECT_EQ(desktop::audioOutputBytes(), before) << "a stopped sample must play nothing";
}
