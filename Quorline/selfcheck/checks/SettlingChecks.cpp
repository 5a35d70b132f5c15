// How a take settles after the release: the settled line, what a correction
// costs in keys, how the live typer reconciles with a field that drops or
// changes keys, which part of a field a take owns, language checks of a held
// take, session ends and their landing, the watchdog, activations, warming
// at the press and the paste keys. Every sink here plays the field itself:
// nothing is posted. The landing group runs midway.
#include <QDateTime>
#include <QElapsedTimer>
#include <QUuid>
#include <unistd.h>

#include "core/L10n.h"
#include "dictation/DictationController.h"
#include "dictation/HistoryStore.h"
#include "dictation/LiveSession.h"
#include "dictation/Paster.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/x11/KeyEvent.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "synthesis/Supervisor.h"
#include "windows/home/HomeView.h"

namespace {

using Correction = LiveTyper::Correction;
using Op = LiveTyper::Op;

QString field(const LiveTyper::Sink& sink) { return Describe::debugQuoted(sink.text); }

QString caseName(LiveOutcome outcome) { return rawValue(outcome); }

// All times are set by hand around a fixed key-up `r`, so the expected text doesn't depend on the
// clock.
void settledLines() {
    const QDateTime r = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addSecs(1000);
    auto at = [&](double s) { return r.addMSecs(qint64(s * 1000)); };
    // The handler starts at 0.02 and the text settles at 0.61, which gives 0.59 after release. The
    // language check ends at 0.11 and so took 0.09, whisper is given as 0.35, and the live part is
    // what remains: 0.59 - 0.09 - 0.35 = 0.15. Key-up to settled is the full 0.61.
    const QString one = DictationController::settledLine(at(0.02), at(0.11), 0.35, at(0.61), r, 212);
    // No key-up time is given here, so the line must leave the key-up part out and not print a
    // made-up number.
    const QString two = DictationController::settledLine(r, r, 0.3, at(0.4), std::nullopt, 0);
    UnitTests::check(
        "the settled line still starts as the corpus reads it",
        one.startsWith("dictation: settled 0.59s after release (language 0.09s, whisper 0.35s, live 0.15s"),
        [&] { return one; });
    UnitTests::check("the settled line carries key-up to settled and to the handler",
                     one.contains("keyup→settled 0.61s") && one.contains("release→handler 0.02s"), [&] { return one; });
    UnitTests::check("the settled line counts the correction's keystrokes", one.contains("correction 212 events"),
                     [&] { return one; });
    UnitTests::check("a take with no key event logs no key-up times", !two.contains("keyup"), [&] { return two; });
}

void keystrokeCounts() {
    // Each deleted character costs one backspace, and inserted text goes in chunks of up to 20
    // units: 30 + 3 chunks for 41 characters = 33.
    const int count = LiveTyper::keystrokes({Op::del(30), Op::insert(QString(41, u'a'))});
    UnitTests::check("correction keystrokes: backspaces and 20-unit chunks", count == 33,
                     [&] { return QString::number(count); });
    // The 20 syllables fill one chunk, and the emoji's two UTF-16 units go into a second.
    const int mixed = LiveTyper::keystrokes({Op::insert(QString(20, QChar(0xD55C)) + QStringLiteral("\U0001F600"))});
    UnitTests::check("correction keystrokes: a Hangul syllable is one unit, an emoji two", mixed == 2,
                     [&] { return QString::number(mixed); });
}

// Types "이거", then has the field swallow `drops` backspaces while the
// typer turns it into "You gonn".
void typeDroppingDeletes(LiveTyper& typer, LiveTyper::Sink& sink, int drops) {
    // The first text is flushed before the field starts to drop keys, so it arrives whole. It
    // shares no beginning with "You gonn", which means both of its characters have to be deleted.
    typer.submit(QStringLiteral("이거"));
    typer.flush();
    sink.dropDeletes = drops;
    typer.submit(QStringLiteral("You gonn"));
    typer.flush();
}

void droppedBackspaces() {
    // The typer writes through a pointer to the sink, so the sink is declared first and outlives
    // it. The text already in the field must still be there at the end, and `checksDelivery` turns
    // on the reading back that this function is about.
    LiveTyper::Sink sink(false);
    sink.text = QStringLiteral("Earlier. ");
    sink.checksDelivery = true;
    LiveTyper typer(0, &sink);
    typeDroppingDeletes(typer, sink, 2);
    UnitTests::check("a dropped backspace is caught and the take rewritten before more is typed",
                     sink.text == QStringLiteral("Earlier. You gonn") && !typer.isFrozen(),
                     [&] { return field(sink); });
    // Three of the backspaces that should remove "You gonn" are lost. The correction must notice
    // this, finish the deletion and leave "Earlier. " untouched.
    sink.dropDeletes = 3;
    const Correction c = typer.reconcile(QStringLiteral("이건 쿼르라인을 쓰고 있는데"));
    UnitTests::check("and the correction lands even when its backspaces are dropped",
                     c == Correction::done && sink.text == QStringLiteral("Earlier. 이건 쿼르라인을 쓰고 있는데"),
                     [&] { return field(sink); });

    LiveTyper::Sink pasted(false);
    pasted.text = QStringLiteral("Dear Pim, 이건 쿼르라인");
    pasted.checksDelivery = true;
    // This typer is new and has typed nothing, so checking the field against its own text would
    // find a mismatch. The 7 characters are 2 + a space + 4, which leaves "Dear Pim, " with its
    // space.
    LiveTyper(0, &pasted).erase(7);
    UnitTests::check("a triple-tap's erase of a pasted take is not checked against this typer's text",
                     pasted.text == QStringLiteral("Dear Pim, "), [&] { return field(pasted); });

    LiveTyper::Sink stuck(false);
    stuck.checksDelivery = true;
    LiveTyper stubborn(0, &stuck);
    // 1000 is far more than the typer needs to delete here, so in effect no backspace works. The
    // old text has to stay alone in the field, with nothing added after it.
    typeDroppingDeletes(stubborn, stuck, 1000);
    UnitTests::check("a field that never takes a backspace freezes the take instead of piling text on",
                     stubborn.isFrozen() && stuck.text == QStringLiteral("이거"), [&] { return field(stuck); });
}

void ownership() {
    // The caret is at 20: "Dear Pim, " is 10 characters, and the take after it is 2 + 8 more. The
    // anchor holds where the take began and the text that stood before it.
    const FieldRead one{QStringLiteral("Dear Pim, 이거You gonn\nBest"), 20, 0};
    const FieldRead two{QStringLiteral("Dear Pim! 이거You gonn\nBest"), 20, 0};
    const LiveTyper::Anchor anchor{10, QStringLiteral("Dear Pim, ")};
    UnitTests::check("a take owns what is between where it began and the caret",
                     LiveTyper::owned(one, anchor) == QStringLiteral("이거You gonn"));
    // In `two` the comma before the take has become an exclamation mark. The position alone can
    // then no longer be relied on, so no owned text is returned.
    UnitTests::check("and nothing once the text before it has changed", !LiveTyper::owned(two, anchor));
    // The field does end with "You gonn" at the caret, but the owned part still has 이거 in front of
    // it, so the comparison must cover all of it. The second call differs only in the capital Y,
    // which is accepted.
    UnitTests::check("the end of the field alone does not show a dropped backspace",
                     !LiveTyper::holds(one, QStringLiteral("You gonn"), anchor) &&
                         LiveTyper::holds(one, QStringLiteral("이거you gonn"), anchor));
}

void languageChecks() {
    const Prefs prefs;
    LiveTyper::Sink first(false), second(false);
    auto one = LiveSession::model(QString(), first, prefs, nullptr);
    // The text is held before it is submitted, so nothing reaches the field until a language check
    // lets it go. The flush after the check gives any released text the chance to arrive before
    // the sink is read.
    one->typer().hold();
    one->typer().submit(QStringLiteral("You gonn"));
    one->languageChecked(QStringLiteral("ko"), false, 1.0);
    one->typer().flush();
    UnitTests::check("an unsure check for another language keeps the live text held", first.text.isEmpty(),
                     [&] { return field(first); });

    auto two = LiveSession::model(QString(), second, prefs, nullptr);
    two->typer().hold();
    two->typer().submit(QStringLiteral("you gonna"));
    // Again an unsure check, but for the language the text is in, which is enough to release the
    // hold.
    two->languageChecked(QStringLiteral("en"), false, 1.0);
    two->typer().flush();
    UnitTests::check("an unsure check for the language being typed starts typing",
                     two->typer().modelText() == QStringLiteral("you gonna"));
    // Two later checks name Korean, both unsure. After typing has begun they must neither change
    // the session's language nor stop new text.
    two->languageChecked(QStringLiteral("ko"), false, 5.6);
    two->languageChecked(QStringLiteral("ko"), false, 10.0);
    two->typer().submit(QStringLiteral("you gonna check it"));
    two->typer().flush();
    UnitTests::check(
        "once typing, unsure checks for another language change nothing",
        two->language() == QStringLiteral("en") && two->typer().modelText() == QStringLiteral("you gonna check it"));
}

void corrections() {
    for (const bool changed : {true, false}) {
        LiveTyper::Sink sink(false);
        LiveTyper typer(0, &sink);
        typer.submit(QStringLiteral("i went to teh store"));
        typer.flush();
        // `fieldSuffix` is what the typer reads back from the field, separate from what it typed
        // into `sink.text`. In the first round the app has turned "teh" into "the", so the reading
        // no longer ends with the typed text; in the second it does, with older text before it.
        sink.fieldSuffix =
            changed ? QStringLiteral("i went to the store") : QStringLiteral("Earlier text. i went to teh store");
        const Correction c = typer.reconcile(QStringLiteral("I went to the store."));
        // When the field has changed, deleting by count could remove the wrong characters. The
        // correction is therefore skipped, the text stays as it was and the typer is frozen.
        if (changed)
            UnitTests::check(
                "a field changed under the live text is not corrected",
                c == Correction::skipped && sink.text == QStringLiteral("i went to teh store") && typer.isFrozen(),
                [&] { return LiveTyper::rawValue(c) + QStringLiteral(", field ") + field(sink); });
        else
            UnitTests::check("a field that ends with the live text is corrected",
                             c == Correction::done && sink.text == QStringLiteral("I went to the store."),
                             [&] { return field(sink); });
    }
}

void readBack() {
    const QString typed = QStringLiteral("i went to teh store");
    UnitTests::check(
        "a field that capitalised the live text still holds it",
        LiveTyper::fieldHoldsTyped(QStringLiteral("Earlier. I went to teh store"), std::nullopt, 0, typed));
    UnitTests::check("a field whose caret reads {0,0} (Terminal) still holds it when its value ends with it",
                     LiveTyper::fieldHoldsTyped(QStringLiteral("$ i went to teh store"), 0, 0, typed));
    UnitTests::check(
        "a field holding something else does not",
        !LiveTyper::fieldHoldsTyped(QStringLiteral("i went to the store and back"), std::nullopt, 0, typed));
    const QString huge = QString(3000000, u'x') + typed;
    // The quickest of three calls: a busy machine may take the core from one
    // of them, where reading the whole field is slow every time.
    bool holds = true;
    double took = 1e9;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        // The call stands to the left of `&&` so that it runs and is timed in each round, even
        // after an earlier one has returned false.
        holds = LiveTyper::fieldHoldsTyped(huge, std::nullopt, 0, typed) && holds;
        took = std::min(took, double(timer.nsecsElapsed()) / 1e9);
    }
    UnitTests::check("a 3 MB field is checked at its end only", holds && took < 0.01,
                     [&] { return QString::asprintf("%.3fs", took); });

