#pragma once
// A one-line text label in a palette colour (resolved when it paints),
// truncated at the tail when narrower than its text.
#include <QWidget>
#include <optional>

#include "platform/desktop/Color.h"

class PaperLabel : public QWidget {
    Q_OBJECT
public:
    explicit PaperLabel(const QString& text = QString(), QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    // None: the palette's text colour.
    void setColor(std::optional<DynamicColor> color);
    const std::optional<DynamicColor>& color() const { return color_; }
    // The colour at the widget's appearance.
    QColor resolvedColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;
    double oneLineWidth() const;

    QString text_;
    std::optional<DynamicColor> color_;
};
