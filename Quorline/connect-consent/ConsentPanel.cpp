/*
 * Builds and runs the floating window that puts one consent request to the user. The content is
 * assembled by a static method from the request alone, so it can be built without a panel; the
 * panel adds the shortcuts, the frame and a one-second tick. A click, or a shortcut that clicks
 * the button, stops the tick and passes true or false to the callback given at construction. The
 * verified flag of the request steers the wording, the colour and whether Return may allow. Text
 * that comes from the client is filtered before it is shown.
 */
#include "connect-consent/ConsentPanel.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "connect/ClientText.h"
#include "core/L10n.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/ApplicationIcon.h"
#include "platform/x11/FloatingWindow.h"
#include "widgets/Paper.h"
#include "widgets/PaperPalette.h"
#include "widgets/Symbols.h"

namespace {
// Shared by wrapping labels, the elision and the countdown, so that the whole text column lines
// up.
constexpr int textWidth = 300;

// One line cut in the middle to the text width: both the start and the end
// of an identity or a path tell the user something. The whole text is the tip.
void elideMiddle(QLabel* l, const QString& text) {
    // Measures with the font the label has now, so a caller must set the final font first. The
    // text is passed in whole because the label may hold a cut version afterwards.
    l->setText(l->fontMetrics().elidedText(text, Qt::ElideMiddle, textWidth));
    if (l->text() != text) l->setToolTip(text);
}

QLabel* label(const QString& text, double pointSize, QFont::Weight weight, bool wraps) {
    auto* l = new QLabel(text);
    QFont f = l->font();
    f.setPointSizeF(pointSize);
    f.setWeight(weight);
    l->setFont(f);
    l->setWordWrap(wraps);
    // A wrapping label gets a fixed width, which settles its line breaks and so its height; a
    // single line may stay narrower than the column.
    if (wraps) l->setFixedWidth(textWidth);
    else l->setMaximumWidth(textWidth);
    // With QLabel's automatic detection, a client name or path containing tags could be rendered
    // as rich text; plain text shows it literally.
    l->setTextFormat(Qt::PlainText);
    return l;
}

void tint(QLabel* l, const QColor& colour) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
}

// The name as the client gave it is its own text: no controls, no bidi.
QString shownName(const QString& appName) { return ClientText::filtered(appName).left(64); }

QImage appIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it is cleared before anything is drawn with
    // transparency.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so that the one-pixel edge stays inside the image: at size 26 the
    // outline runs from 0.5 to 25.5 and its stroke covers 0 to 26.
    const QRectF square(0.5, 0.5, size - 1.0, size - 1.0);
    QPainterPath path;
    path.addRoundedRect(square, size * 0.22, size * 0.22);
    p.fillPath(path, Paper::resolve(Paper::acid(), false));
    p.setPen(QPen(Paper::resolve(Paper::acidEdge(), false), 1.0));
    p.drawPath(path);
    Symbols::draw(p, QStringLiteral("speaker.wave.2"),
                  square.adjusted(size * 0.2, size * 0.2, -size * 0.2, -size * 0.2), Symbols::Weight::semibold,
                  Paper::resolve(Paper::ink(), false));
    return image;
}

// Tries three sources in turn: the application's own icon, the theme's generic executable, then a
// drawn symbol. The last is needed because a theme may lack the generic icon, and fromTheme then
// returns a null one.
QImage clientIcon(const ConsentRequest& request, int size) {
    QIcon icon;
    // The client's application (its desktop entry) names its icon.
    if (request.identity.bundlePath) icon = ApplicationIcon::forPath(*request.identity.bundlePath);
    if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (!icon.isNull()) {
        icon.paint(&p, QRect(0, 0, size, size));
    } else {
        Symbols::draw(p, QStringLiteral("app"), QRectF(0, 0, size, size), Symbols::Weight::regular,
                      QColor(0x8a, 0x8a, 0x8e));
    }
    return image;
}
}  // namespace

const char* ConsentPanel::keyProperty() { return "quorlineKeyEquivalent"; }