    LiveTyper::Sink sink(false);
    LiveTyper typer(0, &sink);
    typer.submit(typed);
    typer.flush();
    // The stop comes after the flush, so the live text is complete and only the correction is
    // prevented. It must report that it was skipped and leave the field as typed.
    typer.stopForTest();
    const Correction c = typer.reconcile(QStringLiteral("I went to the store."));
    UnitTests::check("a correction stopped before its first key counts as skipped",
                     c == Correction::skipped && sink.text == typed,
                     [&] { return LiveTyper::rawValue(c) + QStringLiteral(", ") + field(sink); });

    // The first argument may have more text in front, here "Hello. ", and curly quotes count as
    // equal to straight ones. The next check shows the limit: a second space inside the text makes
    // it different.
    UnitTests::check("a field whose quotes the app curled still counts as the live text",
                     LiveTyper::sameText(QStringLiteral("Hello. I’m “here”"), QStringLiteral("I'm \"here\"")));
    UnitTests::check("a field with a character more does not",
                     !LiveTyper::sameText(QStringLiteral("I'm  here"), QStringLiteral("I'm here")));
}

void machineHelpers() {
    // Starts from the count, so an empty list fails and doesn't pass for want of events to look
    // at. Both events need the marker that tells the app's own keys from the user's, and the
    // control flag.
    const auto keys = Paster::commandV();
    bool marked = keys.size() == 2;
    for (const KeyEvent& e : keys)
        marked = marked && e.userData == LiveTyper::marker && (e.flags & EventFlags::control);
    UnitTests::check("the paste's Ctrl+V is marked as the app's own keys", marked);

    // The first argument is the seconds waited and the second whether the model is loaded; true
    // means wait again. At 5 s it goes on waiting only for a model that is still loading, and at
    // 30 s not even then.
    UnitTests::check("the working watchdog waits while the model is still loading",
                     DictationController::settlingWatchdogRearms(5.0, false));
    UnitTests::check("the working watchdog clears a warm model's hung decode at 5 s",
                     !DictationController::settlingWatchdogRearms(5.0, true));
    UnitTests::check("the working watchdog gives up waiting for a load after 30 s",
                     !DictationController::settlingWatchdogRearms(30.0, false));

    // The argument is the process that became active. Only this app's own id leaves the correction
    // alone, and an unknown process counts as another app.
    UnitTests::check("Quorline's own activation leaves a pending correction alone",
                     !DictationController::activationFreezes(::getpid()));
    // The parent process (the shell or test runner) stands in for another application.
    UnitTests::check(
        "another app's activation freezes a pending correction",
        DictationController::activationFreezes(::getppid()) && DictationController::activationFreezes(std::nullopt));

    // Three users: one with separate shortcuts, one with a shared key who has dictated before, and
    // one with a shared key who never has. Only for the last does a press warm nothing.
    Prefs separate, tried, never;
    separate.separateShortcuts = true;
    tried.separateShortcuts = false;
    tried.triedDictation = true;
    never.separateShortcuts = false;
    never.triedDictation = false;
    UnitTests::check("the model warms at the press of the dictation key",
                     DictationController::prewarmsAtPress(separate) && DictationController::prewarmsAtPress(tried));
    UnitTests::check("a shared key's press warms nothing for someone who has never dictated",
                     !DictationController::prewarmsAtPress(never));
}

