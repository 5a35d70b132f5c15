/*
 * Shows a floating pill panel over the desktop, fades it in and out, and remembers where it was
 * dropped. A show applies the model, sizes the panel to its view, picks a position and starts the
 * fade; a hide fades to zero, and the finished handler then really hides the window. Positions are
 * worked out and stored in bottom-left coordinates and turned into Qt's top-left form only when
 * the panel is moved. fadingOut_ is shared by show, hide and the finished handler and decides
 * whether the end of a fade hides the panel. Sample images come from a separate panel drawn off
 * screen.
 */
#include "connect-sessions/pill/ConnectPillWindow.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <cmath>
#include <cstdio>

#include "connect-sessions/ConnectPillPlacement.h"
#include "connect-sessions/ConnectRouter.h"
#include "connect-sessions/pill/ConnectPillButton.h"
#include "connect-sessions/pill/ConnectPillView.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/files/UserDefaults.h"
#include "platform/process/ProcessTable.h"
#include "platform/queues/RunLoop.h"
#include "platform/process/ProcessEnd.h"
#include "platform/x11/ActiveWindow.h"
#include "platform/x11/ClientWindows.h"
#include "platform/x11/FloatingWindow.h"
#include "widgets/Paper.h"

namespace ConnectPillPlacement {

// Reads the value that saveOrigin writes, an array of two numbers such as [640, 24]. A missing
// value, another length, a non-number or a non-finite number gives none, and place then falls back
// to the client's screen.
std::optional<QPointF> savedOrigin() {
    const auto defaults = UserDefaults::standard();
    const auto value = defaults ? defaults->value(defaultsKey) : std::nullopt;
    if (!value || !value->is_array() || value->size() != 2) return std::nullopt;
    if (!(*value)[0].is_number() || !(*value)[1].is_number()) return std::nullopt;
    const double x = (*value)[0].get<double>(), y = (*value)[1].get<double>();
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return QPointF(x, y);
}

// Collects process ids in order of preference: those with windows of the application, then the
// given pid, then the process of the active window. The first one whose frontmost window is large
// enough and lies on a screen decides. Null is a normal result, which place answers with the
// primary screen.
QScreen* clientScreen(const std::optional<QString>& appPath, std::optional<qint32> pid) {
    std::vector<pid_t> candidates;
    const std::vector<ClientWindow> windows = ClientWindows::stacked();
    if (appPath && appPath->endsWith(QLatin1String(".desktop"))) {
        // The windows of processes that run the application.
        if (const auto entry = DesktopEntry::read(*appPath))
            for (const ClientWindow& w : windows)
                if (w.pid && entry->runsIn(*w.pid)) candidates.push_back(*w.pid);
    } else if (appPath) {
        const QString wanted = QFileInfo(*appPath).canonicalFilePath();
        for (const ClientWindow& w : windows)
            if (w.pid && ProcessTable::executablePath(*w.pid).value_or(QString()) == wanted) candidates.push_back(*w.pid);
    }
    // Appended after the application's matches, so these two count only when no earlier candidate
    // gives a screen.
    if (pid) candidates.push_back(*pid);
    // The active window is the last resort, so a client without a window of its own, such as a
    // command run in a terminal, can still lead to the screen in use.
    if (const auto front = ActiveWindow::pid()) candidates.push_back(*front);
    for (pid_t candidate : candidates) {
        for (const ClientWindow& w : windows) {
            if (w.pid != candidate) continue;
            // A window of 40 or less in either direction is passed over. The break below then
            // moves on to the next candidate, not to a larger window of the same process.
            if (w.frame.width() > 40 && w.frame.height() > 40)
                if (QScreen* s = QGuiApplication::screenAt(w.frame.center())) return s;
            break;  // only the candidate's frontmost window counts
        }
    }
    return nullptr;
}

}  // namespace ConnectPillPlacement

