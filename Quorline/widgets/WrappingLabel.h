#pragma once
// A multi-line label that wraps at whatever width its layout gives it, its
// height following that width. Its colour may be a dynamic one, resolved at
// the appearance it paints in. Main thread.
#include <QLabel>
#include <optional>

#include "platform/desktop/Color.h"

class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(const QString& text = QString(), QWidget* parent = nullptr);

    // None: the palette's text colour.
    void setColor(std::optional<DynamicColor> color);
    const std::optional<DynamicColor>& color() const { return color_; }
    QColor resolvedColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<DynamicColor> color_;
};
