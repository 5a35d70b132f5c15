/*
 * Lays out the pill's controls and keeps them in step with a model. apply() compares the new model
 * with the last one and refreshes the costlier parts only where they differ. Clicks and menu
 * choices go out through the callbacks without touching the model, so the controls change only
 * when the owner applies a new one. Presses that no button takes drag the window instead.
 */
#include "connect-sessions/pill/ConnectPillView.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <cmath>

#include "connect-sessions/pill/ConnectPillButton.h"
#include "connect-sessions/pill/ConnectPillLook.h"
#include "core/Constants.h"
#include "core/L10n.h"
#include "platform/x11/Compositing.h"
#include "reading/picker/VoicePickerButton.h"
#include "widgets/Paper.h"
#include "widgets/UiFonts.h"

// The loading spinner inside the play button; always light, clicks pass to the button.
class SpinnerView : public QWidget {
public:
    explicit SpinnerView(QWidget* parent) : QWidget(parent) {
        setFixedSize(14, 14);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Twelve steps of 80 ms make one turn in just under a second.
        timer_.setInterval(80);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % 12;
            update();
        });
        hide();
    }
    // The timer runs only while the spinner is shown, so a hidden one causes no wake-ups.
    void setAnimating(bool on) {
        setVisible(on);
        if (on) timer_.start();
        else timer_.stop();
    }
    bool animating() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        for (int i = 0; i < 12; ++i) {
            QColor c(0x3c, 0x3c, 0x3c);
            // The spoke at step_ is the faintest and the one before it the brightest: with step_ =
            // 3, spoke 3 gets 0.15, spoke 4 about 0.23 and spoke 2 gets 1.0. Adding 12 keeps the
            // remainder from going negative.
            c.setAlphaF(0.15 + 0.85 * ((i + 12 - step_) % 12) / 11.0);
            p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -3.2), QPointF(0, -6.2));
            p.rotate(30);
        }
    }

private:
    QTimer timer_;
    int step_ = 0;
};

namespace {
// The parent owns the button. The symbol is set a second time because the constructor takes no
// size.
ConnectPillButton* makeButton(QWidget* parent, const char* name, const std::optional<QString>& symbol,
                              const QString& label, const DynamicColor& tint, double size, QSize fixed) {
    auto* b = new ConnectPillButton(symbol, label, tint, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setSymbol(symbol, size);
    b->setFixedSize(fixed);
    return b;
}
}  // namespace

ConnectPillView::ConnectPillView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("connectPill"));
    setAccessibleName(L(QStringLiteral("Reading controls")));
    resize(200, pillHeight);
    iconView = new ConnectPillIcon(this);
    iconView->setObjectName(QStringLiteral("connectPillIcon"));
    // This widget only reserves the space; paintEvent() fills its rectangle. Being transparent to
    // the mouse, it lets a press there start a drag.
    auto* divider = new QWidget(this);
    divider->setFixedSize(1, 16);
    divider->setObjectName(QStringLiteral("connectPillSeparator"));
    divider->setAttribute(Qt::WA_TransparentForMouseEvents);
    divider->setAutoFillBackground(false);
    const QSize small(29, 30);
    previousButton = makeButton(this, "connectPillPrevious", QStringLiteral("backward.end.fill"),
                                L(QStringLiteral("Previous sentence")), ConnectPillLook::glyph(), 12.5, small);
    playButton = makeButton(this, "connectPillPlay", QStringLiteral("pause.fill"), L(QStringLiteral("Pause")),
                            ConnectPillLook::playGlyph(), 12, small);
    playButton->prominent = true;
    nextButton = makeButton(this, "connectPillNext", QStringLiteral("forward.end.fill"),
                            L(QStringLiteral("Next sentence")), ConnectPillLook::glyph(), 12.5, small);
    speedButton = makeButton(this, "connectPillSpeed", std::nullopt, L(QStringLiteral("Speed")),
                             ConnectPillLook::text(), 0, QSize(44, 30));
    speedButton->capsuleWidth = 40;
    speedButton->titleFont = UiFonts::monospaced(11.5, QFont::DemiBold);
    voiceButton = makeButton(this, "connectPillVoice", std::nullopt, L(QStringLiteral("Voice")),
                             ConnectPillLook::text(), 0, QSize(38, 30));
    // makeButton() pinned the width at 38; this opens it up again to the maximum, and apply() then
    // fixes it to suit each name.
    voiceButton->setMinimumSize(38, 30);
    voiceButton->setMaximumSize(voiceMaxWidth, 30);
    voiceButton->capsuleFills = true;
    voiceButton->trailingSymbol = QStringLiteral("chevron.up.chevron.down");
    voiceButton->titleFont = UiFonts::system(11.5, QFont::Medium);
    stopButton = makeButton(this, "connectPillStop", QStringLiteral("xmark"), L(QStringLiteral("Stop reading")),
                            ConnectPillLook::stop(), 11, small);
    // As a child of the play button it moves along with it. Integer division puts it at (7, 8) in
    // the 29 by 30 button.
    spinner = new SpinnerView(playButton);
    spinner->move((29 - 14) / 2, (30 - 14) / 2);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(11, 3, 4, 3);  // 30-point buttons in a 36-point pill
    row->setSpacing(0);
    row->addWidget(iconView, 0, Qt::AlignVCenter);
    row->addSpacing(9);
    row->addWidget(divider, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    for (QWidget* w :
         {static_cast<QWidget*>(previousButton), static_cast<QWidget*>(playButton), static_cast<QWidget*>(nextButton),
          static_cast<QWidget*>(speedButton), static_cast<QWidget*>(voiceButton)})
        row->addWidget(w, 0, Qt::AlignVCenter);
    row->addSpacing(2);
    row->addWidget(stopButton, 0, Qt::AlignVCenter);
    // The layout dictates the pill's size, so the pill grows and shrinks with the voice button.
    row->setSizeConstraint(QLayout::SetFixedSize);

    // Not part of the row: it lies on top of all the controls, and resizeEvent() keeps it as large
    // as the pill.
    overlay = new PillOverlay(this);
    overlay->raise();

    // Each callback is looked up at the time of the click, so it may be assigned later or left
    // unset.
    connect(previousButton, &QAbstractButton::clicked, this, [this] {
        if (onPrevious) onPrevious();
    });
    connect(playButton, &QAbstractButton::clicked, this, [this] {
        if (onPlayPause) onPlayPause();
    });
    connect(nextButton, &QAbstractButton::clicked, this, [this] {
        if (onNext) onNext();
    });
    connect(stopButton, &QAbstractButton::clicked, this, [this] {
        if (onStop) onStop();
    });
    connect(speedButton, &QAbstractButton::clicked, this, [this] { speedClicked(); });
    connect(voiceButton, &QAbstractButton::clicked, this, [this] { voiceClicked(); });
}

