// The event mapper: which events each call yields and in which order, state
// de-duplication, clipping and trimming, progress pacing, capabilities, and
// nothing after the end.
#include "connect-sessions/SessionEventMapper.h"
#include "connect-selfcheck/ConnectTestsBRig.h"
#include "selfcheck/Describe.h"

namespace ConnectTestsB {

namespace {

using Events = SessionEventMapper::Events;

QList<ConnectMessage> list(const Events& events) { return QList<ConnectMessage>(events.begin(), events.end()); }
QStringList typesOf(const Events& events) { return types(list(events)); }
QString describedTypes(const Events& events) { return Describe::textList(typesOf(events)); }

// Reads only the first event, and gives nullopt for an empty list so that a comparison fails
// instead of reading past the end. Later events have to be indexed directly.
std::optional<qint64> integer(const Events& events, const char* key) {
    if (events.empty()) return std::nullopt;
    return events.front().integer(QString::fromLatin1(key));
}

}  // namespace

// The checks on m form one long sequence: each call depends on the state that earlier calls left
// behind, so moving or removing one changes what the later ones should yield. The other mappers
// start fresh for cases that need different capabilities or a live session.
void mapper() {
    const QString& text = fixture();
    SessionEventMapper m(QStringLiteral("s1"), allCaps());

    const Events opening = m.accepted(JSONValue(7), QString::fromUtf8("Starting speech engine…"), 1.5);
    check(QStringLiteral("connect: mapper: ok then state{loading} then rate"),
          typesOf(opening) == QStringList{"ok", "state:loading", "rate"}, [&] { return describedTypes(opening); });
    check(QStringLiteral("connect: mapper: ok echoes id and sessionId"),
          !opening.empty() && opening[0].member(QStringLiteral("id")) &&
              *opening[0].member(QStringLiteral("id")) == JSONValue(7) &&
              opening[0].string(QStringLiteral("sessionId")) == QStringLiteral("s1"));
    check(QStringLiteral("connect: mapper: loading carries detail"),
          opening.size() > 1 && opening[1].string(QStringLiteral("detail")) == QString::fromUtf8("Starting speech engine…"));

    // With no id, detail or rate given, only the loading state remains; the ok and rate events
    // each depend on their argument.
    SessionEventMapper plain(QStringLiteral("x"), {});
    check(QStringLiteral("connect: mapper: no ok without an id"),
          typesOf(plain.accepted(std::nullopt, std::nullopt, std::nullopt)) == QStringList{"state:loading"});

    // m holds all the capabilities, so the empty result comes from the missing sentence and not
    // from a capability filter.
    check(QStringLiteral("connect: mapper: word before any sentence is dropped"), m.word({0, 7}, 0, 0, text, 0).empty());
    check(QStringLiteral("connect: mapper: first audio → playing"), typesOf(m.playing()) == QStringList{"state:playing"});
    check(QStringLiteral("connect: mapper: playing twice is one event"), m.playing().empty());
    // The range passed in covers the two newlines at 20 and 21. The event ends at 20, just after
    // the full stop.
    const Events sentence = m.sentence({0, 22}, text);
    check(QStringLiteral("connect: mapper: sentence trimmed of trailing newlines"),
          integer(sentence, "start") == 0 && sentence.size() == 1 && sentence[0].integer(QStringLiteral("end")) == 20,
          [&] { return printedList(list(sentence)); });
    // The last argument is a time in nanoseconds. This first word sends progress at 1000, which
    // starts the one-second spacing that the calls below are measured against.
    const Events first = m.word({0, 7}, 0, 0, text, 1000);
    check(QStringLiteral("connect: mapper: word then progress"), typesOf(first) == QStringList{"word", "progress"},
          [&] { return describedTypes(first); });
    check(QStringLiteral("connect: mapper: the 60 Hz repeat of a word is sent once"), m.word({0, 7}, 0, 0, text, 2000).empty());
    // "$5B" at 16 to 19 is spoken as several words that share one range. The word index moves from
    // 2 to 3 while the range stays the same, and both calls must yield an event, so a repeat can't
    // be recognised by range alone.
    const Events expanded = m.word({16, 3}, 0, 2, text, 3000);
    const Events again = m.word({16, 3}, 0, 3, text, 4000);
    check(QStringLiteral("connect: mapper: an expanded token's next word repeats the range"),
          typesOf(expanded) == QStringList{"word"} && typesOf(again) == QStringList{"word"} &&
              integer(again, "start") == 16 && again[0].integer(QStringLiteral("end")) == 19,
          [&] { return printedList(list(expanded)) + " " + printedList(list(again)); });
    // 1000001000 is exactly 1000000000 ns after the progress sent at 1000, so a full second counts
    // as enough. The words at 3000 and 4000 came too early and were sent without progress.
    check(QStringLiteral("connect: mapper: progress at most once a second"),
          typesOf(m.word({8, 7}, 0, 1, text, 1000001000)) == QStringList{"word", "progress"});
    // The current sentence is still the first, and position 22 is where the second begins. Its
    // word is refused until a sentence call moves the mapper on.
    check(QStringLiteral("connect: mapper: word outside the current sentence is dropped"),
          m.word({22, 4}, 0, 9, text, 0).empty());
    check(QStringLiteral("connect: mapper: pause → paused"), typesOf(m.pause()) == QStringList{"state:paused"});
    check(QStringLiteral("connect: mapper: pause while paused is a no-op"), m.pause().empty());
    check(QStringLiteral("connect: mapper: resume with audio → playing"),
          typesOf(m.resume(true, std::nullopt)) == QStringList{"state:playing"});
    check(QStringLiteral("connect: mapper: resume while playing is a no-op"), m.resume(true, std::nullopt).empty());
    // Puts m back into the paused state, since a resume while playing yields nothing and would
    // hide the case below.
    m.pause();
    check(QStringLiteral("connect: mapper: resume without audio → loading"),
          typesOf(m.resume(false, QStringLiteral("Warming up"))) == QStringList{"state:loading"});
    check(QStringLiteral("connect: mapper: loading, then audio → playing"),
          typesOf(m.playing()) == QStringList{"state:playing"});
    // Waiting for text is reported as a loading state with its own detail. The next check passes
    // an engine detail during that wait and expects no event, so the wait message stays until
    // playback goes on.
    const Events waiting = m.waitingForText();
    check(QStringLiteral("connect: mapper: end of received text → loading Waiting for text…"),
          typesOf(waiting) == QStringList{"state:loading"} &&
              waiting[0].string(QStringLiteral("detail")) == SessionEventMapper::waitingDetail());
    check(QStringLiteral("connect: mapper: engine detail does not replace the wait"),
          m.engineDetail(QStringLiteral("Warming up")).empty());
    check(QStringLiteral("connect: mapper: text arrives → playing"), typesOf(m.playing()) == QStringList{"state:playing"});
    const Events rate = m.rate(4);
    check(QStringLiteral("connect: mapper: rate event"),
          typesOf(rate) == QStringList{"rate"} && rate[0].number(QStringLiteral("rate")) == 4.0);
    const Events ended = m.end(QStringLiteral("preempted"), QStringLiteral("Quorline"));
    check(QStringLiteral("connect: mapper: ended carries reason and by"),
          typesOf(ended) == QStringList{"ended"} && ended[0].string(QStringLiteral("reason")) == QStringLiteral("preempted") &&
              ended[0].string(QStringLiteral("by")) == QStringLiteral("Quorline"));
    // A braced list evaluates its calls from left to right, so the new sentence is offered before
    // the word inside it. The word's time is also far past the last progress, and so neither the
    // sentence check nor the pacing could explain an empty result; only the end of the session
    // can.
    Events after;
    for (const Events& e : {m.sentence({22, 25}, text), m.word({22, 4}, 1, 0, text, 9000000000ULL), m.playing(), m.pause(),
                            m.rate(1), m.end(QStringLiteral("stopped"), std::nullopt),
                            m.error(QStringLiteral("engineError"), QStringLiteral("x")), m.waitingForText()})
        after.insert(after.end(), e.begin(), e.end());
    check(QStringLiteral("connect: mapper: nothing after ended"), after.empty(), [&] { return describedTypes(after); });

    // A fresh mapper is needed because m has ended. The same engine detail given twice must yield
    // one event, so unchanged details are filtered like unchanged states.
    SessionEventMapper third(QStringLiteral("s2"), allCaps());
    third.accepted(std::nullopt, std::nullopt, std::nullopt);
    const Events installing = third.engineDetail(QStringLiteral("Installing"));
    check(QStringLiteral("connect: mapper: engine detail while loading"),
          typesOf(installing) == QStringList{"state:loading"} && third.engineDetail(QStringLiteral("Installing")).empty());
    // One call yields two events in a fixed order: the error, marked not fatal, and then the ended
    // event with reason "error". A client therefore learns the cause before the session closes.
    const Events failed = third.error(QStringLiteral("engineError"), QStringLiteral("Speech synthesis failed."));
    check(QStringLiteral("connect: mapper: error then ended{error}"),
          typesOf(failed) == QStringList{"error", "ended"} && failed[0].boolean(QStringLiteral("fatal")) == false &&
              failed[0].string(QStringLiteral("sessionId")) == QStringLiteral("s2") &&
              failed[1].string(QStringLiteral("reason")) == QStringLiteral("error"));

    // The mapper has no capabilities, but it is accepted and playing, so the session state is not
    // what holds the events back. The state events themselves need no capability, as the plain
    // mapper above shows.
    SessionEventMapper fourth(QStringLiteral("s3"), {});
    fourth.accepted(std::nullopt, std::nullopt, std::nullopt);
    fourth.playing();
    check(QStringLiteral("connect: mapper: sentence suppressed without sentence-events"), fourth.sentence({0, 20}, text).empty());
    check(QStringLiteral("connect: mapper: word suppressed without word-events"), fourth.word({0, 7}, 0, 0, text, 0).empty());

    // The emoji is two surrogate pairs, a thumb at 3 and 4 and a skin tone at 5 and 6. The word
    // range {4, 1} covers just the second half of the thumb, and the event must widen to 3 up to
    // 7.
    const QString go = QString::fromUtf8("Go 👍🏽 now.");
    SessionEventMapper fifth(QStringLiteral("s4"), {QStringLiteral("word-events")});
    // This sentence event is not among the capabilities, yet the call is still needed: it sets the
    // current sentence, without which the word calls below would be dropped for the wrong reason.
    fifth.sentence({0, 12}, go);
    const Events widened = fifth.word({4, 1}, 0, 1, go, 0);
    check(QStringLiteral("connect: mapper: half a surrogate pair widens to the whole sequence"),
          integer(widened, "start") == 3 && widened[0].integer(QStringLiteral("end")) == 7,
          [&] { return printedList(list(widened)); });
    // Position 2 is the space after "Go". Nothing is left of the range once whitespace is trimmed,
    // so no event is sent.
    check(QStringLiteral("connect: mapper: whitespace-only word is dropped"), fifth.word({2, 1}, 0, 2, go, 0).empty());
}

}  // namespace ConnectTestsB
