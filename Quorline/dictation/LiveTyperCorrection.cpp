// The live typer's take-level work: the one leading-space decision, the
// final correction, erasing, freezing, the focus and field checks, and the
// property reads.
#include <QElapsedTimer>

#include "core/Log.h"
#include "dictation/LiveTyper.h"
#include "dictation/TakeSpacing.h"
#include "dictation/TextCharacters.h"
#include "platform/queues/SerialQueue.h"

namespace {
double seconds(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }
}  // namespace

// T is default-constructed and then assigned on the queue. Capturing by reference works because
// sync returns only once the block has run.
template <typename T>
T LiveTyper::onQueue(const std::function<T()>& fn) {
    T out{};
    queue_->sync([&] { out = fn(); });
    return out;
}

// Reads the field ahead of the first text, so that lead can decide the spacing without a read of
// its own. The generation is taken before the read, so a change during the read makes lead discard
// the result.
void LiveTyper::captureFocus() {
    queue_->async([this] {
        const int generation = memory_ ? memory_->generation() : 0;
        QElapsedTimer timer;
        timer.start();
        TakeSpacing::Read read;
        if (sink_->posts) {
            const FieldAccess& access = FieldAccess::system();
            // Later checks compare the focused element with this one. If it stays empty, they
            // accept whichever element has the focus.
            if (access.focused) focusedAtStart_ = access.focused(pid_);
            read = TakeSpacing::read(pid_, focusedAtStart_);
        } else {
            read = TakeSpacing::read(*sink_);
        }
        ++fieldReads_;
        readAtBegin_ = BeginRead{read.spot, read.before, generation, seconds(timer)};
    });
}

// Decides the spacing once, at the first non-empty text. Later calls reuse spacing_->before, so
// revisions of the take are judged against the same surroundings even though the field now holds
// typed text.
QString LiveTyper::lead(const QString& text) {
    if (text.isEmpty()) return {};
    if (!spacing_) {
        TakeSpacing::Read read;
        std::optional<double> readTime;
        bool atPress = false;
        const int generation = memory_ ? memory_->generation() : 0;
        // The early read counts only while the generation stands: read at 4 and now 5 means the
        // field is read again. Without a memory both are 0, so the early read is used whenever
        // there is one.
        if (readAtBegin_ && readAtBegin_->generation == generation) {
            read = TakeSpacing::Read{readAtBegin_->spot, readAtBegin_->before};
            readTime = readAtBegin_->time;
            atPress = true;
        } else {
            QElapsedTimer timer;
            timer.start();
            read = sink_->posts ? TakeSpacing::read(pid_) : TakeSpacing::read(*sink_);
            ++fieldReads_;
            readTime = seconds(timer);
        }
        readAtBegin_.reset();
        const auto resolved = TakeSpacing::resolve(read, memory_);
        spacing_ = Spacing{resolved.before, int(resolved.source), read.spot, readTime, atPress};
        // Must follow resolve, which is still given the memory to work with.
        if (memory_) memory_->forget();
    }
    return TakeSpacing::lead(spacing_->before, text);
}

LiveTyper::Correction LiveTyper::reconcile(const QString& final) {
    flush();
    return onQueue<Correction>([&] {
        // Live text that arrives after this is turned away in applyLive, including text that
        // unhold or ungate lets go later, so nothing types over the correction.
        sealed_ = true;
        // Taken before any key goes out, so landed receives the epoch in which the correction
        // began.
        const int epoch = memory_ ? memory_->currentEpoch() : 0;
        if (frozenReason_ || !checkFocus() || !checkField()) return Correction::skipped;
        const QString text = typeable(final);
        // The lead is worked out on the typeable text, the same characters that will be typed. The
        // log line gets it back by length: " Hello" less the 5 units of "Hello" leaves one space.
        const QString full = lead(text) + text;
        if (spacing_)
            Log::write(TakeSpacing::logLine(full.left(full.size() - text.size()), TakeSpacing::Source(spacing_->source),
                                            spacing_->readTime, spacing_->atPress));
        // With "see you son" typed and "see you soon" final, the plan deletes 1 character and
        // inserts "on", which makes 2 keystrokes.
        const std::vector<Op> ops = plan(typed_, full);
        correctionKeys_ = keystrokes(ops);
        if (!ops.empty()) {
            Log::write(QStringLiteral("live: whisper corrects %1 op(s) — ").arg(ops.size()) + describe(ops, loggedText()));
            const auto [done, posted] = perform(ops);
            if (!done) {
                // The reason can still be empty here: freeze raises the stop flag at once, but its
                // freezeHere waits in the queue behind this block.
                const QString reason = frozenReason_.value_or(QStringLiteral("frozen"));
                if (posted > 0) {
                    Log::write(QStringLiteral("live: correction stopped partway — ") + reason);
                    return Correction::interrupted;
                }
                Log::write(QStringLiteral("live: correction stopped before its first key — ") + reason);
                return Correction::skipped;
            }
        }
        // Reached also when no op was needed, so a take that was already right is still reported
        // to the memory.
        typed_ = full;
        if (spacing_ && memory_) memory_->landed(typed_, spacing_->spot, epoch);
        return Correction::done;
    });
}

