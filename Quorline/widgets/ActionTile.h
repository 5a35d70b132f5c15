#pragma once
// A tile that names an action with its glyph and shows the key that starts it
// in a key cap, or a note in its place (then the whole tile is dimmed).
#include <optional>

#include "widgets/PaperView.h"

class PaperLabel;
class SymbolView;
class YieldingLabel;

class ActionTile : public PaperView {
    Q_OBJECT
public:
    ActionTile(const QString& symbol, const QString& title, const QString& key, const std::optional<QString>& note,
               QWidget* parent = nullptr);

    // 0.5 when a note is shown, else 1.
    double alphaValue() const { return alpha_; }
    SymbolView* icon() const { return icon_; }
    PaperLabel* titleLabel() const { return title_; }
    // The note line, or none when the key cap is shown.
    PaperLabel* noteLabel() const { return note_; }
    PaperView* keyCap() const { return keyCap_; }
    YieldingLabel* keyLabel() const { return key_; }

private:
    double alpha_ = 1;
    SymbolView* icon_ = nullptr;
    PaperLabel* title_ = nullptr;
    PaperLabel* note_ = nullptr;
    PaperView* keyCap_ = nullptr;
    YieldingLabel* key_ = nullptr;
};
