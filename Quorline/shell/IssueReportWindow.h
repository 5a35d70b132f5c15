#pragma once
// The "Report an Issue" form: a topic, an optional reply address, the
// description, a read-only preview of what is sent with it, an opt-in for the
// redacted log, and three ways out (send, copy, e-mail). Main thread only.
#include <QAction>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "shell/IssueReport.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class IssueReportWindow : public QWidget {
    Q_OBJECT
public:
    static IssueReportWindow* shared();
    // Builds the form on first use, then presents it with fresh facts.
    static void show();
    // Follows a change of the interface language: a hidden form is dropped
    // (the next `show` builds it anew), an open one is built again with what
    // was typed in it; one that is sending stays as it is.
    static void relocalize();
    // "Report Issue…" for a menu and for the Settings window.
    static std::unique_ptr<QAction> menuItem(QObject* parent = nullptr);
    static QPushButton* settingsButton(QWidget* parent = nullptr);

    // Seams with production defaults: the desktop's mailto handler (empty when
    // none is registered) and opening a mailto URL with it.
    static std::function<QString()> mailHandler;
    static std::function<bool(const QString&)> openMailto;

    bool isSending() const { return sending_ != nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    IssueReportWindow();
    static QString version();

    void present();
    int formMinimumHeight() const;
    void fitMinimumHeight();
    void resetForm();
    void updateButtons();
    void refreshPreview();
    void takeLog();
    std::optional<std::pair<QString, QString>> composed();
    void setStatus(const QString& text, bool error);
    void copyToPasteboard(const QString& subject, const QString& body);
    void finish(const IssueReport::Outcome& outcome);

    void sendTapped();
    void copyTapped();
    void emailTapped();
    void cancelTapped();
    void logToggled();
    void replyEdited();
    void textDidChange();

    QComboBox* topicPopup_ = nullptr;
    QPlainTextEdit* messageView_ = nullptr;
    QLineEdit* replyField_ = nullptr;
    QPlainTextEdit* diagnosticsView_ = nullptr;
    QCheckBox* logCheck_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPushButton* emailButton_ = nullptr;
    QPushButton* sendButton_ = nullptr;

    IssueReport::Fields fields_;
    std::optional<QString> log_;
    bool delivered_ = false;
    std::shared_ptr<IssueReport::Task> sending_;
    int sendCount_ = 0;
};