// Takes the text a check has landed out of the shared history again. It returns right after the
// removal, because the loop must not go on over a list that has just changed. Does nothing if the
// text isn't found.
void dropHistory(const QString& text) {
    HistoryStore& history = HistoryStore::dictations();
    for (const auto& item : history.items())
        if (item.text == text) {
            history.remove(item.id);
            return;
        }
}

// The entry at the front counts as the newest, so this has to be read before anything else is
// added. An empty history gives "nil", which matches none of the texts landed here.
QString newestHistory() {
    const auto& items = HistoryStore::dictations().items();
    return items.empty() ? QStringLiteral("nil") : items.front().text;
}

// The first widget of the view, itself included, whose text is `text`.
QObject* labelShowing(QWidget* view, const QString& text) {
    // Reads the "text" property by name, so labels, buttons and other widgets are all covered
    // without a cast. An object without that property gives an empty string, so `text` must not be
    // empty.
    if (view->property("text").toString() == text) return view;
    for (QObject* child : view->findChildren<QObject*>())
        if (child->property("text").toString() == text) return child;
    return nullptr;
}

// How a take lands when it was neither typed nor could be pasted.
void landing() {
    // The controller works with the shared history, which is why each text is dropped again after
    // its checks. The clipboard is a private one, so what the user has copied is not touched.
    DictationController controller(HistoryStore::dictations(), Supervisor::shared().whisper());
    std::unique_ptr<Pasteboard> board = Pasteboard::makePrivate();
    board->clearContents();
    board->setString(QStringLiteral("what the user copied"));
    // Taken after the user's text is in place. The count is compared as well as the text, since
    // writing the same text again would not show in the text.
    const long change = board->changeCount();

    const QString frozen = QStringLiteral("I went to the store and bought milk.");
    // No paste is handed over: part of the take is already in the field, and putting the rest on
    // the clipboard would replace what the user copied. The full text must still reach the
    // history.
    controller.land(frozen, LiveOutcome::frozen, std::nullopt, std::nullopt, false, *board);
    UnitTests::check("frozen partway: history holds whisper's full text", newestHistory() == frozen,
                     [] { return newestHistory(); });
    UnitTests::check("frozen partway: the clipboard is left alone",
                     board->string() == QStringLiteral("what the user copied") && board->changeCount() == change, [&] {
                         return board->string().value_or("nil") + ", change " + QString::number(board->changeCount());
                     });
    UnitTests::check("frozen partway: nothing waits on the clipboard", !controller.waitingOnClipboard());
    dropHistory(frozen);

    const QString pasted = QStringLiteral("Send the draft by Friday.");
    // Here nothing was typed and a paste is given, so the text does replace what was on the
    // clipboard, and the controller remembers that it waits there.
    controller.land(pasted, LiveOutcome::nothingTyped, DictationController::Paste{pasted, {0, std::nullopt}, 0},
                    std::nullopt, false, *board);
    UnitTests::check("without Accessibility the take is on the clipboard", board->string() == pasted,
                     [&] { return board->string().value_or("nil"); });
    UnitTests::check("without Accessibility the take waits on the clipboard", controller.waitingOnClipboard());
    UnitTests::check("without Accessibility the take is in history", newestHistory() == pasted);
    dropHistory(pasted);

    HomeView home;
    // The state is filled in by hand and not taken from the controller. Even with
    // `needsAccessibility` set the card must not show the message, which is looked up through `L`
    // so that the search uses the interface language.
    home.resize(360, 400);
    HomeState state;
    state.needsAccessibility = true;
    home.apply(state);
    const QString message =
        L(QStringLiteral("The accessibility bus is off — text copied to clipboard, paste with Ctrl+V"));
    UnitTests::check("no clipboard line on the home card", labelShowing(&home, message) == nullptr);
    controller.clearWaitingOnClipboard();
    UnitTests::check("the clipboard state clears", !controller.waitingOnClipboard());
}

