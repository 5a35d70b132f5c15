#pragma once
// The look shared by the small buttons that open a list or a picker: a
// push-button bezel, the title and a trailing up-and-down chevron.
#include <QSize>

class QPushButton;

namespace PopUpLook {
void paint(QPushButton* button);
QSize sizeHint(const QPushButton* button);
// The size the button needs to show `title` whole.
QSize sizeHint(const QPushButton* button, const QString& title);
// Small font, fixed height, accessible as a pop-up button.
void setUp(QPushButton* button);
}  // namespace PopUpLook
