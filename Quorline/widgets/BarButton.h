#pragma once
// The button of the reading panel's bar: a soft pill whose strength shows
// rest, on and pressed, in the light and the dark appearance, with room
// around its title or symbol. Main thread only.
#include <QPushButton>
#include <QSizeF>

class BarButton : public QPushButton {
    Q_OBJECT
public:
    enum class Bezel { standard, accessoryBarAction = 12 };

    explicit BarButton(QWidget* parent = nullptr);

    // This desktop has no system pill to borrow: the button draws its own.
    static constexpr bool drawsOwnPill = true;
    static constexpr double cornerRadius = 6;

    // The room a bar button gives its content: 12 pt each side for a symbol,
    // 10 pt for a title, 24 pt tall.
    static QSizeF padded(const QSizeF& content, bool symbolOnly);
    static double fillAlpha(bool on, bool pressed, bool dark);

    Bezel bezelStyle() const { return bezel_; }
    void setBezelStyle(Bezel style);
    // A symbol face (its image only); the label becomes the accessible name
    // and the title when the set has no such symbol.
    void setSymbol(const QString& name, const QString& label);
    bool showsImageOnly() const { return !symbol_.isEmpty(); }
    bool showsOnFill() const { return isCheckable() && isChecked(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    bool pillMode() const { return drawsOwnPill && bezel_ == Bezel::accessoryBarAction; }
    void refreshIcon();

    Bezel bezel_ = Bezel::standard;
    QString symbol_;
};