std::array<ConnectPillButton*, 6> ConnectPillView::allButtons() const {
    return {previousButton, playButton, nextButton, speedButton, voiceButton, stopButton};
}

QSize ConnectPillView::sizeHint() const { return layout()->sizeHint().expandedTo(QSize(0, pillHeight)); }

// Names of up to 10 characters stay whole; longer ones are cut and get an ellipsis.
QString ConnectPillView::shortVoiceName(const QString& name) {
    if (name.size() <= 10) return name;
    return name.left(voiceMaxCharacters) + QChar(0x2026);
}

double ConnectPillView::checkedStep(double rate) {
    const auto& steps = ConnectPillModel::rateSteps();
    double best = steps.front();
    for (double s : steps)
        if (std::abs(s - rate) < std::abs(best - rate)) best = s;
    return best;
}

void ConnectPillView::apply(const ConnectPillModel& m) {
    // The former model is copied before it is overwritten, as the comparisons below need it. On
    // the first call it is empty, and everything gets set.
    const std::optional<ConnectPillModel> p = model_;
    model_ = m;
    if (!p || p->appPath != m.appPath || p->phase != m.phase) iconView->setAppPath(m.appPath);
    iconView->setToolTip(m.appName);
    iconView->setAccessibleName(m.appName);

    playButton->setEnabled(m.playEnabled());
    // Tied to a phase change because starting a running timer restarts it: frequent progress
    // updates could otherwise keep the spinner from ever advancing.
    if (!p || p->phase != m.phase) {
        playButton->setLabel(m.playLabel());
        if (m.showsSpinner()) {
            playButton->setSymbol(std::nullopt, 12);
            spinner->setAnimating(true);
        } else {
            spinner->setAnimating(false);
            playButton->setSymbol(m.playSymbol(), 12);
        }
    }
    previousButton->setEnabled(m.canPrevious());
    nextButton->setEnabled(m.canNext());
    stopButton->setEnabled(m.canStop());
    speedButton->setEnabled(m.phase != SessionPhase::ended);
    if (!p || p->rate != m.rate) {
        speedButton->setText(m.rateTitle());
        speedButton->setLabel(L(QStringLiteral("Speed: %@"), m.rateTitle()));
    }
    voiceButton->setEnabled(m.canChangeVoice());
    if (!p || p->voiceID != m.voiceID) {
        const QString name = m.voiceID ? VoicePickerButton::displayName(*m.voiceID) : QString();
        voiceButton->setText(name.isEmpty() ? L(QStringLiteral("Voice")) : shortVoiceName(name));
        const QFontMetricsF fm(voiceButton->titleFont);
        // Adds the margin and glyph room that the button's painting takes away again. A title 45.2
        // wide needs 63.7, rounded up to 64, which leaves 45.5 and so no ellipsis. Beyond the
        // maximum width the painting shortens the title.
        const int wanted = static_cast<int>(std::ceil(fm.horizontalAdvance(voiceButton->text()) + 8 + 10.5));
        voiceButton->setFixedWidth(std::clamp(wanted, 38, static_cast<int>(voiceMaxWidth)));
        // The tool tip and the accessible name differ here, so setLabel(), which sets both to one
        // text, won't do.
        voiceButton->setToolTip(L(QStringLiteral("Choose a voice")));
        voiceButton->setAccessibleName(name.isEmpty() ? L(QStringLiteral("Voice"))
                                                      : L(QStringLiteral("Voice: %@"), name));
    }
    // Worked out before the fields are overwritten. They are plain members, so the repaint has to
    // be requested by hand.
    const bool progressChanged =
        overlay->progress != m.progress || overlay->showsProgress != (m.phase != SessionPhase::ended);
    overlay->progress = m.progress;
    overlay->showsProgress = m.phase != SessionPhase::ended;
    if (progressChanged) overlay->update();
    adjustSize();
}

