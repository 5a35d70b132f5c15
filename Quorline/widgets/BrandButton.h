#pragma once
// The application's own push button: 34 points high, at least 84 wide, a
// rounded 1.5-point outline; the prominent form is filled with the accent
// and inked dark, the same in light and dark appearance. Disabled it is
// drawn at 45% and shows no pointing hand. Main thread.
#include <QPushButton>

class BrandButton : public QPushButton {
    Q_OBJECT
public:
    BrandButton(const QString& title, bool prominent, QWidget* parent = nullptr);

    bool prominent() const { return prominent_; }
    // 1.0 enabled, 0.45 disabled.
    double alphaValue() const { return isEnabled() ? 1.0 : 0.45; }
    double cornerRadius() const { return radius_; }
    void setCornerRadius(double radius);
    double borderWidth() const { return border_; }
    void setBorderWidth(double width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    bool prominent_;
    double radius_ = 8;
    double border_ = 1.5;
};
