// The live typer's typing: the queue and its waiting calls, applying live
// text, posting keys and checking each edit against what the field shows,
// and rewriting a take whose keys were lost.
#include <chrono>
#include <thread>

#include "core/Log.h"
#include "dictation/LiveTyper.h"
#include "dictation/TakeSpacing.h"
#include "dictation/TextCharacters.h"
#include "platform/queues/SerialQueue.h"
#include "platform/x11/ActiveWindow.h"
#include "platform/x11/SyntheticKeys.h"

namespace {

constexpr auto keyPause = std::chrono::microseconds(1500);
constexpr auto readPause = std::chrono::milliseconds(20);
constexpr std::uint16_t deleteKey = 51;

}  // namespace

QString LiveTyper::rawValue(Correction correction) {
    switch (correction) {
    case Correction::done: return QStringLiteral("done");
    case Correction::skipped: return QStringLiteral("skipped");
    case Correction::interrupted: break;
    }
    return QStringLiteral("interrupted");
}

LiveTyper::LiveTyper(std::int32_t pid, Sink* sink, InsertionMemory* memory)
    : pid_(pid),
      ownSink_(sink ? nullptr : std::make_unique<Sink>(true)),
      sink_(sink ? sink : ownSink_.get()),
      memory_(memory),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("com.quorline.dictation.live"))) {
    if (sink_->focusedWindow) window_ = sink_->focusedWindow();
    else if (sink_->posts) window_ = ActiveWindow::focused();
}

LiveTyper::~LiveTyper() { queue_.reset(); }

void LiveTyper::submit(const QString& text) {
    {
        std::lock_guard guard(lock_);
        pending_ = text;
        if (scheduled_) return;
        scheduled_ = true;
    }
    queue_->async([this] {
        std::optional<QString> next;
        {
            std::lock_guard guard(lock_);
            next.swap(pending_);
            scheduled_ = false;
        }
        if (next) applyLive(*next);
    });
}

void LiveTyper::hold() {
    queue_->sync([this] { held_ = true; });
}

void LiveTyper::unhold(bool keep) {
    queue_->async([this, keep] {
        if (!held_) return;
        held_ = false;
        std::optional<QString> kept;
        kept.swap(heldText_);
        if (keep && kept) applyLive(*kept);
    });
}

void LiveTyper::gate() {
    queue_->sync([this] { gated_ = true; });
}

void LiveTyper::ungate() {
    queue_->async([this] {
        if (!gated_) return;
        gated_ = false;
        std::optional<QString> kept;
        kept.swap(heldText_);
        if (kept) applyLive(*kept);
    });
}

void LiveTyper::markReleased() {
    queue_->async([this] { released_ = true; });
}

void LiveTyper::flush() {
    queue_->sync([] {});
}

void LiveTyper::stopForTest() {
    std::lock_guard guard(stopLock_);
    stopNow_ = true;
}

bool LiveTyper::stopRequested() {
    std::lock_guard guard(stopLock_);
    return stopNow_;
}

void LiveTyper::applyLive(const QString& text) {
    if (frozenReason_ || sealed_) return;
    if (held_ || gated_) {
        heldText_ = text;
        return;
    }
    const QString typeableText = typeable(text);
    const QString full = lead(typeableText) + typeableText;
    if (full == typed_) return;
    if (!checkFocus()) return;
    const std::vector<Op> ops = plan(typed_, full);
    if (verbose) Log::write(QStringLiteral("live: ") + describe(ops, loggedText()));
    perform(ops);
    typed_ = full;
}

// The window with the focus, asked before every run of keys: the checks
// made once per plan cannot see focus move in the middle of a long run. The
// window itself is compared: two windows without a process id are not one.
bool LiveTyper::focusOurs() {
    if (sink_->focusedWindow) {
        const auto now = sink_->focusedWindow();
        return now && now == window_;
    }
    if (!sink_->posts) return true;
    const auto now = ActiveWindow::focused();
    return now && now == window_;
}

