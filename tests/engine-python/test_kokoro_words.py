"""Which written word each of the Kokoro model's phoneme tokens belongs to,
with libespeak-ng's real phonemes: a clause read whole joins words ("of the"
is one phoneme word) and links them ("reader a"), and every word after such a
join must still get its own tokens, in order."""

import unittest

import kokoro_tokens
import kokoro_words
import text_prep


class Vocab(dict):
    """Every character is a token of its own, as the model's vocabulary has them."""

    def __missing__(self, ch):
        self[ch] = len(self) + 1
        return self[ch]

    def __contains__(self, ch):
        return True


class WordTokens(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.phonemes = kokoro_tokens.Phonemes()

    def spoken(self, text, letter="a"):
        vocab = Vocab({" ": 1})
        tokens, spans = kokoro_tokens.tokenize(text, letter, self.phonemes, vocab)
        letters = {v: k for k, v in vocab.items()}
        words = text_prep.word_chunks(text)
        return [(words[k][2], "".join(letters[t] for t in tokens[a:b])) for a, b, k in spans]

    def test_joined_and_linked_words_keep_their_own_tokens(self):
        # (text, voice letter, the words that get tokens: those the clause
        # reads reduced, "a" here, are placed between their neighbours later)
        cases = [
            ("Sentence one tells the reader a little more of the story.", "a",
             "Sentence one tells the reader little more of the story"),
            ("He put it in the car and went out of the house.", "a",
             "He put it in the car and went out of the house"),
            ("Ella vive en la ciudad de la luz.", "e", "Ella vive en la ciudad de la luz"),
        ]
        for text, letter, words in cases:
            with self.subTest(text=text):
                spoken = self.spoken(text, letter)
                self.assertEqual(" ".join(w for w, _ in spoken), words, spoken)
                for word, phonemes in spoken:
                    self.assertTrue(phonemes.strip(" ˈˌ"), spoken)
                    self.assertFalse(phonemes.endswith(("ˈ", "ˌ")), spoken)

    def test_the_english_spellings_of_r_coloured_and_open_vowels_and_the_pronoun_i(self):
        spoken = dict(self.spoken("Her store on Thursday."))
        self.assertIn("ɜɹ", spoken["Her"])
        self.assertIn("ɔɹ", spoken["store"])
        self.assertNotIn("ː", "".join(spoken.values()))
        # British English keeps the length marks its voices were taught with.
        self.assertIn("ː", "".join(p for _, p in self.spoken("Her store on Thursday.", "b")))
        # The pronoun stressed in both: unstressed, the voices swallow it.
        for letter in "ab":
            self.assertEqual(self.spoken("I think I will.", letter)[0], ("I", "ˈI"), letter)



class WordTimes(unittest.TestCase):
    def test_a_word_of_a_frame_or_two_lasts_long_enough_to_be_lit(self):
        least = 100
        # (word times as (first, end, word), what they become)
        cases = [
            # the gap after it is enough
            ([(0, 20, 0), (150, 400, 1)], [(0, 100, 0), (150, 400, 1)]),
            # the next word spares what it can, keeping its own least
            ([(0, 20, 0), (40, 400, 1)], [(0, 100, 0), (100, 400, 1)]),
            ([(0, 20, 0), (40, 160, 1)], [(0, 60, 0), (60, 160, 1)]),
            # the last word is held to the end of the sound
            ([(0, 300, 0), (450, 470, 1)], [(0, 300, 0), (450, 500, 1)]),
            # long enough already
            ([(0, 120, 0), (120, 400, 1)], [(0, 120, 0), (120, 400, 1)]),
        ]
        for times, want in cases:
            with self.subTest(times=times):
                self.assertEqual(kokoro_words.lasting(times, least, 500), want)


if __name__ == "__main__":
    unittest.main()