void sessionEnds() {
    const Prefs prefs;
    LiveTyper::Sink third(false), fourth(false);
    auto after = LiveSession::model(QStringLiteral("send it now"), third, prefs, nullptr);
    // The order is the point: the key is released first and the user types afterwards. The take
    // was complete by then, so its live text stays as it is.
    after->release();
    after->typer().freeze(QStringLiteral("the user typed after release"));
    const LiveOutcome left = after->end(QStringLiteral("Send it now."), false);
    UnitTests::check("frozen after release leaves the live text", left == LiveOutcome::leftLive,
                     [&] { return caseName(left); });
    // Neither outcome has anything left to deliver, so both map to the same landing value.
    UnitTests::check("leaving the live text pastes nothing and posts no banner",
                     DictationController::landing(LiveOutcome::leftLive) == DictationController::Landing{false});
    UnitTests::check("typing that stopped mid-take pastes nothing and posts nothing",
                     DictationController::landing(LiveOutcome::frozen) == DictationController::Landing{false});
    landing();
    auto during = LiveSession::model(QStringLiteral("send it"), fourth, prefs, nullptr);
    // The same calls with the freeze before the release. Typing stopped while the user was still
    // speaking, so the outcome must be `frozen` and not `leftLive`.
    during->typer().freeze(QStringLiteral("the user typed"));
    during->release();
    const LiveOutcome partway = during->end(QStringLiteral("Send it now."), false);
    UnitTests::check("frozen while held is still partway", partway == LiveOutcome::frozen,
                     [&] { return caseName(partway); });
}

void gating() {
    LiveTyper::Sink sink(false);
    LiveTyper typer(0, &sink);
    // The gate closes before the text is submitted. The first flush has to return without typing,
    // and what the field holds then is kept in `noted`, as the sink changes once the gate opens.
    typer.gate();
    typer.submit(QStringLiteral("second take"));
    typer.flush();
    const QString noted = sink.text;
    typer.ungate();
    typer.flush();
    UnitTests::check("a gated typer waits, then types the newest text",
                     noted.isEmpty() && sink.text == QStringLiteral("second take"),
                     [&] { return Describe::quoted(noted) + " → " + Describe::quoted(sink.text); });
}

}  // namespace

// Each function builds its own sinks, typers and sessions, and `landing` removes what it adds to
// the history, so none of them relies on an earlier one.
QL_CHECK_GROUP(settling) {
    settledLines();
    keystrokeCounts();
    droppedBackspaces();
    ownership();
    languageChecks();
    corrections();
    readBack();
    machineHelpers();
    sessionEnds();
    gating();
}
