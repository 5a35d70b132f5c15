#pragma once
// Stock controls that show as they should on a dark ground. The stock style
// draws a check box's box and a radio button's circle with the ground made
// darker and the dark field colour, so unchecked they vanish; and a scroll
// bar's groove and handle both from the button colour, a light column with a
// handle that hardly stands out. Light is drawn as it is. Main thread.
class QAbstractButton;
class QAbstractScrollArea;

namespace DarkControls {

// A check box or radio button: a lighter outline and fill when dark.
void apply(QAbstractButton* button);
// The area's scroll bars: the groove is the ground, the handle a mid grey.
void applyToScrollBars(QAbstractScrollArea* area);

}  // namespace DarkControls
