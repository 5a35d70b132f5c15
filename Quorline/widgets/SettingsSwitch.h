#pragma once
// The titled on/off switch of every setting row. It draws no text: the row
// builders show `title()` as the row's label.
#include <QAbstractButton>

class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(const QString& title, QWidget* parent = nullptr);
    QString title() const { return title_; }
    QSize sizeHint() const override { return QSize(30, 17); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const QString title_;
};
