#pragma once
// One English sentence of about 700 characters, with commas and no other
// mark that ends it early: longer than the engine makes at once, so the
// reader makes it in pieces.
#include <QString>

namespace readingtest {

inline QString longSentence() {
    return QStringLiteral(
        "When the old lighthouse keeper finally climbed the winding stairs that evening, carrying a lantern in one "
        "hand and a tin of oil in the other, he paused at every narrow window to look out over the grey water, where "
        "the fishing boats were coming home one by one through the rising fog, their small lights swaying with the "
        "swell, and he thought about the many winters he had spent up there alone, listening to the wind beat "
        "against the glass, counting the ships that passed in the night, writing their names in a thick blue "
        "notebook that nobody else had ever read, and wondering whether the new keeper who would come in the spring "
        "would care for the lamp and the long climb and the quiet as much as he had cared for them.");
}

}  // namespace readingtest
