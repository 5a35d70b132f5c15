#pragma once
// The application's one floating window. In home mode it shows the Home
// card; in reading mode the text being read, the word the voice is on and a
// bar of controls. It decides nothing about reading: every control calls a
// callback and every change of what it shows comes through a setter. It
// takes the keys only when asked to, and gives them back. Main thread only.
//
// Its bar is a PanelBar and its frames are a PanelGeometry's: the methods
// here that belong to them only forward. The panel is written in
// OverlayPanel.cpp (construction, modes, showing, keys and window events)
// and OverlayPanelHighlight.cpp (the text, its highlight and follow-along).
#include <QEasingCurve>
#include <QRectF>
#include <QString>
#include <QTextCharFormat>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/AttributedText.h"
#include "core/ReadingHighlight.h"
#include "core/TextRange.h"
#include "reading/panel/FollowAlong.h"
#include "reading/panel/PanelBar.h"
#include "reading/panel/PanelGeometry.h"
#include "widgets/AttributedDocument.h"

class BarButton;
class BusySpinner;
class PanelFocus;
class ChoiceButton;
class QLabel;
class QuietIconButton;
class QTextDocument;
class ReadingTextView;
class VoicePickerButton;

class OverlayPanel : public QWidget {
    Q_OBJECT
public:
    enum class Mode { home = 0, reading = 1 };

    using ReadAsItem = PanelBar::ReadAsItem;
    // What is painted at the word, the word's ink and the wash (probe for checks).
    struct Paint {
        std::optional<RGBAColor> background, ink, wash;
    };

    OverlayPanel();
    ~OverlayPanel() override;

    std::function<void()> onPlayToggle, onPrev, onNext;
    std::function<void(double)> onSpeed;
    std::function<void(const QString&)> onVoice;
    std::function<void(const std::optional<QString>&)> onReadAs;
    std::function<void(int)> onSeekChar;
    std::function<void()> onSettings, onHome, onClose;
    std::function<void(double)> onTextSize;
    std::function<void(bool)> onFollowToggle;
    // Frames below are in the stored form: origin at the bottom left of the
    // primary screen, y upwards.
    std::function<void(const QRectF&)> onFrameChange;
    std::function<std::optional<QRectF>(Mode)> savedFrame;
    std::function<void(Mode, const QRectF&)> onModeFrameChange;

    Mode mode() const { return mode_; }
    void setMode(Mode mode, bool animated);
    // Brings the panel up on the desktop the user is looking at. Making it
    // key gives it the keyboard focus: here a window cannot take keys without
    // taking the focus from the application in front, so the window that had
    // them gets them back once the panel is put away or its reading ends.
    void showOnActiveSpace(bool makingKey, bool activating);
    // Orders the panel out (except a reader opened over a visible Home card),
    // then reports onClose.
    void dismiss();
    // The reading came to its end: a reader the user has not clicked since it
    // was shown gives the keys back and goes behind the other windows; Esc
    // still puts it away.
    void readingEnded();
    // Hides the panel, handing the keys back to the window it took them from.
    void orderOut();

    QRectF frame() const;
    // Sets the frame at once (ending a frame animation in progress).
    void setFrame(const QRectF& frame);
    // Moves to `frame` over `seconds` on `curve` while the panel is visible
    // and the desktop allows motion; otherwise at once. `done` runs once the
    // frame is there (also when a later frame change cuts the move short).
    void animateFrame(const QRectF& frame, double seconds, QEasingCurve::Type curve, std::function<void()> done = {});
    bool isAnimatingFrame() const { return geometry_->isAnimating(); }
    // The least frame size the reading layout fits in (the whole bar shown).
    QSizeF readingMinimumSize() const;
    // Forces (true) or forbids (false) Reduce Motion; unset follows the desktop.
    std::optional<bool> reduceMotionOverride;
    static constexpr double kModeChangeSeconds = 0.2;
    static constexpr double kResizeSeconds = 0.25;

    // Shows display text (styled Markdown or plain), forgetting the highlight
    // and scrolling to the top. Ranges given to the panel and reported by it
    // are offsets of this text, whatever the document makes of them.
    void setContent(const AttributedText& text);
    void setContent(const QString& text);
    // The same text in new styles (a new text size): the highlight, the wash
    // and the word in view stay.
    void restyleContent(const AttributedText& text);
    const AttributedText& content() const { return content_; }
    // Where a display range lies in the text view's document; none outside the text.
    std::optional<TextRange> documentRange(const TextRange& display) const;
    void setPlaying(bool playing);
    void setStatus(const std::optional<QString>& status);
    void setBusy(const std::optional<QString>& text);
    bool busyBannerVisible() const;
    QRect busyBannerFrame() const;
    // One line for diagnostics: the panel's frame, the banner's, its parent's
    // bounds and the first scroll area beside the banner.
    QString busyBannerDebug() const;
    // "light", "dark", anything else follows the desktop.
    void setAppearance(const QString& name);
    void setVoices(const QString& selected, const QString& language);
    void selectVoice(const QString& id);
    void setReadAs(const std::vector<ReadAsItem>& items, const QString& detected,
                   const std::optional<QString>& selected);
    QStringList readAsTitles() const;
    void selectSpeed(double speed);

