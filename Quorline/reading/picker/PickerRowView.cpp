/*
 * Builds one row of the voice list, either a heading or a voice with its check mark, name, notes
 * and a play button, and paints the highlight behind the current voice. The content is laid out
 * once in the constructor; afterwards setSample() changes just the play button's symbol. Clicks
 * leave through the onClick and onPlay callbacks.
 */
#include "reading/picker/PickerRowView.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "core/L10n.h"
#include "platform/desktop/SystemColors.h"
#include "synthesis/VoiceTexts.h"
#include "widgets/Paper.h"
#include "widgets/PaperLabel.h"
#include "widgets/PaperView.h"
#include "widgets/SymbolView.h"
#include "widgets/UiFonts.h"

namespace {

const DynamicColor& labelColor() { return SystemColors::label(); }
const DynamicColor& secondaryLabelColor() { return SystemColors::secondaryLabel(); }
// Sets the alpha on the light and dark variants alike, so the result still follows the theme.
DynamicColor withAlpha(const DynamicColor& c, double alpha) {
    return DynamicColor{c.light.withAlpha(alpha), c.dark.withAlpha(alpha)};
}

// A small button that draws a single symbol. It takes no keyboard focus, so pressing it leaves the
// focus where it was. The colour is resolved at each paint, not stored resolved.
class GlyphButton : public QAbstractButton {
public:
    GlyphButton(DynamicColor color, QWidget* parent) : QAbstractButton(parent), color_(color) {
        setFixedSize(20, 20);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    void setSymbol(const QString& name) {
        symbol_ = name;
        update();
    }
    QString symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        constexpr double side = 10;
        Symbols::draw(p, symbol_, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                      Symbols::Weight::semibold, Paper::resolve(color_, this));
    }

private:
    DynamicColor color_;
    QString symbol_;
};

}  // namespace

