#include "dictation/Paster.h"

#include <QElapsedTimer>
#include <memory>

#include "core/Log.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/queues/MainQueue.h"
#include "platform/text/TextBreaks.h"
#include "platform/x11/SyntheticKeys.h"

namespace Paster {
namespace {
constexpr double kPoll = 0.05;
constexpr std::uint16_t kKeyV = 9;

struct Restore {
    Pasteboard* board;
    QString take;
    long remembered;  // the change count of the take on the clipboard
    long fetches;     // the fetch count before the paste key
    std::vector<PasteboardItem> snapshot;
    double since = 0;  // seconds() at the paste key
    double reofferedAt = -1;  // when a clipboard manager took the take over; -1: it did not
};

double seconds() {
    if (clockForTests) return clockForTests();
    static QElapsedTimer steady = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return steady.elapsed() / 1000.0;
}

// Puts the old contents back once the target has fetched the take (X11
// pastes asynchronously: a busy target asks late), or at the bound.
void restoreWhenFetched(const std::shared_ptr<Restore>& r) {
    const double elapsed = seconds() - r->since;
    if (r->board->changeCount() != r->remembered) {
        // A clipboard manager takes ownership after every copy, offering the
        // same text: that is still the take, not something newer.
        if (r->board->string() != r->take) return;
        r->remembered = r->board->changeCount();
        if (r->reofferedAt < 0) r->reofferedAt = elapsed;
    }
    // Once the manager owns the take, the target's fetch goes to it and is
    // not seen here: the take is left there the restore delay past the
    // takeover (and past the paste key).
    const bool fetched = r->reofferedAt >= 0 ? elapsed >= r->reofferedAt + restoreDelay
                                             : r->board->fetchCount() > r->fetches;
    if ((!fetched || elapsed < restoreDelay) && elapsed < restoreBound) {
        MainQueue::after(fetched ? restoreDelay - elapsed : kPoll, [r] { restoreWhenFetched(r); });
        return;
    }
    if (!fetched) Log::write(QStringLiteral("paste: the target never fetched the take — clipboard put back"));
    r->board->clearContents();
    if (!r->snapshot.empty()) r->board->writeItems(r->snapshot);
}

// A terminal runs what a line break ends: typed takes keep to one line.
QString oneLine(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}

}  // namespace

std::vector<KeyEvent> commandV() { return SyntheticKeys::ownKeyPair(kKeyV, EventFlags::control); }
std::vector<KeyEvent> controlShiftV() {
    return SyntheticKeys::ownKeyPair(kKeyV, EventFlags::control | EventFlags::shift);
}

bool paste(const QString& take, bool trusted, Pasteboard& pasteboard, bool keepOnClipboard,
           const PostEvents& postEvents, PasteTarget::Landing landing, const TypeText& typeText) {
    const int characters = TextBreaks::graphemeCount(take);
    if (trusted && landing == PasteTarget::Landing::typed) {
        // The clipboard is not borrowed: it only receives the take when the
        // user keeps transcripts there, or when typing failed.
        const bool typed = typeText ? typeText(oneLine(take)) : SyntheticKeys::typeText(oneLine(take));
        if (typed) {
            Log::write(QStringLiteral("paste: typed into a terminal without a paste key (%1 chars)").arg(characters));
            if (keepOnClipboard) {
                pasteboard.clearContents();
                pasteboard.setString(take);
            }
            return true;
        }
        Log::write(QStringLiteral("paste: could not type — left text in clipboard"));
        pasteboard.clearContents();
        pasteboard.setString(take);
        return false;
    }
    auto snapshot = pasteboard.items();
    const long fetches = pasteboard.fetchCount();  // a fetch from here on is the take's
    pasteboard.clearContents();
    pasteboard.setString(take);
    const long remembered = pasteboard.changeCount();
    if (!trusted) {
        Log::write(QStringLiteral("paste: Accessibility NOT trusted — left text in clipboard, no Ctrl+V sent"));
        return false;
    }
    const bool shifted = landing == PasteTarget::Landing::controlShiftV;
    const auto keys = shifted ? controlShiftV() : commandV();
    if (postEvents) {
        postEvents(keys);
    } else if (SyntheticKeys::post(keys) < static_cast<int>(keys.size())) {
        Log::write(QStringLiteral("paste: the paste key could not be posted — left text in clipboard"));
        return false;
    }
    Log::write(QStringLiteral("paste: sent %1 (%2 chars)")
                   .arg(shifted ? QStringLiteral("Ctrl+Shift+V") : QStringLiteral("Ctrl+V"))
                   .arg(characters));
    if (keepOnClipboard) return true;
    auto restore =
        std::make_shared<Restore>(Restore{&pasteboard, take, remembered, fetches, std::move(snapshot), seconds()});
    MainQueue::after(restoreDelay, [restore] { restoreWhenFetched(restore); });
    return true;
}

}  // namespace Paster