namespace {
// availableGeometry leaves out the room taken by desktop panels where the platform reports it, so
// a pill clamped to this frame keeps clear of them.
QRectF visibleFrame(QScreen* screen) { return FloatingWindow::toBottomLeft(QRectF(screen->availableGeometry())); }
QRectF panelFrame(const QWidget* panel) {
    return FloatingWindow::toBottomLeft(QRectF(panel->frameGeometry().topLeft(), QSizeF(panel->size())));
}
// Takes the bottom-left origin of the panel and uses its current size for the conversion, so the
// panel must have its final size before this call. Qt moves windows by whole pixels, hence the
// rounding.
void moveTo(QWidget* panel, QPointF bottomLeftOrigin) {
    const QRectF qt = FloatingWindow::fromBottomLeft(QRectF(bottomLeftOrigin, QSizeF(panel->size())));
    panel->move(qRound(qt.x()), qRound(qt.y()));
}
}  // namespace

// The panel has no layout: the view sits at its top left corner, and whoever changes the view's
// size must resize the panel by hand, as show and snapshot do.
ConnectPillPanel::ConnectPillPanel() : QWidget(nullptr) {
    setObjectName(QStringLiteral("connectPillPanel"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    FloatingWindow::apply(this);
    FloatingWindow::keepOnEveryDesktop(this);
    // Sets this one flag and keeps the window flags already there.
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    pillView = new ConnectPillView(this);
    pillView->move(0, 0);
    resize(pillView->sizeHint());
}

// Builds a panel of its own that is never shown, so a visible pill is not disturbed. The
// appearance is set before the model is applied and the view rendered. None is returned for an
// empty view or when the PNG cannot be encoded.
std::optional<QByteArray> ConnectPillPanel::snapshot(const ConnectPillModel& model, bool dark) {
    ConnectPillPanel panel;
    Appearance::setWindowAppearance(&panel, dark);
    panel.pillView->apply(model);
    panel.pillView->adjustSize();
    panel.resize(panel.pillView->size());
    const QSize size = panel.pillView->size();
    if (size.isEmpty()) return std::nullopt;
    const int margin = 28;
    // Twice the pixels with a device pixel ratio of 2 keeps all drawing in points. A pill of 300
    // by 36 gives 600 by 72 pixels here and, with 28 points of margin on each side, 712 by 184 in
    // the final image.
    QImage pill(size * 2, QImage::Format_ARGB32_Premultiplied);
    pill.setDevicePixelRatio(2);
    pill.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves the corners outside the pill's shape
    // transparent.
    panel.pillView->render(&pill, QPoint(), QRegion(), QWidget::DrawChildren);
    QImage out((size + QSize(2 * margin, 2 * margin)) * 2, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(2);
    out.fill(QColor::fromRgbF(dark ? 0.16 : 0.96, dark ? 0.16 : 0.96, dark ? 0.16 : 0.96));
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF shape(margin, margin, size.width(), size.height());
    // A soft shadow: rings of falling alpha below the pill, 4 points down.
    const double shadowAlpha = dark ? 0.5 : 0.22;
    // The filled rings overlap, so their alphas build up toward the pill. The outermost, i = 14,
    // reaches 7 points out with 1/14 of the innermost ring's alpha; in the light look the sum
    // under the pill is about 0.12. With the shift of 4 the shadow ends 11 points below the pill,
    // well inside the margin of 28.
    for (int i = 14; i >= 1; --i) {
        QColor c(0, 0, 0);
        c.setAlphaF(shadowAlpha / 14.0 * (1.0 - (i - 1) / 14.0));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(shape.translated(0, 4).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5), 10 + i * 0.5,
                          10 + i * 0.5);
    }
    // The clip is set after the shadow is drawn; set earlier, it would cut the shadow away. Its
    // radius of 10 is the one the rings grow from.
    QPainterPath clip;
    clip.addRoundedRect(shape, 10, 10);
    p.setClipPath(clip);
    p.drawImage(shape, pill);
    // Painting has to end before the image is encoded below.
    p.end();
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly) || !out.save(&buffer, "PNG")) return std::nullopt;
    return data;
}

