#pragma once
// The onboarding window: five pages (reading languages; Accessibility while
// the voices download; trying the read shortcut on a sample paragraph;
// trying dictation in a box; the two shortcuts). It holds no model: the
// application builds a `WelcomeState` and pushes it in with `apply` whenever
// a field changes, and receives every decision through the callbacks (an
// unset one is skipped). It never saves settings and never closes itself.
// The first `apply` picks the starting page; afterwards only Next, Back, the
// tiles and the skip buttons move the page. Main thread only.
//
// Wiring for the application:
//  - `onGrant(permission)`: "Turn On…" or "Look Again"; the application
//    explains how to turn the bus on, or looks again, then applies the state.
//  - `onStartEarly`: "Start now" (start with the system voices).
//  - `onLanguagesChange(list)` / `onLanguagesConfirmed`: the languages page.
//  - `onRebindRead(combo)` / `onRebindVoiceKey(combo)`: the trouble hint's
//    recorder captured a new shortcut.
//  - `onDone`: "Start using Quorline"; `onClose`: the window is closing.
//  - State fields the application keeps up to date: `readerOpen` (the
//    reading panel is on screen), `triedRead` (a read shortcut read text),
//    `dictating` (the voice key is held), `triedDictation` (a take landed).
//
// Written in WelcomeWindow.cpp (the window and its page moves),
// WelcomePages.cpp (each page), WelcomeParts.cpp (the blocks pages share)
// and WelcomeSamples.cpp (the read page's sample paragraphs).
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "platform/queues/NotificationCenter.h"
#include "widgets/StepRow.h"
#include "windows/home/HomeView.h"
#include "windows/welcome/WelcomeState.h"

class BrandButton;
class LanguageListEditor;
class ChoiceTile;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTextEdit;
class QTimer;
class QVBoxLayout;
class WrappingLabel;

class WelcomeWindow : public QWidget {
    Q_OBJECT
public:
    enum class Page { languages = 0, setup = 1, read = 2, dictate = 3, done = 4 };

    WelcomeWindow();
    ~WelcomeWindow() override;

    std::function<void(HomeView::Permission)> onGrant;
    std::function<void()> onDone;
    std::function<void()> onClose;
    std::function<void()> onStartEarly;
    std::function<void(const KeyCombo&)> onRebindVoiceKey;
    std::function<void(const KeyCombo&)> onRebindRead;
    std::function<void(const std::vector<LanguagePref>&)> onLanguagesChange;
    std::function<void()> onLanguagesConfirmed;

    // The onboarding look of the reading-language list, kept for the
    // window's lifetime.
    LanguageListEditor* languageEditor() const { return languageEditor_; }

    void apply(const WelcomeState& state);
    const WelcomeState& state() const { return state_; }
    std::optional<Page> page() const { return page_; }

    // The sample paragraph of the state's languages.
    QString sampleText() const;
    // The paragraph of the first code whose two first letters have one;
    // English when none has.
    static QString sample(const QStringList& codes);
    // Renders a fresh window for the state (never shown) to a PNG file.
    static bool snapshot(const QString& path, const WelcomeState& state, bool dark);
    // State lines for the interface driver.
    QStringList driverState() const;

    // Actions, as the window's controls send them.
    void goBack();
    void goNext();
    void finish();
    void startEarly();
    void grantAX();
    void grantMic();
    void skipDictationPage();
    void copySample();
    void showTrouble();

    BrandButton* navBack() const { return navBack_; }
    BrandButton* navNext() const { return navNext_; }
    ChoiceTile* startTile() const { return startTile_; }
    ChoiceTile* waitTile() const { return waitTile_; }
    QWidget* corner() const { return corner_; }
    QLabel* cornerLabel() const { return cornerLabel_; }
    QWidget* troubleButton() const { return troubleButton_; }
    QWidget* troubleRow() const { return troubleRow_; }
    QTimer* troubleTimer() const { return troubleTimer_; }
    QTextEdit* sampleView() const { return sampleView_; }
    QPlainTextEdit* dictateField() const { return dictateField_; }
    QWidget* dictateWait() const { return dictateWait_; }
    QLabel* dictateWaitLabel() const { return dictateWaitLabel_; }
    QProgressBar* dictateWaitBar() const { return dictateWaitBar_; }
    QWidget* dictateSuccess() const { return dictateSuccess_; }
    QWidget* skipWithoutMic() const { return skipWithoutMic_; }
    WrappingLabel* languageNote() const { return languageNote_; }
    const std::vector<StepRow*>& readSteps() const { return readSteps_; }
    const std::vector<StepRow*>& dictateSteps() const { return dictateSteps_; }
    QWidget* phaseBox() const { return phaseBox_; }

