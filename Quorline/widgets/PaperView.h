#pragma once
// The rounded surface every card, tile, dot and key cap is made of: filled
// and optionally edged with palette colours, resolved each time it paints, so
// an appearance change repaints it with no code of the caller.
#include <QWidget>
#include <optional>

#include "platform/desktop/Color.h"

class PaperView : public QWidget {
    Q_OBJECT
public:
    explicit PaperView(QWidget* parent = nullptr);

    const std::optional<DynamicColor>& fill() const { return fill_; }
    void setFill(std::optional<DynamicColor> fill);
    const std::optional<DynamicColor>& edge() const { return edge_; }
    void setEdge(std::optional<DynamicColor> edge);
    double edgeWidth() const { return edgeWidth_; }
    void setEdgeWidth(double width);
    double radius() const { return radius_; }
    void setRadius(double radius);

    // The border drawn: `edgeWidth` while an edge colour is set, else 0.
    double borderWidth() const { return edge_ ? edgeWidth_ : 0; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<DynamicColor> fill_;
    std::optional<DynamicColor> edge_;
    double edgeWidth_ = 1;
    double radius_ = 0;
};
