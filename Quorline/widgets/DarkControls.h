#pragma once
// Stock controls that show as they should on a dark ground. The stock style
// draws a check box's box and a radio button's circle with the ground made
// darker and the dark field colour, so unchecked they vanish; and a scroll
// bar's groove and handle both from the button colour, a light column with a
// handle that hardly stands out (in light, a groove darker than its handle,
// which reads as a handle at the far end). Main thread.
class QAbstractButton;
class QAbstractScrollArea;

namespace DarkControls {

// A check box or radio button: a lighter outline and fill when dark.
void apply(QAbstractButton* button);
// The area's scroll bars, in either appearance: the groove is the ground,
// the handle a grey that stands out of it.
void applyToScrollBars(QAbstractScrollArea* area);

}  // namespace DarkControls
