#pragma once
// The small button that shows the chosen voice's name and opens the voice
// picker in a pop-over. `displayName` is the one rule by which the
// application names a voice from its id. Main thread only.
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "widgets/Popover.h"
class VoicePickerController;

class VoicePickerButton : public QPushButton {
    Q_OBJECT
public:
    explicit VoicePickerButton(bool compact = true, QWidget* parent = nullptr);
    ~VoicePickerButton() override;

    std::function<void(const QString&)> onPick;
    std::function<QStringList()> declared = [] { return QStringList(); };
    std::optional<QString> fixedLanguage;
    std::function<QStringList()> currentVoices;

    QString selectedID() const { return selectedID_; }
    void select(const QString& id);
    // Opens the picker, or closes it when open.
    void open();
    bool isOpen() const;
    // The open picker, for checks and tests.
    VoicePickerController* picker() const;

    static QString displayName(const QString& voiceID);
    // Renders the picker into a PNG file; false when it cannot be written.
    // `dark` forces an appearance; none draws in the application's.
    static bool snapshot(const QString& path, const QStringList& declared, const QStringList& current,
                         const QString& scrolledTo, std::optional<bool> dark = std::nullopt);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void popoverDidClose();

    QString selectedID_;
    QPointer<Popover> popover_;
    std::shared_ptr<void> catalogChanged_;
};
