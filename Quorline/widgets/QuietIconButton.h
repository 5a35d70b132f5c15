#pragma once
// A borderless glyph button that brightens under the pointer (Home's gear and
// trash buttons): dim at rest, the heading colour while hovered.
#include <QAbstractButton>
#include <functional>

#include "platform/desktop/Color.h"
#include "widgets/Symbols.h"

class QuietIconButton : public QAbstractButton {
    Q_OBJECT
public:
    QuietIconButton(const QString& symbol, const QString& toolTip, std::function<void()> action,
                    QWidget* parent = nullptr);

    // Re-applies the glyph at another size (the gear uses 13).
    void setSymbolSize(double pointSize, Symbols::Weight weight = Symbols::Weight::regular);
    bool hasImage() const { return Symbols::has(symbol_); }
    const DynamicColor& tint() const { return *tint_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QString symbol_;
    double pointSize_ = 11;
    Symbols::Weight weight_ = Symbols::Weight::regular;
    const DynamicColor* tint_;
};
