#pragma once
// Everyday sentences, as users have them read: the English voices are judged
// on how well a recogniser hears them.
#include <QString>
#include <vector>

inline const std::vector<QString>& everydaySentences() {
    static const std::vector<QString> sentences = {
        "Thank you for your message, I will call you tomorrow morning.",
        "The meeting has been moved to next Tuesday at ten.",
        "Please remember to bring your passport to the airport.",
        "The weather will be cold and windy for the rest of the week.",
        "She opened the door and walked into the kitchen.",
        "We need to buy bread, milk and a dozen eggs.",
        "The children played in the park until it was dark.",
        "He reads the newspaper every day before breakfast.",
        "Our train leaves from the central station at noon.",
        "The doctor said that I should drink more water.",
    };
    return sentences;
}
