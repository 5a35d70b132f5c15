// The routing and consent suite: the hotkey router on a fake clock, the
// consent queue over recorders and fake timers, and the consent panel's
// content in every interface language.
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStringList>
#include <map>

#include "connect-consent/ConsentPanel.h"
#include "connect-selfcheck/ConnectTestsCRig.h"
#include "core/L10n.h"
#include "selfcheck/UnitTests.h"

namespace {

using ConnectTestsC::check;

ConsentRequest req(const QString& id) {
    ConsentRequest r;
    r.requestId = id;
    r.appName = "App " + id;
    r.clientId = "com.example." + id;
    r.identity.string = "unverified:com.example." + id;
    r.timeoutSeconds = 120;
    return r;
}

// Nothing here runs on real time: the queue's hooks record what it asks for, and a timer runs when
// the test calls its stored body.
void consentQueue() {
    auto queue = ConsentQueue::make();
    QStringList shown;
    ConsentQueue::Answer current;
    int hides = 0;
    std::map<int, std::function<void()>> fire;
    int next = 0;
    std::map<QString, std::vector<bool>> answers;
    // Keeps just the latest prompt's answer callback, so showing another prompt replaces it.
    queue->show = [&](const std::shared_ptr<ConsentQueue::Entry>& e, ConsentQueue::Answer answer) {
        shown << e->request.requestId;
        current = std::move(answer);
    };
    queue->hide = [&] { ++hides; };
    // Timers are numbered from 1 in the order they are scheduled, and the number is the token
    // handed back to the queue.
    queue->schedule = [&](int, std::function<void()> body) {
        fire[++next] = std::move(body);
        return QVariant(next);
    };
    // A token that is not a number becomes -1. Keys start at 1, so erasing -1 removes nothing.
    queue->cancel = [&](const QVariant& token) {
        bool ok = false;
        const int key = token.toInt(&ok);
        fire.erase(ok ? key : -1);
    };
    queue->log = [](const QString&) {};
    // Answers are appended rather than overwritten, so a second answer to one request would show
    // up as a second element.
    auto recorder = [&](const QString& id) { return [&answers, id](bool v) { answers[id].push_back(v); }; };

    auto a = queue->ask(req("a"), recorder("a"));
    queue->ask(req("b"), recorder("b"));
    auto c = queue->ask(req("c"), recorder("c"));
    // The visible prompt stays in entries until it is answered, hence three entries with one
    // shown.
    check("connect: consent: one prompt at a time, FIFO", shown == QStringList{"a"} && queue->entries.size() == 3);
    // The callback is copied because answering a shows b, which overwrites current. Without the
    // copy, the second call would answer b with false instead of testing that a ignores a repeated
    // answer.
    ConsentQueue::Answer first = current;
    first(true);
    first(false);
    check("connect: consent: answer completes once and shows the next",
          answers["a"] == std::vector<bool>{true} && shown == QStringList({"a", "b"}));
    // At this point b is visible and c is still waiting, so one entry remains. Looking up
    // answers["c"] creates an empty list, which stands for no answer.
    c->withdraw();
    check("connect: consent: withdraw dequeues without answering", queue->entries.size() == 1 && answers["c"].empty());
    // Timer 2 is the one expected to answer b. Its body is copied out first, because running it
    // may cancel the timer, and that would erase the stored function while it is executing.
    if (auto timer = fire.find(2); timer != fire.end()) {
        auto body = timer->second;
        body();
    }
    check("connect: consent: timeout answers false and hides when empty",
          answers["b"] == std::vector<bool>{false} && hides == 1 && queue->entries.empty());
    a->withdraw();
    check("connect: consent: withdraw after answering is a no-op",
          answers["a"] == std::vector<bool>{true} && hides == 1);
    // The queue is empty again, so d is shown at once and withdrawing it must take the panel down:
    // hides goes from 1 to 2.
    auto d = queue->ask(req("d"), recorder("d"));
    d->withdraw();
    check("connect: consent: withdrawing the visible prompt hides it",
          hides == 2 && answers["d"].empty() && !shown.isEmpty() && shown.last() == "d");
    // The test does not remove a timer when it fires, so an empty map means the queue cancelled
    // each one itself, including the timer that ran for b.
    check("connect: consent: no timer left behind", fire.empty());
}

// Collects the texts of labels and buttons depth first, a parent before its children, at any
// nesting depth.
QStringList texts(const QWidget* view) {
    QStringList out;
    if (auto* l = qobject_cast<const QLabel*>(view)) out << l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(view)) out << b->text();
    for (QObject* child : view->children())
        if (auto* w = qobject_cast<QWidget*>(child)) out << texts(w);
    return out;
}