std::optional<int> LiveTyper::post(const Op& op) {
    if (op.kind == Op::Kind::deleteBackward && op.count <= 0) return 0;
    auto moved = [this] {
        Log::write(QStringLiteral("live: the active window changed during a run of keys — stopped before the next"));
        freezeHere(QStringLiteral("focus moved to another app"));
    };
    if (!sink_->posts) {
        if (stopRequested()) return std::nullopt;
        if (op.kind == Op::Kind::deleteBackward) {
            if (!focusOurs()) return moved(), std::nullopt;
            const int swallowed = std::min(sink_->dropDeletes, op.count);
            sink_->dropDeletes -= swallowed;
            playEdit(Op::del(op.count - swallowed));
            return op.count;
        }
        int done = 0;
        for (const auto& chunk : chunks(op.text)) {
            if (!focusOurs()) return moved(), std::nullopt;
            playEdit(Op::insert(QString::fromUtf16(chunk.data(), qsizetype(chunk.size()))));
            ++done;
        }
        return done;
    }
    if (op.kind == Op::Kind::deleteBackward) {
        if (!focusOurs()) return moved(), std::nullopt;
        for (int i = 0; i < op.count; ++i) {
            if (stopRequested()) return std::nullopt;
            // The focus is checked again with each key: it may move during the run.
            if (!SyntheticKeys::postInto(SyntheticKeys::ownKeyPair(deleteKey, 0), window_))
                return moved(), std::nullopt;
            std::this_thread::sleep_for(keyPause);
        }
        return op.count;
    }
    int done = 0;
    for (const auto& chunk : chunks(op.text)) {
        if (stopRequested()) return std::nullopt;
        if (!focusOurs()) return moved(), std::nullopt;
        const QString piece = QString::fromUtf16(chunk.data(), qsizetype(chunk.size()));
        if (window_ ? !SyntheticKeys::typeTextInto(piece, *window_) : !SyntheticKeys::typeText(piece))
            return moved(), std::nullopt;
        std::this_thread::sleep_for(keyPause);
        ++done;
    }
    return done;
}

// Reads of an edit that does not show (20 ms apart), and of one the field
// is still on its way to: a loaded browser's read-back can trail its keys
// by more than the first, and rewriting a take the field was about to show
// types it twice.
int LiveTyper::attempts() const { return sink_->posts || sink_->lateReads ? 15 : 1; }
int LiveTyper::lateAttempts() const { return sink_->posts || sink_->lateReads ? 150 : 1; }

// Whether this take's text in the field lies between what it held before
// an edit and what the edit makes of it: keys still arriving, none lost.
bool LiveTyper::onTheWay(const FieldRead& read, const QString& before, const QString& after) const {
    const auto own = anchor_ ? owned(read, *anchor_) : std::nullopt;
    if (!own) return false;
    const bool grows = after.startsWith(before);
    const QString& shorter = grows ? before : after;
    const QString& longer = grows ? after : before;
    return (grows || before.startsWith(after)) && own->startsWith(shorter) && longer.startsWith(*own);
}

// The model field: an edit lands now, or after its reads.
void LiveTyper::playEdit(const Op& op) {
    if (sink_->lateReads > 0) sink_->late.emplace_back(sink_->lateReads, op);
    else sink_->text = simulate({op}, sink_->text);
}

void LiveTyper::landLate() {
    for (auto& [reads, op] : sink_->late) --reads;
    while (!sink_->late.empty() && sink_->late.front().first <= 0) {
        sink_->text = simulate({sink_->late.front().second}, sink_->text);
        sink_->late.pop_front();
    }
}

// What the field shows now, for the check after an edit; `dropped` when
// this edit is not checked at all (no field, another field, no read).
std::optional<FieldRead> LiveTyper::readBack(bool& dropped) {
    dropped = false;
    if (!sink_->posts) {
        if (!sink_->checksDelivery) return dropped = true, std::nullopt;
        landLate();
        return FieldRead{sink_->text, int(sink_->text.size()), 0};
    }
    const FieldAccess& access = FieldAccess::system();
    const auto element = access.focused ? access.focused(pid_) : std::nullopt;
    if (!element || (focusedAtStart_ && *focusedAtStart_ != *element) || !access.read)
        return dropped = true, std::nullopt;
    auto read = access.read(*element, true);
    if (!read) dropped = true;
    return read;
}

