// What dictation does to the clipboard: a paste borrows it and gives every
// format back (an empty clipboard included), keeps the transcript when asked,
// never overwrites a newer copy; live typing leaves it alone unless a
// completed take is to be kept; interrupted takes never touch it. Everything
// runs on a private pasteboard and the history entry is removed afterwards.
#include <QUuid>
#include <nlohmann/json.hpp>

#include "dictation/DictationController.h"
#include "dictation/HistoryStore.h"
#include "dictation/Paster.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/queues/RunLoop.h"
#include "selfcheck/UnitTests.h"
#include "synthesis/Supervisor.h"

namespace {

// Longer than the half second after which a paste puts the clipboard back.
void waitForRestore() { RunLoop::spin(0.6); }

// Takes the key events and drops them, so a paste in these checks changes the private board but
// types nothing into the application in front.
const Paster::PostEvents noKeys = [](const std::vector<KeyEvent>&) {};

}  // namespace

// The steps share one board, and some start from what the step before left on it: the live typing
// check expects the "new user copy" of the overwrite check. Moving a step means setting up its
// contents again.
QL_CHECK_GROUP(dictationClipboard) {
    std::unique_ptr<Pasteboard> board = Pasteboard::makePrivate();
    const QByteArray rich = QByteArrayLiteral("rich clipboard payload");
    const QString rtf = QStringLiteral("text/rtf");

    // The item has no plain text at all, so a paste that saved just the string would lose it.
    board->writeItems({PasteboardItem{{{rtf, rich}}}});
    Paster::paste(QStringLiteral("temporary transcript"), true, *board, false, noKeys);
    waitForRestore();
    const auto restored = board->items();
    UnitTests::check("paste restores non-text clipboard data",
                     restored.size() == 1 && restored[0].formats.size() == 1 && restored[0].formats[0].first == rtf &&
                         restored[0].formats[0].second == rich);

    // Empty is a state to be given back too: after the wait the transcript must be gone, not left
    // there for want of anything to restore.
    board->clearContents();
    Paster::paste(QStringLiteral("temporary transcript"), true, *board, false, noKeys);
    waitForRestore();
    UnitTests::check("paste restores an empty clipboard", board->items().empty());

    board->clearContents();
    board->setString(QStringLiteral("previous"));
    Paster::paste(QStringLiteral("retained transcript"), true, *board, true, noKeys);
    waitForRestore();
    UnitTests::check("keep setting retains a pasted transcript",
                     board->string() == QStringLiteral("retained transcript"));

    // There is no wait between the paste and the new copy, so the copy lands while the restoration
    // is still pending. That is the moment in which "previous" contents could wipe it out.
    Paster::paste(QStringLiteral("temporary"), true, *board, false, noKeys);
    board->clearContents();
    board->setString(QStringLiteral("new user copy"));
    waitForRestore();
    UnitTests::check("delayed restoration never overwrites a newer copy",
                     board->string() == QStringLiteral("new user copy"));

    // The controller asks for its settings through a lambda that refers to held, so later changes
    // to held take effect at once. It is declared outside the block because it must outlive the
    // controller.
    Prefs held;
    // The random id makes the text unique, so the cleanup at the end cannot hit a real history
    // entry.
    const QString take =
        QStringLiteral("Clipboard regression test ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        DictationController controller(HistoryStore::dictations(), Supervisor::shared().whisper());
        controller.prefs = [&held] { return held; };
        controller.land(take, LiveOutcome::typed, std::nullopt, std::nullopt, false, *board);
        UnitTests::check("live typing leaves clipboard alone by default",
                         board->string() == QStringLiteral("new user copy"));

        held.keepTranscriptOnClipboard = true;
        controller.land(take, LiveOutcome::typed, std::nullopt, std::nullopt, false, *board);
        UnitTests::check("keep setting also copies completed live typing", board->string() == take);

        // The board still holds the take from the check before. Without a fresh copy there would
        // be no telling whether the interrupted takes had written it again.
        board->clearContents();
        board->setString(QStringLiteral("user copy"));
        controller.land(take, LiveOutcome::frozen, std::nullopt, std::nullopt, false, *board);
        controller.land(take, LiveOutcome::leftLive, std::nullopt, std::nullopt, false, *board);
        UnitTests::check("interrupted takes preserve the clipboard even with keep enabled",
                         board->string() == QStringLiteral("user copy"));
    }

    bool oldOff = false;
    // A parse or conversion that throws leaves oldOff false, so it shows up as a failed check and
    // does not end the group early.
    try {
        oldOff = !Prefs::fromJson(nlohmann::json::parse("{}")).keepTranscriptOnClipboard;
    } catch (const std::exception&) {
    }
    UnitTests::check("old settings default clipboard retention off", oldOff);
    // held still has the setting on. Off is the default, so a field lost on the way would go
    // unnoticed if the round trip started from off.
    bool survives = false;
    try {
        survives = Prefs::fromJson(nlohmann::json::parse(held.toJson().dump())).keepTranscriptOnClipboard;
    } catch (const std::exception&) {
    }
    UnitTests::check("clipboard retention survives prefs round trip", survives);

    HistoryStore& history = HistoryStore::dictations();
    // The entry is found by its text. The loop ends right after the removal, so it does not step
    // on through a list that may just have changed.
    for (const HistoryItem& item : history.items())
        if (item.text == take) {
            history.remove(item.id);
            break;
        }
}