// Nullopt means there is no such button, while an empty string means the button exists but carries
// no key. The button is found by its translated text, so the interface language must be the one
// the panel was built in.
std::optional<QString> allowKey(const QWidget* view) {
    for (auto* b : view->findChildren<QPushButton*>())
        if (b->text() == L("Allow")) return b->property(ConsentPanel::keyProperty()).toString();
    return std::nullopt;
}

std::optional<QString> denyKey(const QWidget* view) {
    for (auto* b : view->findChildren<QPushButton*>())
        if (b->text() == L("Don’t Allow")) return b->property(ConsentPanel::keyProperty()).toString();
    return std::nullopt;
}

// The rectangle a view is aligned by, in the root's coordinates: its frame
// less its contents margins, which stand for what it draws outside itself (a
// shadow) and so never count against the margins.
QRect alignmentRect(const QWidget* v, const QWidget* root) {
    // The rectangle is in the widget's own coordinates, so a child's has to be mapped to the root
    // before it can be compared with the root's width.
    const QRect inner = v->contentsRect();
    if (v == root) return inner;
    return QRect(v->mapTo(root, inner.topLeft()), inner.size());
}

// QRect::right() is the last column inside the rectangle, so one is added to get the edge. In a
// root 100 wide, a rectangle from 16 to 84 just passes.
bool keepsMargins(const QRect& r, int rootWidth) { return r.left() >= 16 && r.right() + 1 <= rootWidth - 16; }

// A button that draws a shadow outside its alignment rectangle.
class LegacyShadowButton : public QPushButton {
public:
    explicit LegacyShadowButton(QWidget* parent) : QPushButton(parent) { setContentsMargins(7, 5, 7, 7); }
};

// Adds one line to problems for each label or button that breaks the margins, naming the language,
// the app and the text. Other widgets are skipped.
void walk(const QWidget* root, QStringList& problems, const QString& language, const ConsentRequest& request) {
    QList<QWidget*> views = root->findChildren<QWidget*>();
    for (QWidget* v : views) {
        QString text;
        if (auto* l = qobject_cast<QLabel*>(v)) text = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(v)) text = b->text();
        else continue;
        // A label that shows a picture and no text is not measured, since the check is about text
        // and buttons.
        if (text.isEmpty() && qobject_cast<QLabel*>(v) && !qobject_cast<QLabel*>(v)->pixmap().isNull()) continue;
        const QRect r = alignmentRect(v, root);
        if (!keepsMargins(r, root->width()))
            problems << QStringLiteral("%1 %2 '%3' maxX=%4 width=%5")
                            .arg(language, request.appName, text)
                            .arg(r.right() + 1)
                            .arg(root->width());
    }
}

ConsentRequest panelRequest(const QString& id, const QString& app, const QString& client, const QString& identity,
                            bool verified, std::optional<QString> developer) {
    ConsentRequest r;
    r.requestId = id;
    r.appName = app;
    r.clientId = client;
    r.identity.string = identity;
    r.identity.verified = verified;
    r.identity.developerName = std::move(developer);
    r.timeoutSeconds = 120;
    return r;
}