// Writes three phases and one long voice name for each of the two looks. The samples carry the
// first listed application found on this machine, or just the fallback name without a path when
// neither exists.
bool ConnectPillPanel::renderSamples(const QString& folder) {
    QString name = QStringLiteral("TextEdit");
    std::optional<QString> path;
    for (const auto& [n, p] : {std::pair<QString, QString>{"Obsidian", "/usr/bin/obsidian"},
                               std::pair<QString, QString>{"TextEdit", "/usr/bin/gedit"}}) {
        if (QFileInfo::exists(p)) {
            name = n;
            path = p;
            break;
        }
    }
    RunLoop::spin(0.3);
    bool all = true;
    bool lastWritten = false;
    // Prints the target path whether or not the write succeeds, so the output lists the same eight
    // paths on each run.
    const auto write = [&](const ConnectPillModel& m, const QString& file, bool dark) {
        const QString target = QDir(folder).filePath(file);
        const auto data = snapshot(m, dark);
        QFile f(target);
        const bool ok = data && f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(*data) == data->size();
        std::printf("%s\n", target.toUtf8().constData());
        return ok;
    };
    for (bool dark : {false, true}) {
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const auto& [phase, progress] : {std::pair{SessionPhase::loading, 0.0}, std::pair{SessionPhase::playing, 0.38},
                                              std::pair{SessionPhase::paused, 0.62}}) {
            const bool paused = phase == SessionPhase::paused;
            const ConnectPillModel m{phase, paused ? 1.25 : 1.0, 3, 9, progress, name, path, std::nullopt,
                                     paused ? QStringLiteral("st_ko_F3") : QStringLiteral("af_bella")};
            // write stands left of the && so that one failed image does not keep the remaining
            // phases from being written.
            all = write(m, "pill-" + toString(phase) + "-" + look + ".png", dark) && all;
        }
        const ConnectPillModel longVoice{SessionPhase::playing, 1.5, 3, 9, 0.5, name, path, std::nullopt,
                                         QStringLiteral("zz_abcdefghijklmno")};
        const QString file = "pill-longvoice-" + look + ".png";
        // The long voice image is written only while all earlier ones succeeded; otherwise just
        // its path is printed.
        if (all) lastWritten = write(longVoice, file, dark);
        else std::printf("%s\n", QDir(folder).filePath(file).toUtf8().constData());
        all = all && lastWritten;
    }
    std::fflush(stdout);
    return lastWritten && all;
}

// The callbacks hold the controller weakly and lock it on each call: the pill does not keep it
// alive, and a click after it is gone does nothing. The animation is a child of the panel, and the
// panel is the context of the connections, so both end with it.
ConnectPillWindow::ConnectPillWindow(std::weak_ptr<ConnectPillController> controller)
    : panel_(std::make_unique<ConnectPillPanel>()) {
    fade_ = new QPropertyAnimation(panel_.get(), "windowOpacity", panel_.get());
    // A fade in ends here too; only the flag tells it from a fade out.
    QObject::connect(fade_, &QPropertyAnimation::finished, panel_.get(), [this] {
        if (fadingOut_) {
            fadingOut_ = false;
            panel_->hide();
        }
    });
    ConnectPillView* view = panel_->pillView;
    view->onPlayPause = [controller] { if (auto c = controller.lock()) c->playPause(); };
    view->onPrevious = [controller] { if (auto c = controller.lock()) c->previous(); };
    view->onNext = [controller] { if (auto c = controller.lock()) c->next(); };
    view->onRate = [controller](double r) { if (auto c = controller.lock()) c->setRate(r); };
    view->onStop = [controller] { if (auto c = controller.lock()) c->stop(); };
    view->onVoice = [controller](const QString& id) { if (auto c = controller.lock()) c->setVoice(id); };
    view->voiceChoices = [controller]() -> std::optional<ConnectVoiceChoices> {
        if (auto c = controller.lock()) return c->voiceChoices();
        return std::nullopt;
    };
    view->windowOrigin = [this] { return QPointF(panel_->pos()); };
    // The panel follows the pointer unclamped during a drag; onMoved brings it back onto a screen.
    view->onDragged = [this](QPointF p) { panel_->move(p.toPoint()); };
    // Clamping comes first so that the stored origin is the corrected one.
    view->onMoved = [this] {
        reclamp();
        saveOrigin();
    };
    // Any change of the screens' parameters re-clamps: a screen added or
    // removed, a new resolution, a panel that takes or gives back room.
    const auto watch = [this](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, panel_.get(), [this] { reclamp(); });
        QObject::connect(screen, &QScreen::availableGeometryChanged, panel_.get(), [this] { reclamp(); });
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    // watch is captured by copy because it is a local of this constructor, while screens may be
    // added long after.
    QObject::connect(qApp, &QGuiApplication::screenAdded, panel_.get(), [this, watch](QScreen* screen) {
        watch(screen);
        reclamp();
    });
    QObject::connect(qApp, &QGuiApplication::screenRemoved, panel_.get(), [this] { reclamp(); });
}

