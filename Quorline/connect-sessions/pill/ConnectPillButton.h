#pragma once
// The pill's own controls: a glyph or title button with a hover plate (the
// prominent play button always draws its accent plate), the client's icon
// (a drag handle) and the outline with the progress line. Main thread only.
#include <QAbstractButton>
#include <QWidget>
#include <optional>

#include "platform/desktop/Color.h"
#include "widgets/Symbols.h"

class ConnectPillButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr double diameter = 26;

    ConnectPillButton(const std::optional<QString>& symbol, const QString& label, const DynamicColor& tint,
                      QWidget* parent = nullptr);
    void setSymbol(const std::optional<QString>& name, double size = 12.5, Symbols::Weight weight = Symbols::Weight::semibold);
    // Tool tip and accessible name.
    void setLabel(const QString& label);
    const std::optional<QString>& symbol() const { return symbol_; }
    const DynamicColor& tint() const { return *tint_; }

    bool prominent = false;
    std::optional<double> capsuleWidth;
    bool capsuleFills = false;
    // A glyph drawn after the title ("chevron.up.chevron.down" on the voice button).
    std::optional<QString> trailingSymbol;
    QFont titleFont;
    bool hovering() const { return hovering_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    std::optional<QString> symbol_;
    double symbolSize_ = 12.5;
    Symbols::Weight weight_ = Symbols::Weight::semibold;
    const DynamicColor* tint_;
    bool hovering_ = false;
};

class ConnectPillIcon : public QWidget {
    Q_OBJECT
public:
    explicit ConnectPillIcon(QWidget* parent = nullptr);
    void setAppPath(const std::optional<QString>& path);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QIcon icon_;
};

class PillOverlay : public QWidget {
    Q_OBJECT
public:
    explicit PillOverlay(QWidget* parent = nullptr);
    double progress = 0;
    bool showsProgress = false;
    // The progress line's rectangle; empty when none is drawn.
    QRectF progressRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
};