void consentPanelStrings() {
    // The three requests cover the identity cases: x is verified with a developer name, y is
    // unverified, and z is verified without a name.
    const auto x = panelRequest("x", "Leafglass", "com.fenwixlabs.leafglass", "ABCDE12345:com.fenwixlabs.leafglass",
                                true, QStringLiteral("Fenwix Labs LLC"));
    const auto y = panelRequest("y", "cli", "dev.cli", "unverified:dev.cli", false, std::nullopt);
    const auto z = panelRequest("z", "Leafglass", x.clientId, x.identity.string, true, std::nullopt);
    std::unique_ptr<QWidget> cx(ConsentPanel::content(x, new QLabel(), {}, {}));
    std::unique_ptr<QWidget> cy(ConsentPanel::content(y, new QLabel(), {}, {}));
    std::unique_ptr<QWidget> cz(ConsentPanel::content(z, new QLabel(), {}, {}));

    const QString joined = texts(cx.get()).join("|");
    const QStringList wanted = {"Leafglass",
                                "ABCDE12345:com.fenwixlabs.leafglass",
                                L("Verified developer: %@", QStringLiteral("Fenwix Labs LLC")),
                                L("%@ can send text for Quorline to read aloud and will receive reading progress.",
                                  QStringLiteral("Leafglass")),
                                L("Change this anytime in Settings → Connections."),
                                L("Don’t Allow"),
                                L("Allow")};
    bool all = true;
    for (const QString& w : wanted) all = all && joined.contains(w);
    check("connect: consent: prompt names the app, the identity and the grant", all, [joined] { return joined; });
    const QString ty = texts(cy.get()).join(QString());
    check("connect: consent: unsigned client says it is an unsigned program",
          ty.contains(L("Unsigned program")) && !ty.contains(L("Verified developer")));
    check("connect: consent: verified without a developer name says Verified developer",
          texts(cz.get()).join(QString()).contains(L("Verified developer")));
    // Return is "\r" and Escape is "\x1b". For y, comparing with an empty string also requires the
    // Allow button to exist, since nullopt would not be equal to it.
    check("connect: consent: Return allows a verified app; an unverified one has no default button",
          allowKey(cx.get()) == QStringLiteral("\r") && allowKey(cy.get()) == QString() &&
              denyKey(cy.get()) == QStringLiteral("\x1b"));
    // 61 seconds is one minute and a second, so it rounds up to 2, while 60 stays at 1. Zero would
    // round to 0 but is held at 1 minute.
    check("connect: consent: the countdown is in whole minutes, rounded up",
          ConsentPanel::closesIn(120) == L("Closes in %d minutes.", 2) &&
              ConsentPanel::closesIn(61) == L("Closes in %d minutes.", 2) &&
              ConsentPanel::closesIn(60) == L("Closes in 1 minute.") &&
              ConsentPanel::closesIn(0) == L("Closes in 1 minute."));
    // The sampled pixel lies near the lower right corner of the 56 by 56 image and must not be
    // fully transparent, even for y, whose client id belongs to no installed application.
    const QImage icon = ConsentPanel::badgedIcon(y);
    check("connect: consent: icon is the app's own with a badge, also without a bundle",
          icon.size() == QSize(56, 56) && !icon.isNull() && icon.pixelColor(50, 50).alpha() > 0);

    // The language is global. It is put back after the loop, because later lookups through L()
    // would otherwise use the last language tried.
    const AppLanguage before = L10n::language();
    QStringList problems;
    for (AppLanguage language : AppLanguage::allCases()) {
        L10n::use(language);
        for (const ConsentRequest& r : {x, y}) {
            // The panel and its countdown are built anew after each switch, so their texts are
            // looked up in the language under test.
            std::unique_ptr<QWidget> c(ConsentPanel::content(r, new QLabel(ConsentPanel::closesIn(120)), {}, {}));
            // Laid out as on screen, without being shown.
            c->setAttribute(Qt::WA_DontShowOnScreen);
            c->show();
            c->resize(c->sizeHint());
            // Places the children now rather than on a later layout event. No event loop runs
            // before walk, which would otherwise measure stale positions.
            if (c->layout()) c->layout()->activate();
            walk(c.get(), problems, language.rawValue(), r);
        }
    }
    L10n::use(before);
    check("connect: consent: text and buttons keep a right margin in every language", problems.isEmpty(),
          [problems] { return problems.mid(0, 4).join("; "); });

    QWidget plain;
    plain.setGeometry(0, 0, 100, 40);
    auto* shadowed = new LegacyShadowButton(&plain);
    // The button spans 60 to 87, past the limit of 84. Less its side margins of 7 it spans 67 to
    // 80, which fits. So the raw frame must fail and the alignment rectangle must pass.
    shadowed->setGeometry(60, 0, 27, 20);
    const QRect raw(shadowed->mapTo(&plain, QPoint(0, 0)), shadowed->size());
    check("connect: consent: legacy button shadow padding is not clipping",
          keepsMargins(alignmentRect(shadowed, &plain), plain.width()) && !keepsMargins(raw, plain.width()));
    // Moved by 8, the alignment rectangle spans 75 to 88 and passes the limit of 84 without
    // counting the shadow.
    shadowed->move(68, 0);
    check("connect: consent: actual alignment overflow is still detected",
          !keepsMargins(alignmentRect(shadowed, &plain), plain.width()));
}

}  // namespace

// The last two groups are local to this source file, so they can be run from here alone; the
// others are reached through the rig's header.
QL_CHECK_GROUP_NAMED(connectTestsC, "ConnectTestsC.run") {
    ConnectTestsC::ancestry();
    ConnectTestsC::declaration();
    ConnectTestsC::routerBasics();
    ConnectTestsC::routerAsk();
    ConnectTestsC::routerCascade();
    ConnectTestsC::routerDebugNoFallback();
    ConnectTestsC::routerWake();
    ConnectTestsC::routerReview();
    ConnectTestsC::routerBrowsers();
    ConnectTestsC::routerLog();
    consentQueue();
    consentPanelStrings();
}
