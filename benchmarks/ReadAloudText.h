#pragma once
// A plain English text of about five minutes read aloud, no sentence said
// twice: a recogniser that hears a reading of it has no repeats to loop on,
// and its words wrong show the voice, not the text.
#include <QString>

namespace bench {

inline QString readAloudText() {
    return QStringLiteral(
        "The harbour town wakes slowly on a winter morning. Before the sun clears the hills, the baker has "
        "already lit his ovens, and the smell of warm bread drifts down the narrow street towards the water. "
        "A few fishing boats rock against the stone wall, their ropes creaking in the cold wind. An old man in "
        "a green coat walks his dog along the pier, stopping now and then to look at the grey sky. He has "
        "done this every day for as long as anyone can remember. At the corner, the newsagent pulls up his "
        "shutters and stacks the morning papers on a wooden table outside the door. Children in bright scarves "
        "hurry past on their way to school, laughing and pushing each other into the puddles. "
        "By nine o'clock the market square is full of stalls. One woman sells apples and pears from the "
        "orchards up the valley, another sells cheese wrapped in paper, and a young couple offer honey in "
        "small glass jars. A man with a loud voice calls out the price of his potatoes to anyone who will "
        "listen. Visitors wander between the tables, tasting samples and asking where things were grown. "
        "Most of the traders know each other well, and they share coffee from a large flask while they wait "
        "for customers. When it starts to rain, everyone pulls plastic sheets over their goods and carries "
        "on as if nothing had happened. "
        "The library stands on the hill above the square, a tall building with wide windows and a heavy "
        "front door. Inside it is quiet and warm. Students sit at long tables with their books spread out in "
        "front of them, and a retired teacher reads the local history shelf, one volume at a time. The "
        "librarian knows which readers like mysteries and which prefer travel stories, and she often puts a "
        "new book aside for someone before they have even asked. On Thursday afternoons she runs a reading "
        "group for small children, who sit on cushions in a circle and listen to stories about dragons, "
        "pirates and clever foxes. "
        "In the afternoon the wind drops and the sea turns calm. Boats that stayed in the harbour all morning "
        "head out past the lighthouse, leaving white trails behind them. A painter sets up an easel on the "
        "beach and tries to catch the colour of the water before the light changes again. Further along the "
        "shore, a group of friends collect driftwood for a fire they plan to light in the evening. Gulls "
        "circle overhead, waiting for the fishermen to return with something worth stealing. "
        "The lighthouse keeper has retired, and the light now turns on by itself at dusk, but his daughter "
        "still climbs the spiral stairs once a week to clean the glass. She says the view from the top is "
        "the best in the county. On a clear day you can see the islands to the west and the mountains to the "
        "north, and at night the lights of the villages along the coast look like a string of pearls. She "
        "keeps a notebook of every ship she sees, and after many years it has become a record of how the "
        "town has changed. "
        "As evening falls, the cafes along the waterfront fill up with people coming home from work. "
        "Someone plays a guitar near the fountain, and a few couples dance on the cobbles. The smell of fried "
        "fish and onions hangs in the air. Lamps come on one by one along the promenade, and their reflections "
        "shiver on the dark water. The fishing boats return, their decks crowded with boxes, and the crews "
        "shout to each other as they tie up for the night. "
        "Later still, when the streets are empty, the town settles into silence. Only the sound of the waves "
        "and the occasional bark of a dog can be heard. The baker sets his alarm for four in the morning, the "
        "newsagent counts the day's takings, and the librarian locks the heavy door on the hill. Up in the "
        "lighthouse the lamp keeps turning, sweeping its beam across the sea, as it has done for more than a "
        "hundred years. Tomorrow the whole town will wake and begin again, much as it always has, and much as "
        "it probably always will.");
}

}  // namespace bench
