// Reading the field for spacing and for context through the field-access
// interface, with a fake application behind it; the memory as fallback; the
// bounded wait for a context read.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dictation/ContextPrompt.h"
#include "dictation/TakeSpacing.h"

namespace {

// One application (pid 7) with one focused field.
struct FakeApp {
    // No value here means that nothing is focused; an empty FieldRead value is a focused field
    // without text.
    std::optional<FieldRead> field;
    std::optional<QString> subrole;
    bool trusted = true, secure = false;
    // Counts the calls that ask for the field's content, including those that get nothing back, so
    // a test can prove that a field was not read at all.
    int reads = 0;
    // The callbacks hold a pointer to this object, so it must outlive the returned access and stay
    // where it is. In return, a change to the members shows through an access that was taken
    // earlier.
    FieldAccess access() {
        return FieldAccess{
            [this] { return trusted; },
            [this] { return secure; },
            [this](std::int32_t pid) -> std::optional<FieldElement> {
                if (pid != 7 || !field) return std::nullopt;
                return FieldElement{QStringLiteral(":1.5/org/a11y/atspi/accessible/12")};
            },
            [this](const FieldElement&) { return subrole; },
            [this](const FieldElement&, bool includingEmpty) -> std::optional<FieldRead> {
                ++reads;
                // An empty field is handed over only to a caller that asks for empty ones too.
                if (!field || (field->value.isEmpty() && !includingEmpty)) return std::nullopt;
                return field;
            },
        };
    }
};

TEST(SpacingRead, FocusedFieldThenMemoryThenNothing) {
    FakeApp app;
    // 5000 filler characters and the 5 of "Tove." put the caret at 5005, the end of the value.
    app.field = FieldRead{QString(5000, u'x') + QStringLiteral("Tove."), 5005, 0};
    const auto access = app.access();
    const TakeSpacing::Read r = TakeSpacing::read(7, access);
    ASSERT_TRUE(r.spot.element);
    // Only the 16 characters before the caret are taken: 11 of the filler and the 5 of "Tove.".
    EXPECT_EQ(r.before, QString(11, u'x') + QStringLiteral("Tove."));
    // The field gave an answer, so no memory is needed and a null one is accepted.
    EXPECT_EQ(TakeSpacing::resolve(r, nullptr).source, TakeSpacing::Source::field);

    // Nothing focused: a spot without element, and the memory answers for it.
    const TakeSpacing::Read other = TakeSpacing::read(8, access);
    EXPECT_FALSE(other.spot.element);
    EXPECT_FALSE(other.before);
    InsertionMemory memory;
    // The text is recorded for the same spot that the read of pid 8 gave, an application without
    // an element, under the memory's current epoch.
    memory.landed(QStringLiteral("I live in Marrowbyton."), {8, std::nullopt}, memory.currentEpoch());
    const auto fromMemory = TakeSpacing::resolve(other, &memory);
    EXPECT_EQ(fromMemory.source, TakeSpacing::Source::lastTake);
    EXPECT_EQ(fromMemory.before, QStringLiteral(" in Marrowbyton."));  // the last 16 characters
    // After a full stop the next take is led in by one blank.
    EXPECT_EQ(TakeSpacing::lead(fromMemory.before, "Then."), " ");
    // Once the user has done something, the remembered text no longer tells what stands before the
    // caret, so the source falls back to unknown.
    memory.userActed();
    EXPECT_EQ(TakeSpacing::resolve(other, &memory).source, TakeSpacing::Source::unknown);

    // An empty field is read as nothing known; so is a caret at 0.
    app.field = FieldRead{QString(), 0, 0};
    EXPECT_FALSE(TakeSpacing::read(7, access).before);
    app.field = FieldRead{QStringLiteral("$ ls"), 0, 0};
    // The field has text, but none of it stands before the caret.
    EXPECT_FALSE(TakeSpacing::read(7, access).before);

    // The sink stands in for a field, and the three steps show which setting wins: an unreadable
    // sink gives nothing, otherwise fieldSuffix is used where it is set, otherwise the text.
    LiveTyper::Sink sink(false);
    sink.text = QStringLiteral("Dear Pim,");
    EXPECT_EQ(TakeSpacing::read(sink).before, QString("Dear Pim,"));
    sink.fieldSuffix = QStringLiteral("Pim.");
    EXPECT_EQ(TakeSpacing::read(sink).before, QString("Pim."));
    sink.unreadable = true;
    EXPECT_FALSE(TakeSpacing::read(sink).before);
}

TEST(ContextCapture, TheRealReadDecidesInOrderAndNeverReadsASecureField) {
    FakeApp app;
    // The caret stands at 15, right after "Notes on Arima.", and the 5 characters of " Then" are
    // selected. The context ends at the caret, so the selection is not part of it.
    app.field = FieldRead{QStringLiteral("Notes on Arima. Then"), 15, 5};
    struct Case {
        const char* name;
        bool trusted, secure;
        std::optional<QString> subrole;
        std::optional<QString> text;
        std::optional<ContextPrompt::Skip> skip;
        // The expected number of content reads. It is 0 in each refused row, which proves that the
        // decision falls before the field's text is fetched.
        int reads;
    } cases[] = {
        {"plain field", true, false, QString("AXTextArea"), QString("Notes on Arima."), std::nullopt, 1},
        {"secure entry on", true, true, std::nullopt, std::nullopt, ContextPrompt::Skip::secureField, 0},
        {"password field", true, false, QString("AXSecureTextField"), std::nullopt, ContextPrompt::Skip::secureField,
         0},
        {"not trusted", false, false, std::nullopt, std::nullopt, ContextPrompt::Skip::noField, 0},
    };
    for (const Case& c : cases) {
        app.trusted = c.trusted;
        app.secure = c.secure;
        app.subrole = c.subrole;
        // The same fake serves each row, so the count has to start again.
        app.reads = 0;
        const auto capture = ContextPrompt::capture(7, "com.example.notes", app.access());
        EXPECT_EQ(capture.text, c.text) << c.name;
        EXPECT_EQ(capture.skip, c.skip) << c.name;
        EXPECT_EQ(app.reads, c.reads) << c.name;
        EXPECT_EQ(capture.app, "com.example.notes");
        // The duration depends on the machine, so it is only checked not to be negative.
        EXPECT_GE(capture.readTime, 0.0);
    }
    app.trusted = true;
    app.subrole.reset();
    // The fake has a field for pid 7 only, so pid 8 finds nothing focused.
    EXPECT_EQ(ContextPrompt::capture(8, "x", app.access()).skip, ContextPrompt::Skip::noField);
    app.field->caret.reset();
    // Without a caret there is no telling which text comes before it, so this counts as no field
    // even though the value is there.
    EXPECT_EQ(ContextPrompt::capture(7, "x", app.access()).skip, ContextPrompt::Skip::noField);
    app.field = FieldRead{QStringLiteral("12:30"), 5, 0};
    // The field can be read and its caret is at the end, but digits and a colon alone give no
    // context, which is reported as empty and not as noField.
    EXPECT_EQ(ContextPrompt::capture(7, "x", app.access()).skip, ContextPrompt::Skip::empty);

    LiveTyper::Sink sink(false);
    sink.text = QStringLiteral("Kobe. Arima onsen");
    // Offset 5 is just after "Kobe.", so the rest of the text is left out.
    sink.fieldCaret = 5;
    EXPECT_EQ(ContextPrompt::capture(sink).text, QString("Kobe."));
    EXPECT_EQ(ContextPrompt::capture(sink).app, "model");
    sink.unreadable = true;
    EXPECT_EQ(ContextPrompt::capture(sink).skip, ContextPrompt::Skip::noField);
}

TEST(ContextCapture, AWaitThatTimesOutGivesNoFieldForTheApp) {
    // Set by the test while the capture polls it on another thread, hence atomic. The capture
    // refers to it, so it is declared before pending and must last until the capture has returned.
    std::atomic<bool> release{false};
    // The capture cannot finish before release is set, which happens after the first wait. It
    // therefore has to run beside the test; run within the constructor or the wait, it would block
    // for good.
    auto pending = std::make_shared<ContextPrompt::Pending>("com.example.slow", [&release] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ContextPrompt::Capture{"com.example.slow", QString("late"), std::nullopt, 0};
    });
    // 50 ms must run out here, whatever the speed of the machine, since the capture is still held
    // back.
    const auto early = pending->wait(0.05);
    EXPECT_EQ(early.app, "com.example.slow");
    EXPECT_EQ(early.skip, ContextPrompt::Skip::noField);
    EXPECT_FALSE(early.text);
    release = true;
    // The first wait gave up on waiting, not on the capture, so a later wait still gets the text.
    // The 2 seconds are an upper limit for the capture to notice release.
    EXPECT_EQ(pending->wait(2.0).text, QString("late"));
    EXPECT_EQ(pending->wait(0).text, QString("late"));  // waiting again changes nothing
}

}  // namespace
