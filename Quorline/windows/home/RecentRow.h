#pragma once
// One clickable line of Home's recent lists: the item's preview, its age and
// the kind's glyph; acid under the pointer. A dictation row copies (its glyph
// turns into a tick for 1.2 s), a reading row replays. Main thread.
#include <QAbstractButton>
#include <functional>

#include "dictation/HistoryStore.h"

class PaperLabel;
class SymbolView;

class RecentRow : public QAbstractButton {
    Q_OBJECT
public:
    RecentRow(const HistoryItem& item, HistoryKind kind, std::function<void()> action, QWidget* parent = nullptr);

    HistoryKind kind() const { return kind_; }
    SymbolView* glyph() const { return glyph_; }
    PaperLabel* preview() const { return preview_; }
    PaperLabel* ago() const { return ago_; }
    bool isHovered() const { return hover_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void setHover(bool on);
    void activate();

    std::function<void()> run_;
    SymbolView* glyph_;
    PaperLabel* preview_;
    PaperLabel* ago_;
    HistoryKind kind_;
    bool hover_ = false;
};
