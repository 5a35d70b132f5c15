#pragma once
// One glyph of the icon set in a palette colour, resolved when it paints.
// An unknown or empty name shows nothing.
#include <QWidget>
#include <optional>

#include "platform/desktop/Color.h"
#include "widgets/Symbols.h"

class SymbolView : public QWidget {
    Q_OBJECT
public:
    explicit SymbolView(QWidget* parent = nullptr);

    void setSymbol(const QString& name, double pointSize, Symbols::Weight weight = Symbols::Weight::regular);
    QString symbol() const { return name_; }
    double pointSize() const { return pointSize_; }
    // Whether a glyph is shown.
    bool hasImage() const { return Symbols::has(name_); }
    void setColor(std::optional<DynamicColor> color);
    const std::optional<DynamicColor>& color() const { return color_; }
    QColor resolvedColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString name_;
    double pointSize_ = 12;
    Symbols::Weight weight_ = Symbols::Weight::regular;
    std::optional<DynamicColor> color_;
};