    // Word and sentence highlighting: painted over the text without touching
    // its layout, so a step costs little on a long text.
    void highlight(const std::optional<TextRange>& word);
    void highlightSentence(const std::optional<TextRange>& sentence);
    const std::optional<TextRange>& highlighted() const { return highlighted_; }
    const ReadingHighlight& readingHighlight() const { return readingHighlight_; }
    void setReadingHighlight(const ReadingHighlight& highlight);
    void setFollowing(bool on);
    const FollowAlong& follow() const { return follow_; }
    Paint highlightPaint(std::optional<int> washAt = std::nullopt) const;
    // Whether a range of the text lies wholly inside the visible part.
    bool isVisible(const TextRange& range) const;
    using QWidget::isVisible;
    static QImage followGlyph(bool on, double side = 18);

    void sizeHomeToFit();
    static void fitToScrollWidth(ReadingTextView* view);

    ReadingTextView* textView() const { return textView_; }
    PanelBar* bar() const { return bar_; }
    BarButton* playButton() const { return bar_->playButton(); }
    BarButton* followButton() const { return bar_->followButton(); }
    BarButton* sizeButton() const { return bar_->sizeButton(); }
    ChoiceButton* speedPopup() const { return bar_->speedPopup(); }
    ChoiceButton* readAsPopup() const { return bar_->readAsPopup(); }
    VoicePickerButton* voicePicker() const { return bar_->voicePicker(); }
    QLabel* statusLabel() const { return bar_->statusLabel(); }
    BusySpinner* busySpinner() const { return busySpinner_; }
    // The Home card shown in home mode. The panel's owner gives it (the
    // windows' Home view); until then an empty card of the least height.
    QWidget* homeContent() const { return homeContent_; }
    // Takes the card over (the panel becomes its parent); the previous one
    // is deleted. Main thread.
    void setHomeContent(QWidget* content);
    std::optional<QRectF> compactFrame() const { return geometry_->compactFrame(); }
    // The close control: the reader's acts as Escape, Home's closes the card.
    QuietIconButton* closeButton() const { return closeButton_; }

    void toggleSize();

protected:
    void keyPressEvent(QKeyEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void hideEvent(QHideEvent*) override;
    void moveEvent(QMoveEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillContent();
    // A press on the background or the text margin moves the panel; one at
    // its edge resizes it (through the window manager).
    bool pressToMoveOrResize(QWidget* at, QMouseEvent* event);
    void appearanceChanged();
    void buildReadingContent();
    void attach(QWidget* content);
    void placeCloseButton();
    void closeClicked();
    void panelKey(int key);
    void updateSizeButton();
    void refreshFollowFace();
    void followToggled();
    void userScrolled();
    void repaintHighlights();
    void scrollToRange(const TextRange& range);
    QRect lineAbove(const QRect& wordStart) const;
    bool withinText(const TextRange& range) const;
    void refreshMinimumSize();

    // Built first: every frame change, the first included, goes through it.
    std::unique_ptr<PanelGeometry> geometry_;
    ReadingTextView* textView_ = nullptr;
    PanelBar* bar_ = nullptr;
    QWidget* busyBanner_ = nullptr;
    QLabel* busyLabel_ = nullptr;
    BusySpinner* busySpinner_ = nullptr;
    AttributedText content_;
    DisplayPositions positions_;
    std::optional<bool> shownDark_;
    std::shared_ptr<void> appearanceObserver_, compositingObserver_;
    QWidget* readingContent_ = nullptr;
    QWidget* homeContent_ = nullptr;
    QuietIconButton* closeButton_ = nullptr;

    std::optional<TextRange> highlighted_;
    std::optional<TextRange> washed_;
    ReadingHighlight readingHighlight_ = ReadingHighlight::defaultHighlight();
    FollowAlong follow_;
    std::optional<std::pair<bool, bool>> shownFollowing_;
    Mode mode_ = Mode::reading;
    bool homeUnderneath_ = false;
    // The user clicked the panel since it was last shown.
    bool userEngaged_ = false;
    std::unique_ptr<PanelFocus> focus_;
};