    // "Setting up %d%%"-style percentages and the wait tile's remaining time.
    static std::optional<QString> remainingText(std::optional<double> seconds);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Keycap {
        QWidget* view;
        QLabel* label;
    };
    void moveTo(std::optional<Page> page);
    void rebuildPage();
    // The window's height: 540 by 480, or the tallest page's, from the first
    // page on; it never gets shorter while the window is open.
    void fitHeight();
    void fitEveryPage();
    int neededHeight();
    void updatePage();
    void updateCorner();
    void relocalize();
    std::vector<QWidget*> editorParts() const;

    void buildLanguages();
    void buildSetup();
    void updateSetup();
    void buildRead();
    void buildDictate();
    void buildDone();
    void updateLanguages();
    void updateRead();
    void updateDictate();
    void sampleSelectionChanged();
    void placeDictateWait();

    void add(QWidget* view);
    void addSpacing(int points);
    Keycap keycap(const QString& text);
    std::vector<QWidget*> stepViews(const QString& text, QWidget* around);
    std::pair<QWidget*, QWidget*> permissionCard(const QString& symbol, const QString& title, const QString& why,
                                                 HomeView::Permission permission);
    QWidget* shortcutCard(const QString& key, const QString& verb, const QString& detail);
    void setTrailing(QWidget* area, bool granted, HomeView::Permission permission);
    QWidget* linkButton(const QString& title, std::function<void()> action);

    WelcomeState state_;
    std::optional<Page> page_;
    bool pageChosen_ = false;
    bool readCopied_ = false;
    bool sawReaderOpen_ = false;
    bool readerPutAway_ = false;
    bool heldVoiceKey_ = false;

    LanguageListEditor* languageEditor_ = nullptr;
    WrappingLabel* languageNote_ = nullptr;
    QWidget* phaseBox_ = nullptr;
    QVBoxLayout* phaseLayout_ = nullptr;
    BrandButton* navBack_ = nullptr;
    BrandButton* navNext_ = nullptr;
    bool nextFinishes_ = false;
    QWidget* choiceRow_ = nullptr;
    ChoiceTile* waitTile_ = nullptr;
    ChoiceTile* startTile_ = nullptr;
    QProgressBar* cornerRing_ = nullptr;
    QLabel* cornerLabel_ = nullptr;
    QWidget* corner_ = nullptr;
    QWidget* content_ = nullptr;

    QPointer<QWidget> dictateWait_;
    QLabel* dictateWaitLabel_ = nullptr;
    QProgressBar* dictateWaitBar_ = nullptr;
    QWidget* skipDictation_ = nullptr;
    QWidget* skipWithoutMic_ = nullptr;
    bool dictationWasWaiting_ = false;
    QWidget* axTrailing_ = nullptr;
    QLabel* setupHeading_ = nullptr;
    int tallest_ = 480;
    bool measuring_ = false;  // building every page in turn to measure it
    QWidget* micTrailing_ = nullptr;
    QTextEdit* sampleView_ = nullptr;
    QLabel* readKeycap_ = nullptr;
    std::vector<StepRow*> readSteps_;
    QLabel* dictateKeycap_ = nullptr;
    QPlainTextEdit* dictateField_ = nullptr;
    std::vector<StepRow*> dictateSteps_;
    QWidget* dictateSuccess_ = nullptr;
    QWidget* troubleButton_ = nullptr;
    QWidget* troubleRow_ = nullptr;
    QTimer* troubleTimer_ = nullptr;
    QPointer<QWidget> waitAnchor_;
    NotificationCenter::Token languageObserver_;
};