// typed_ stays as it is. A count above its length, as for a pasted take, makes perform skip the
// read-back.
void LiveTyper::erase(int count) {
    if (count < 1) return;
    queue_->sync([&] { perform({Op::del(count)}); });
}

void LiveTyper::eraseAll() {
    flush();
    queue_->sync([this] {
        // Set before the checks, so no live text follows even when they stop the erasing.
        sealed_ = true;
        if (frozenReason_ || typed_.isEmpty() || !checkFocus() || !checkField()) return;
        const int count = TextCharacters::count(typed_);
        perform({Op::del(count)});
        if (memory_) memory_->forget();
        Log::write(QStringLiteral("live: erased %1 characters").arg(count));
        typed_.clear();
    });
}

// The flag halts a run of keys between two presses, while the reason is recorded only when the
// queue gets to it. Nothing resets the flag, so later runs stop too.
void LiveTyper::freeze(const QString& reason) {
    stopForTest();
    queue_->async([this, reason] { freezeHere(reason); });
}

void LiveTyper::freezeHere(const QString& reason) {
    // The first reason wins, and with it whether the take had been released by then, which is what
    // frozeAfterTheTake reports.
    if (frozenReason_) return;
    frozenReason_ = reason;
    frozeAfterRelease_ = released_;
    Log::write(QStringLiteral("live: frozen — ") + reason);
}

bool LiveTyper::checkFocus() {
    if (!sink_->posts && !sink_->focusedWindow) return true;
    if (focusOurs()) return true;
    freezeHere(QStringLiteral("focus moved to another app"));
    return false;
}

// Freezes only on evidence: another element, or a value that does not show the typed text. A field
// that cannot be found or read passes, since many edits would otherwise be refused for lack of a
// reading.
bool LiveTyper::checkField() {
    FieldRead read;
    if (sink_->posts) {
        const FieldAccess& access = FieldAccess::system();
        const auto element = access.focused ? access.focused(pid_) : std::nullopt;
        if (!element) return true;
        if (focusedAtStart_ && *focusedAtStart_ != *element) {
            freezeHere(QStringLiteral("focus moved to another field"));
            return false;
        }
        const auto got = access.read ? access.read(*element, false) : std::nullopt;
        if (!got) return true;
        read = *got;
    } else {
        if (sink_->unreadable) return true;
        read = FieldRead{sink_->fieldSuffix.value_or(sink_->text), sink_->fieldCaret, 0};
    }
    if (typed_.isEmpty() || fieldHoldsTyped(read.value, read.caret, read.selected, typed_)) return true;
    freezeHere(QStringLiteral("field changed under the live text"));
    return false;
}

// Gives no value where checkField would freeze, and leaves the decision to the caller. For a model
// sink each call also counts down the late edits, so reading is what makes them land.
std::optional<FieldRead> LiveTyper::fieldRead() {
    if (!sink_->posts) {
        if (!sink_->checksDelivery) return std::nullopt;
        landLate();
        return FieldRead{sink_->text, int(sink_->text.size()), 0};
    }
    const FieldAccess& access = FieldAccess::system();
    const auto element = access.focused ? access.focused(pid_) : std::nullopt;
    if (!element || (focusedAtStart_ && *focusedAtStart_ != *element) || !access.read) return std::nullopt;
    return access.read(*element, true);
}

int LiveTyper::spacingReads() {
    return onQueue<int>([this] { return fieldReads_; });
}
int LiveTyper::correctionKeystrokes() {
    return onQueue<int>([this] { return correctionKeys_; });
}
bool LiveTyper::hasTyped() {
    return onQueue<bool>([this] { return !typed_.isEmpty(); });
}
bool LiveTyper::isFrozen() {
    return onQueue<bool>([this] { return frozenReason_.has_value(); });
}
QString LiveTyper::modelText() {
    return onQueue<QString>([this] { return sink_->text; });
}
QString LiveTyper::fieldText() {
    return onQueue<QString>([this] { return typed_; });
}
InsertionMemory::Spot LiveTyper::fieldSpot() {
    return onQueue<InsertionMemory::Spot>([this] {
        // Until the first text has settled the spacing, the spot is built from the element
        // captured at the start.
        return spacing_ ? spacing_->spot : InsertionMemory::Spot{pid_, focusedAtStart_};
    });
}
bool LiveTyper::isHolding() {
    return onQueue<bool>([this] { return held_; });
}
bool LiveTyper::frozeAfterTheTake() {
    return onQueue<bool>([this] { return frozenReason_.has_value() && frozeAfterRelease_; });
}
std::optional<QString> LiveTyper::frozenBecause() {
    return onQueue<std::optional<QString>>([this] { return frozenReason_; });
}
