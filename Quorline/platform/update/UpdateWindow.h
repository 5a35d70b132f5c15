#pragma once
// The update framework's own window: the offered release with its notes and
// the Install, Skip and Later buttons, the download's progress, and the
// closing message. Main thread.
#include <QPointer>
#include <functional>

#include "platform/update/UpdateController.h"

class QWidget;
class QLabel;
class QTextBrowser;
class QProgressBar;
class QPushButton;

class UpdateWindow : public UpdateUserDriver {
public:
    explicit UpdateWindow(std::function<QString(const QString&)> translate);
    ~UpdateWindow() override;

    void showUpdate(const UpdateItem& item, const QString& running, bool userInitiated,
                    std::function<void(UpdateChoice)> choose) override;
    void showProgress(qint64 received, qint64 total) override;
    void showStatus(const QString& text) override;
    void showMessage(const QString& headline, const QString& detail, std::function<void()> closed) override;
    void close() override;
    void raise() override;

    QWidget* window() const;

private:
    void build();
    void present();
    void setButtons(bool offer, bool cancel, bool ok);
    QString tr(const char* text) const { return translate_(QString::fromUtf8(text)); }

    std::function<QString(const QString&)> translate_;
    QPointer<QWidget> window_;
    QLabel* headline_ = nullptr;
    QLabel* detail_ = nullptr;
    QTextBrowser* notes_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton *skip_ = nullptr, *later_ = nullptr, *install_ = nullptr, *cancel_ = nullptr, *ok_ = nullptr;
    std::function<void(UpdateChoice)> choose_;
    std::function<void()> closed_;
    bool closing_ = false;
};