std::pair<bool, int> LiveTyper::perform(const std::vector<Op>& ops) {
    if (stopRequested()) return {false, 0};
    int deletes = 0;
    for (const Op& op : ops)
        if (op.kind == Op::Kind::deleteBackward) deletes += op.count;
    // Deleting more than this take typed (a pasted take) is never verified.
    const bool verifies = TextCharacters::count(typed_) >= deletes;
    if (verifies && !showsKeys_ && typed_.isEmpty()) anchor_ = anchor(fieldRead());
    QString expected = typed_;
    int posted = 0;
    for (const Op& op : ops) {
        const auto keys = post(op);
        if (!keys) return {false, posted};
        posted += *keys;
        const QString before = expected;
        expected = simulate({op}, expected);
        if (!verifies || showsKeys_ == false) continue;
        bool passed = false, dropped = false;
        int reads = attempts();
        for (int attempt = 0; attempt < reads && !passed && !dropped; ++attempt) {
            const auto read = readBack(dropped);
            if (!read) break;
            if (holds(*read, expected, anchor_)) {
                showsKeys_ = true;
                passed = true;
            } else if (!showsKeys_ && anchor_ &&
                       (expected.isEmpty() || fieldHoldsTyped(read->value, read->caret, read->selected, expected))) {
                // The field shows the keys, but not where the anchor said.
                anchor_.reset();
                showsKeys_ = true;
                passed = true;
            } else {
                if (showsKeys_ && onTheWay(*read, before, expected)) reads = lateAttempts();
                if (attempt + 1 < reads) std::this_thread::sleep_for(readPause);
            }
        }
        if (passed || dropped) continue;
        if (!showsKeys_) {
            showsKeys_ = false;
            Log::write(QStringLiteral("live: this field's read-back does not follow the keys — typing unchecked"));
            continue;
        }
        if (!repair(expected, posted)) return {false, posted};
    }
    return {true, posted};
}

bool LiveTyper::waitForField(const std::function<bool(const FieldRead&)>& shows) {
    for (int attempt = 0; attempt < lateAttempts(); ++attempt) {
        const auto read = fieldRead();
        if (read && read->caret && read->selected == 0 && anchor_->start <= *read->caret &&
            *read->caret <= read->value.size() && read->value.left(anchor_->start).endsWith(anchor_->beforeTail) &&
            shows(*read))
            return true;
        if (attempt + 1 < lateAttempts()) std::this_thread::sleep_for(readPause);
    }
    return false;
}

bool LiveTyper::repair(const QString& expected, int&) {
    const QString lost = QStringLiteral("field did not show the live edit");
    auto giveUp = [&] {
        freezeHere(lost);
        return false;
    };
    if (repairs_ > 1 || !anchor_ || stopRequested() || frozenReason_) return giveUp();
    const auto read = fieldRead();
    if (!read) return giveUp();
    const auto own = owned(*read, *anchor_);
    if (!own) return giveUp();
    ++repairs_;
    const int ownCount = TextCharacters::count(*own);
    Log::write(QStringLiteral("live: keys did not land as typed — rewriting this take's %1 characters").arg(ownCount));
    auto span = [this](const FieldRead& r) { return r.value.mid(anchor_->start, *r.caret - anchor_->start); };
    if (!own->isEmpty()) {
        if (!post(Op::del(ownCount))) return giveUp();
        if (!waitForField([&](const FieldRead& r) { return span(r).isEmpty(); })) return giveUp();
    }
    QString running;
    for (const auto& chunk : chunks(expected)) {
        const QString piece = QString::fromUtf16(chunk.data(), qsizetype(chunk.size()));
        if (!post(Op::insert(piece))) return giveUp();
        running += piece;
        const int want = TextCharacters::count(running);
        if (!waitForField([&](const FieldRead& r) {
                const QString s = span(r);
                return TextCharacters::count(s) == want && sameText(s, running);
            }))
            return giveUp();
    }
    Log::write(QStringLiteral("live: take rewritten"));
    return true;
}