ConnectPillWindow::~ConnectPillWindow() = default;

// A saved origin wins over the client's screen. The first screen its frame touches is used; if
// that screen is gone, the frame is clamped into the primary one. The panel must already have its
// size.
void ConnectPillWindow::place(const ConnectPillModel& model) {
    const auto screens = QGuiApplication::screens();
    if (screens.isEmpty()) return;
    if (const auto saved = ConnectPillPlacement::savedOrigin()) {
        const QRectF frame(*saved, QSizeF(panel_->size()));
        QScreen* screen = QGuiApplication::primaryScreen();
        for (QScreen* s : screens)
            if (visibleFrame(s).intersects(frame)) {
                screen = s;
                break;
            }
        moveTo(panel_.get(), ConnectPillPlacement::clamp(frame, visibleFrame(screen)));
        return;
    }
    QScreen* screen = ConnectPillPlacement::clientScreen(model.appPath, model.clientPid);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) screen = screens.front();
    moveTo(panel_.get(), ConnectPillPlacement::defaultOrigin(QSizeF(panel_->size()), visibleFrame(screen)));
}

void ConnectPillWindow::show(const ConnectPillModel& model) {
    panel_->pillView->apply(model);
    panel_->resize(panel_->pillView->size());
    const bool visible = panel_->isVisible();
    // A pill that is steadily visible stays where it is; only a hidden or vanishing one is placed
    // anew. This reads fadingOut_, so the flag is cleared after it.
    if (!visible || fadingOut_) place(model);
    fadingOut_ = false;
    // Only a hidden panel starts from zero. One caught halfway through a fade out, say at 0.4,
    // rises from 0.4 without a flash.
    if (!visible) panel_->setWindowOpacity(0);
    FloatingWindow::show(panel_.get());
    panel_->raise();
    fade_->stop();
    fade_->setDuration(180);
    fade_->setStartValue(panel_->windowOpacity());
    fade_->setEndValue(1.0);
    fade_->start();
}

void ConnectPillWindow::update(const ConnectPillModel& model) { panel_->pillView->apply(model); }

// Only starts the fade; the panel counts as visible for up to 300 ms more, and a show in that time
// clears the flag and turns the fade around.
void ConnectPillWindow::hide() {
    if (ProcessEnd::isDisplayLost() || !panel_->isVisible()) return;
    fadingOut_ = true;
    fade_->stop();
    fade_->setDuration(300);
    fade_->setStartValue(panel_->windowOpacity());
    fade_->setEndValue(0.0);
    fade_->start();
}

// Moves the panel but does not save, so a change of screens leaves the stored drop position alone.
// A hidden panel is skipped, since show places it again.
void ConnectPillWindow::reclamp() {
    if (!panel_->isVisible()) return;
    const QRectF frame = panelFrame(panel_.get());
    QScreen* screen = QGuiApplication::primaryScreen();
    for (QScreen* s : QGuiApplication::screens())
        if (visibleFrame(s).intersects(frame)) {
            screen = s;
            break;
        }
    if (!screen) return;
    moveTo(panel_.get(), ConnectPillPlacement::clamp(frame, visibleFrame(screen)));
}

// Stores the bottom-left form that savedOrigin reads back; both sides must keep the same form and
// order.
void ConnectPillWindow::saveOrigin() {
    const QRectF frame = panelFrame(panel_.get());
    if (auto defaults = UserDefaults::standard())
        defaults->set(ConnectPillPlacement::defaultsKey, nlohmann::json::array({frame.x(), frame.y()}));
}