PickerRowView::PickerRowView(const VoicePickerController::PickerRow& row, int index, bool first, bool current,
                             QWidget* parent)
    : QWidget(parent), current_(current) {
    using Kind = VoicePickerController::PickerRow::Kind;
    setFixedHeight(VoicePickerController::rowHeight({row}, first ? 0 : 1));
    // A heading gets its title and returns early: no play button is made, and no hand cursor or
    // accessible name is set.
    if (row.kind == Kind::heading) {
        setObjectName(QStringLiteral("heading-%1").arg(index));
        auto* title = new PaperLabel(row.heading, this);
        title->setFont(UiFonts::system(11, QFont::DemiBold));
        title->setColor(secondaryLabelColor());
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 0, 0, 3);
        layout->addWidget(title, 1, Qt::AlignBottom);
        return;
    }
    setObjectName(QStringLiteral("voice-%1").arg(row.option.id));
    setAccessibleName(row.option.name);
    setCursor(Qt::PointingHandCursor);
    // The current row is painted with the acid fill, so its text uses ink in place of the system
    // label colours; the quieter texts take the same ink at 0.7.
    const DynamicColor main = current ? Paper::ink() : labelColor();
    const DynamicColor quiet = current ? withAlpha(Paper::ink(), 0.7) : secondaryLabelColor();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 6, 0);
    layout->setSpacing(6);

    auto* check = new SymbolView(this);
    // The width is fixed even when no check mark is set, so names line up between the current row
    // and the others.
    check->setFixedWidth(12);
    check->setMinimumHeight(12);
    if (current) {
        check->setSymbol(QStringLiteral("checkmark"), 10, Symbols::Weight::bold);
        check->setAccessibleName(L("Current"));
    }
    check->setColor(main);
    layout->addWidget(check, 0, Qt::AlignVCenter);

    auto* name = new PaperLabel(row.option.name, this);
    name->setObjectName(QStringLiteral("voiceName"));
    name->setFont(UiFonts::system(12.5, current ? QFont::DemiBold : QFont::Normal));
    name->setColor(main);
    // The name stays whole; a note beside it gives way first.
    name->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout->addWidget(name, 0, Qt::AlignVCenter);

    // Several ids may share one synthesiser voice; say which one speaks this.
    if (!row.option.spokenBy.isEmpty()) {
        const QString spokenBy = L("Voice: %@", VoiceTexts::spokenBy(row.option.spokenBy));
        auto* real = new PaperLabel(spokenBy, this);
        real->setObjectName(QStringLiteral("spokenBy"));
        real->setFont(UiFonts::system(11));
        real->setColor(quiet);
        // Preferred lets this note shrink below its size hint, while the name's Minimum policy
        // does not; that is what makes the note give way first.
        real->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        layout->addWidget(real, 0, Qt::AlignVCenter);
        setAccessibleDescription(spokenBy);
    }

    if (row.option.provider == Provider::apple) {
        auto* badge = new PaperView(this);
        badge->setRadius(4);
        badge->setFill(current ? withAlpha(Paper::ink(), 0.12) : withAlpha(labelColor(), 0.1));
        auto* badgeText = new PaperLabel(L("System"), badge);
        badgeText->setFont(UiFonts::system(10, QFont::Medium));
        badgeText->setColor(quiet);
        auto* badgeLayout = new QHBoxLayout(badge);
        badgeLayout->setContentsMargins(5, 1, 5, 1);
        badgeLayout->addWidget(badgeText);
        // Fixed both ways, so the filled badge hugs its text and is not stretched by the row.
        badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout->addWidget(badge, 0, Qt::AlignVCenter);
    }
    // Takes up the spare width, which pushes the gender and the play button to the right end
    // whatever the length of the name.
    layout->addStretch(1);

    auto* gender = new PaperLabel(row.option.genderLabel(), this);
    gender->setFont(UiFonts::system(11));
    gender->setColor(quiet);
    gender->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(gender, 0, Qt::AlignVCenter);

    auto* play = new GlyphButton(main, this);
    play->setObjectName(QStringLiteral("play"));
    const QString hear = L("Hear %@", row.option.name);
    play->setToolTip(hear);
    play->setAccessibleName(hear);
    // Lets code that holds just the button find its row index.
    play->setProperty("row", index);
    // The callback is looked up at the click, so it may be set or changed after the row is built.
    connect(play, &QAbstractButton::clicked, this, [this] {
        if (onPlay) onPlay();
    });
    play_ = play;
    layout->addWidget(play, 0, Qt::AlignVCenter);
    // Has to follow the assignment of play_, through which the first symbol is set.
    setSample(Sample::idle);
}

void PickerRowView::setSample(Sample state) {
    sample_ = state;
    // The cast holds because the constructor stores nothing but a GlyphButton in play_; keep it so
    // if the button's type changes. The null check is for rows without a button.
    auto* play = static_cast<GlyphButton*>(play_);
    if (!play) return;
    play->setSymbol(playSymbol());
}

QString PickerRowView::playSymbol() const {
    switch (sample_) {
    case Sample::playing: return QStringLiteral("stop.fill");
    case Sample::loading: return QStringLiteral("ellipsis");
    // Idle leaves the switch and shares the final return, so a value outside the three also shows
    // the play symbol.
    case Sample::idle: break;
    }
    return QStringLiteral("play.fill");
}

void PickerRowView::paintEvent(QPaintEvent*) {
    // Other rows paint nothing of their own, so what lies behind them shows through.
    if (!current_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    // Inset by 4 on the left and right only: in a row 300 wide the highlight is 292 wide and as
    // high as the row.
    path.addRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), 5, 5);
    p.fillPath(path, Paper::resolve(Paper::acid(), this));
}

void PickerRowView::mouseReleaseEvent(QMouseEvent* event) {
    // Acts on release and only inside the row, so a press can be called off by dragging away
    // before letting go. A click on the play button is handled by the button and does not choose
    // the voice.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
    QWidget::mouseReleaseEvent(event);
}
