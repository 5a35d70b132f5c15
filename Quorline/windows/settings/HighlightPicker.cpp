/*
 * Shows the preset colours as round swatches beside a well for any other colour, and keeps one
 * stored value for the choice. A swatch click goes through set, which updates the value, the
 * selection rings and the well together. A colour from the well's dialog takes its own path, so
 * that the well shows exactly what was chosen. Both paths end in onChange, whereas set alone stays
 * silent, so an owner can load a value without causing an edit.
 */
#include "windows/settings/HighlightPicker.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

#include "core/L10n.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/SystemColors.h"
#include "widgets/Paper.h"
#include "windows/settings/SettingsPalette.h"

// The button has no text, so the tooltip and accessible name carry the colour's name. preset_ is a
// copy, independent of the list it came from.
HighlightPicker::SwatchButton::SwatchButton(const ReadingHighlight& preset, QWidget* parent)
    : QAbstractButton(parent), preset_(preset) {
    setFixedSize(22, 22);
    setToolTip(HighlightPicker::name(preset.id));
    setAccessibleName(HighlightPicker::name(preset.id));
    setObjectName(QStringLiteral("settings-swatch-") + preset.id);
    setCursor(Qt::PointingHandCursor);
}

// The selection is otherwise only painted, so the accessible description repeats it as "1" or "0".
void HighlightPicker::SwatchButton::setSelected(bool selected) {
    selected_ = selected;
    setAccessibleDescription(selected ? QStringLiteral("1") : QStringLiteral("0"));
    update();
}

void HighlightPicker::SwatchButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF bounds = QRectF(rect());
    p.setPen(QPen(Paper::resolve(SystemColors::separator(), this).darker(160), 0.5));
    p.setBrush(Paper::qcolor(preset_.color));
    // In the 22-pixel button an inset of 4 leaves a disc 14 across. The selection ring, inset by 1
    // with a 2-pixel pen, covers the outermost 2 pixels and leaves a gap around the disc.
    p.drawEllipse(bounds.adjusted(4, 4, -4, -4));
    if (selected_) {
        // Without this the ring's ellipse would be filled and cover the disc.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(SettingsPalette::accent(), 2));
        p.drawEllipse(bounds.adjusted(1, 1, -1, -1));
    }
}

// set(stored_) has to come last, because it selects among the swatches and styles the well, both
// of which must exist by then.
HighlightPicker::HighlightPicker() : stored_(ReadingHighlight::defaultHighlight().id) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (const ReadingHighlight& preset : ReadingHighlight::presets()) {
        auto* swatch = new SwatchButton(preset, this);
        connect(swatch, &QAbstractButton::clicked, this, [this, swatch] { picked(swatch); });
        swatches_.push_back(swatch);
        layout->addWidget(swatch);
    }
    layout->addSpacing(10);
    well_ = new QPushButton(this);
    well_->setObjectName(QStringLiteral("settings-highlight-well"));
    well_->setFixedSize(38, 22);
    well_->setToolTip(name(QStringLiteral("custom")));
    well_->setAccessibleName(name(QStringLiteral("custom")));
    // In a dialog an auto-default button can be pressed by Enter, which would open the colour
    // dialog.
    well_->setAutoDefault(false);
    connect(well_, &QPushButton::clicked, this, [this] { chooseInWell(); });
    layout->addWidget(well_);
    set(stored_);
}

QString HighlightPicker::name(const QString& id) {
    static const std::pair<const char*, const char*> names[] = {{"green", "Green"},   {"yellow", "Yellow"},
                                                                {"orange", "Orange"}, {"pink", "Pink"},
                                                                {"blue", "Blue"},     {"violet", "Violet"}};
    for (const auto& [key, title] : names)
        if (id == QLatin1String(key)) return L(QString::fromLatin1(title));
    return L("Custom colour");
}

// Keeps the resolved id, not the value passed in. A custom colour's id matches no preset, so every
// ring goes off and the well alone shows it.
void HighlightPicker::set(const QString& value) {
    const ReadingHighlight highlight = ReadingHighlight::resolve(value);
    stored_ = highlight.id;
    for (SwatchButton* s : swatches_) s->setSelected(s->preset().id == highlight.id);
    showWell(highlight.color);
}

// Remembers the colour so that chooseInWell can open the dialog on it.
void HighlightPicker::showWell(const RGBAColor& color) {
    wellColor_ = color;
    const QColor c = Paper::qcolor(color);
    well_->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid rgba(0,0,0,0.25); "
                                        "border-radius: 4px; }")
                             .arg(c.name()));
}

// onChange runs even if this swatch was already selected.
void HighlightPicker::picked(SwatchButton* swatch) {
    set(swatch->preset().id);
    if (onChange) onChange();
}

void HighlightPicker::wellChanged(const RGBAColor& color) {
    showWell(color);  // the well keeps the colour the user chose
    const QString value = ReadingHighlight::stored(color);
    // Choosing the colour already stored is not reported as a change.
    if (value == stored_) return;
    stored_ = ReadingHighlight::resolve(value).id;
    for (SwatchButton* s : swatches_) s->setSelected(s->preset().id == stored_);
    if (onChange) onChange();
}

void HighlightPicker::chooseInWell() {
    const QColor chosen = QColorDialog::getColor(Paper::qcolor(wellColor_), window(), name(QStringLiteral("custom")));
    // Cancelling the dialog returns an invalid colour, which leaves everything as it was.
    if (!chosen.isValid()) return;
    // Alpha is fixed at 1, so a chosen colour is opaque.
    wellChanged(RGBAColor{chosen.redF(), chosen.greenF(), chosen.blueF(), 1});
}
