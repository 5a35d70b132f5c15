#pragma once
// The "Before you start" window: the licence terms with Agree and Quit.
// Closing it without agreeing ends the application, as Quit does.
#include <QDialog>
#include <functional>

class QPushButton;
class QTextEdit;
struct Prefs;

class TermsWindow : public QDialog {
    Q_OBJECT
public:
    TermsWindow();

    std::function<void()> onAgree;
    bool agreed() const { return agreed_; }
    QPushButton* agreeButton() const { return agree_; }
    QPushButton* quitButton() const { return quit_; }
    QTextEdit* textView() const { return text_; }

    // Ends the process; the checks replace it.
    static std::function<void()> terminate;

    // Shows the window when the terms need accepting and blocks until the
    // user agrees (recording the version and time in the settings) or quits.
    static void acceptIfNeeded(Prefs& prefs);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;  // Escape is Quit

private:
    void agreeTapped();
    bool agreed_ = false;
    QPushButton* agree_ = nullptr;
    QPushButton* quit_ = nullptr;
    QTextEdit* text_ = nullptr;
};
