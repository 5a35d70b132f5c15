#pragma once
// The Home card the reading panel shows in home mode. The application shell
// fills it; until then it is an empty card of the Home card's least height.
#include <QWidget>

class HomeView : public QWidget {
    Q_OBJECT
public:
    explicit HomeView(QWidget* parent = nullptr) : QWidget(parent) {}
    QSize sizeHint() const override { return {360, 240}; }
};