// Only voices carry data, their id, and only they can be chosen; the language line and headings
// are disabled. The caller connects the triggered signal.
QMenu* ConnectPillView::voiceMenu(const ConnectVoiceChoices& choices, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("connectPillVoiceMenu"));
    if (choices.language) menu->addAction(L(QStringLiteral("Voice for %@"), *choices.language))->setEnabled(false);
    for (const auto& section : choices.sections) {
        if (section.heading) {
            // A heading that would be the first entry gets no separator above it.
            if (!menu->actions().isEmpty()) menu->addSeparator();
            menu->addAction(*section.heading)->setEnabled(false);
        }
        for (const VoiceOption& voice : section.voices) {
            QAction* item = menu->addAction(voice.label());
            item->setData(voice.id);
            item->setCheckable(true);
            item->setChecked(voice.id == choices.current);
        }
    }
    return menu;
}

void ConnectPillView::popUp(QMenu* menu, ConnectPillButton* button) {
    // A closed menu is kept until the next one opens, then deleted through the event loop so that
    // an event it is still handling can finish.
    if (menu_) menu_->deleteLater();
    menu_ = menu;
    menu->setAttribute(Qt::WA_DeleteOnClose, false);
    QAction* checked = nullptr;
    for (QAction* a : menu->actions())
        if (a->isChecked()) checked = a;
    // popup() returns at once, so the choice arrives through the triggered signal that the callers
    // have already connected. Passing the checked action opens the menu with that entry at the
    // given point.
    menu->popup(button->mapToGlobal(QPoint(4, button->height() - 4)), checked);
}

void ConnectPillView::speedClicked() {
    const double rate = model_ ? model_->rate : 1.0;
    const double checked = checkedStep(rate);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("connectPillSpeedMenu"));
    for (double step : ConnectPillModel::rateSteps()) {
        QAction* item = menu->addAction(speedTitle(step));
        item->setData(step);
        item->setCheckable(true);
        // Exact comparison works because `checked` was copied from this same list.
        item->setChecked(step == checked);
    }
    connect(menu, &QMenu::triggered, this, [this](QAction* a) {
        bool ok = false;
        const double r = a->data().toDouble(&ok);
        if (ok && a->data().typeId() == QMetaType::Double && onRate) onRate(r);
    });
    popUp(menu, speedButton);
}

void ConnectPillView::voiceClicked() {
    if (!voiceChoices) return;
    // Asked for at every click, so the menu reflects the choices of that moment; without any, no
    // menu opens.
    const auto choices = voiceChoices();
    if (!choices) return;
    QMenu* menu = voiceMenu(*choices, this);
    connect(menu, &QMenu::triggered, this, [this](QAction* a) {
        if (a->data().typeId() == QMetaType::QString && onVoice) onVoice(a->data().toString());
    });
    popUp(menu, voiceButton);
}

// Climbs from the innermost child to the button or icon around it. A point on bare background
// gives the pill itself.
QWidget* ConnectPillView::hitTarget(QPoint point) {
    QWidget* hit = childAt(point);
    for (QWidget* w = hit; w && w != this; w = w->parentWidget()) {
        if (qobject_cast<ConnectPillButton*>(w) || w == iconView) return w;
    }
    return this;
}

void ConnectPillView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Paper::resolve(ConnectPillLook::fill(), this));
    const double radius = Compositing::cornerRadius(ConnectPillLook::cornerRadius);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    if (auto* divider = findChild<QWidget*>(QStringLiteral("connectPillSeparator")))
        p.fillRect(divider->geometry(), Paper::resolve(ConnectPillLook::separator(), this));
}

void ConnectPillView::resizeEvent(QResizeEvent*) { overlay->setGeometry(rect()); }

void ConnectPillView::mousePressEvent(QMouseEvent* e) {
    // Global coordinates are needed because the window moves beneath the pointer during the drag,
    // which would shift local ones.
    dragStart_ = std::make_pair(e->globalPosition(), windowOrigin ? windowOrigin() : QPointF());
    dragged_ = false;
}

void ConnectPillView::mouseMoveEvent(QMouseEvent* e) {
    if (!dragStart_) return;
    dragged_ = true;
    // Computed from the start of the drag each time, so no error builds up: with the window at
    // (100, 50), a press at (110, 60) and the pointer now at (140, 65), the result is (130, 55).
    if (onDragged) onDragged(dragStart_->second + (e->globalPosition() - dragStart_->first));
}

void ConnectPillView::mouseReleaseEvent(QMouseEvent*) {
    // A press and release without movement in between reports no move.
    if (dragged_ && onMoved) onMoved();
    dragStart_.reset();
    dragged_ = false;
}