// Rounds up to whole minutes: 61 seconds gives (61 + 59) / 60 = 2, and 120 also gives 2.
// Everything up to 60, zero included, reads as one minute.
QString ConsentPanel::closesIn(int seconds) {
    if (seconds <= 60) return L("Closes in 1 minute.");
    return L("Closes in %d minutes.", (seconds + 59) / 60);
}

QImage ConsentPanel::badgedIcon(const ConsentRequest& request, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QPoint(0, 0), clientIcon(request, size));
    // Rounded to the nearest pixel: at size 56 this is int(26.26) = 26, so the badge starts at
    // (30, 30) and ends flush with the lower right corner.
    const int badge = int(0.46 * size + 0.5);
    p.drawImage(QPoint(size - badge, size - badge), appIcon(badge));
    return image;
}

// Returns a widget without a parent, which the caller must place. The countdown label is the
// caller's too, but it is styled here and becomes a child of the returned widget once the layouts
// are joined.
QWidget* ConsentPanel::content(const ConsentRequest& request, QLabel* countdown, const std::function<void()>& allow,
                               const std::function<void()>& deny) {
    const QString name = shownName(request.appName);
    auto* root = new QWidget();

    auto* icon = new QLabel();
    icon->setPixmap(QPixmap::fromImage(badgedIcon(request)));
    // Matches the default size of badgedIcon; change both together, or the picture is clipped or
    // surrounded by empty space.
    icon->setFixedSize(56, 56);

    auto* title = label(L("“%@” wants to use Quorline", name), 13, QFont::Bold, true);
    QLabel* verification = nullptr;
    if (request.identity.verified) {
        verification = label(request.identity.developerName
                                 ? L("Verified developer: %@", ClientText::filtered(*request.identity.developerName))
                                 : L("Verified developer"),
                             11, QFont::DemiBold, true);
        tint(verification, QColor(0x28, 0xa7, 0x45));
    } else {
        // Programs here carry no signature to verify: the program file below is what tells them apart.
        verification = label(L("Unsigned program"), 11, QFont::DemiBold, false);
        tint(verification, QColor(0xe0, 0x7a, 0x10));
    }
    auto* identity = label(ClientText::filtered(request.identity.string), 10.5, QFont::Normal, false);
    // The fixed-width font has to be in place before elideMiddle measures the text below.
    identity->setFont([&] {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSizeF(10.5);
        return f;
    }());
    elideMiddle(identity, ClientText::filtered(request.identity.string));
    identity->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // No code signatures here: the executable's path is what the user can check.
    QLabel* path = nullptr;
    if (request.identity.bundlePath) {
        path = label(ClientText::filtered(*request.identity.bundlePath), 10.5, QFont::Normal, false);
        path->setFont(identity->font());
        elideMiddle(path, ClientText::filtered(*request.identity.bundlePath));
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    auto* body = label(L("%@ can send text for Quorline to read aloud and will receive reading progress.", name), 12,
                       QFont::Normal, true);
    auto* foot = label(L("Change this anytime in Settings → Connections."), 11, QFont::Normal, true);
    QFont cf = countdown->font();
    cf.setPointSizeF(11);
    countdown->setFont(cf);
    countdown->setWordWrap(true);
    countdown->setFixedWidth(textWidth);
    const QColor secondary = QColor(0x80, 0x80, 0x84);
    // The path label is null when the request has no bundle path. The verification line is left
    // out because it already has its green or orange.
    for (QLabel* l : {identity, path, foot, countdown})
        if (l) tint(l, secondary);

    auto* column = new QVBoxLayout();
    column->setSpacing(5);
    column->addWidget(title);
    column->addWidget(verification);
    column->addWidget(identity);
    if (path) column->addWidget(path);
    column->addSpacing(5);
    column->addWidget(body);
    column->addSpacing(3);
    column->addWidget(foot);
    column->addWidget(countdown);

    auto* top = new QHBoxLayout();
    top->setSpacing(14);
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(column);

    auto* denyButton = new QPushButton(L("Don’t Allow"));
    auto* allowButton = new QPushButton(L("Allow"));
    denyButton->setObjectName(QStringLiteral("denyButton"));
    allowButton->setObjectName(QStringLiteral("allowButton"));
    // Return allows only a client whose identity is verified; Escape always denies.
    allowButton->setProperty(keyProperty(), request.identity.verified ? QStringLiteral("\r") : QString());
    denyButton->setProperty(keyProperty(), QStringLiteral("\x1b"));
    allowButton->setAutoDefault(false);
    denyButton->setAutoDefault(false);
    allowButton->setDefault(request.identity.verified);
    // The callback is copied into the connection, so the reference passed in need not outlive this
    // call. With root as context, the connection ends when the content is destroyed.
    if (allow) QObject::connect(allowButton, &QPushButton::clicked, root, [allow] { allow(); });
    if (deny) QObject::connect(denyButton, &QPushButton::clicked, root, [deny] { deny(); });
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(denyButton);
    buttons->addWidget(allowButton);

    auto* whole = new QVBoxLayout(root);
    whole->setSpacing(16);
    whole->setContentsMargins(20, 28, 20, 18);
    whole->addLayout(top);
    whole->addLayout(buttons);
    return root;
}

ConsentPanel::ConsentPanel(std::shared_ptr<ConsentQueue::Entry> entry, std::function<void(bool)> answer)
    : QWidget(nullptr, Qt::Tool), entry_(std::move(entry)), answer_(std::move(answer)) {
    // Reads the member, not the parameter: entry was moved from in the initialiser list and is
    // null by now.
    setWindowTitle(L("“%@” wants to use Quorline", shownName(entry_->request.appName)));
    // Closing the window only hides it; its deletion is left to ConsentPrompt::close.
    setAttribute(Qt::WA_DeleteOnClose, false);
    FloatingWindow::apply(this);
    countdown_ = new QLabel();
    QWidget* inner = content(
        entry_->request, countdown_, [this] { allowClicked(); }, [this] { denyClicked(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(inner);
    // Works only after the content has joined the layout, since that makes the buttons descendants
    // of the panel. The Allow button of an unverified client has an empty key and is skipped, so
    // Return does nothing for it.
    for (auto* button : findChildren<QPushButton*>()) {
        const QString key = button->property(keyProperty()).toString();
        if (key.isEmpty()) continue;
        auto* shortcut =
            new QShortcut(QKeySequence(key == QStringLiteral("\r") ? Qt::Key_Return : Qt::Key_Escape), this);
        // Goes through click rather than the handler, so key and mouse take the same path.
        connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
    }
    PaperPalette::apply(this);
    setMinimumWidth(420);
    adjustSize();
    // Fills in the text at once; the timer first fires a second later.
    updateCountdown();
    tick_ = new QTimer(this);
    tick_->setInterval(1000);
    connect(tick_, &QTimer::timeout, this, [this] { updateCountdown(); });
    tick_->start();
}

ConsentPanel::~ConsentPanel() = default;

void ConsentPanel::paintEvent(QPaintEvent*) {
    // A frameless window: its own edge keeps it apart from what lies behind,
    // in the dark appearance too.
    QPainter p(this);
    p.fillRect(rect(), Paper::resolve(Paper::background(), this));
    p.setPen(QPen(Paper::resolve(Paper::line(), this), 1));
    // The half-pixel inset centres the pen on the outermost pixels: at width 420 the line runs
    // from 0.5 to 419.5 and none of it is cut off.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void ConsentPanel::updateCountdown() {
    // Counts from the moment stored in the entry, not from when the panel appeared. With a timeout
    // of 120 and 30 seconds gone, 90 remain and the text says 2 minutes. Past the deadline the
    // value is held at zero.
    const qint64 elapsed = entry_->askedAt.secsTo(QDateTime::currentDateTimeUtc());
    countdown_->setText(closesIn(int(std::max<qint64>(0, entry_->request.timeoutSeconds - elapsed))));
}

void ConsentPanel::stop() {
    if (tick_) tick_->stop();
}

void ConsentPanel::allowClicked() {
    // The tick ends before the answer goes out, and nothing touches the panel afterwards, because
    // the answer may lead to its being closed.
    stop();
    if (answer_) answer_(true);
}

void ConsentPanel::denyClicked() {
    stop();
    if (answer_) answer_(false);
}
