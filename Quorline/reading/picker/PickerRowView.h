#pragma once
// One line of the voice picker: a language heading, or a voice with its
// check mark, name, system-voice badge, gender and play button. A voice in
// use is drawn on the accent fill.
#include <QWidget>
#include <functional>

#include "reading/picker/VoicePickerController.h"

class SymbolView;
class QAbstractButton;

class PickerRowView : public QWidget {
    Q_OBJECT
public:
    enum class Sample { idle, loading, playing };

    PickerRowView(const VoicePickerController::PickerRow& row, int index, bool first, bool current,
                  QWidget* parent = nullptr);

    bool current() const { return current_; }
    void setSample(Sample state);
    Sample sample() const { return sample_; }
    // The symbol the play button shows.
    QString playSymbol() const;
    QAbstractButton* playButton() const { return play_; }

    std::function<void()> onClick;
    std::function<void()> onPlay;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool current_ = false;
    Sample sample_ = Sample::idle;
    QAbstractButton* play_ = nullptr;
};
