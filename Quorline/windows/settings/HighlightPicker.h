#pragma once
// The reading-highlight colour chooser: one swatch per preset and a colour
// well for any other colour. `stored` is the value as the settings keep it
// (a preset id or "#rrggbb"). Main thread.
#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <vector>

#include "core/ReadingHighlight.h"

class QPushButton;

class HighlightPicker : public QWidget {
    Q_OBJECT
public:
    class SwatchButton : public QAbstractButton {
    public:
        explicit SwatchButton(const ReadingHighlight& preset, QWidget* parent = nullptr);
        const ReadingHighlight& preset() const { return preset_; }
        bool isSelected() const { return selected_; }
        void setSelected(bool selected);
        QSize sizeHint() const override { return {22, 22}; }

    protected:
        void paintEvent(QPaintEvent*) override;

    private:
        ReadingHighlight preset_;
        bool selected_ = false;
    };

    HighlightPicker();

    // Shows a stored value (an unknown one shows the default preset); does not
    // report it.
    void set(const QString& value);
    const QString& stored() const { return stored_; }
    const std::vector<SwatchButton*>& swatches() const { return swatches_; }
    QPushButton* well() const { return well_; }
    // A colour chosen in the well (the dialog's answer; checks call it directly).
    void wellChanged(const RGBAColor& color);
    // The display name of a preset id; any other id is a custom colour.
    static QString name(const QString& id);

    std::function<void()> onChange;

private:
    void picked(SwatchButton* swatch);
    void showWell(const RGBAColor& color);
    void chooseInWell();

    QString stored_;
    std::vector<SwatchButton*> swatches_;
    QPushButton* well_ = nullptr;
    RGBAColor wellColor_;
};
