"""The engine's parsers of outside input, each given hostile input: JSON from
clients and helpers, the settings a client puts, and the recogniser's framed
requests."""

import io
import json
import struct
import unittest

import json_input
import tts_server
import whisper_protocol
import whisper_request


def frame(header, samples=b""):
    body = header if isinstance(header, bytes) else json.dumps(header).encode()
    return struct.pack(">I", len(body)) + body + samples


class JsonInput(unittest.TestCase):
    def test_depth_counts_brackets_outside_strings_only(self):
        cases = [
            (b"", 0), (b"1", 0), (b"[]", 1), (b'{"a": [1, {"b": []}]}', 4),
            (b'"[[[["', 0), (b'["\\"[[["]', 1), (b"[" * 100000, 100000),
        ]
        for raw, depth in cases:
            self.assertEqual(json_input.nesting_depth(raw), depth, raw[:20])

    def test_hostile_texts_are_refused_with_a_reason(self):
        cases = [
            (b"[" * 65 + b"]" * 65, "x is nested too deeply"),
            (b"[" * 200000, "x is nested too deeply"),
            (b"\xff\xfe", "x is not valid JSON"),
            (b'{"a": 1', "x is not valid JSON"),
            (b"NaN", None),                       # Python's own reading: a float, not a crash
            (b'{"a": "\\ud800"}', None),          # a lone surrogate stays text
            (b"[" * 64 + b"]" * 64, None),
        ]
        for raw, why in cases:
            value, problem = json_input.parse_json(raw, "x")
            self.assertEqual(problem, why, raw[:20])
            if why:
                self.assertIsNone(value)


class SettingsBodies(unittest.TestCase):
    def test_settings_are_checked_field_by_field(self):
        ok = {"voice": "af_heart", "speed": 2, "pronunciations": [{"term": "GIF", "say": "jif", "lang": ""}]}
        self.assertEqual(tts_server.validate_settings(ok)["speed"], 2.0)
        self.assertEqual(tts_server.validate_settings({}), {})
        cases = [
            ([], "settings must be a JSON object"),
            ({"voice": ""}, "voice must be a non-empty string"),
            ({"voice": 7}, "voice must be a non-empty string"),
            ({"speed": True}, "speed must be a number between 0.25 and 4"),
            ({"speed": float("nan")}, "speed must be a number between 0.25 and 4"),
            ({"speed": float("inf")}, "speed must be a number between 0.25 and 4"),
            ({"speed": "1"}, "speed must be a number between 0.25 and 4"),
            ({"speed": 0.2}, "speed must be a number between 0.25 and 4"),
            ({"pronunciations": {"term": "a"}}, "pronunciations must be an array"),
            ({"pronunciations": [["GIF", "jif", ""]]}, "each pronunciation needs the strings term, say and lang"),
            ({"pronunciations": [{"term": "GIF", "say": None, "lang": ""}]},
             "each pronunciation needs the strings term, say and lang"),
        ]
        for body, why in cases:
            self.assertEqual(tts_server.validate_settings(body), why, body)


class RecogniserRequests(unittest.TestCase):
    def read(self, data):
        return whisper_protocol.read_message(io.BytesIO(data))

    def test_a_request_and_its_samples(self):
        samples = struct.pack("<2f", 0.5, -0.5)
        header, raw = self.read(frame({"op": "decode", "samples": 2}, samples))
        self.assertEqual(header["op"], "decode")
        self.assertEqual(raw, samples)

    def test_hostile_requests_are_protocol_errors(self):
        cases = [
            struct.pack(">I", 0),
            struct.pack(">I", whisper_protocol.MAX_HEADER + 1),
            frame(b"\xff\xff"),
            frame(b"{not json"),
            frame([1, 2]),
            frame({"samples": -1}),
            frame({"samples": 1.5}),
            frame({"samples": True}),
            frame({"samples": "4"}),
            frame({"samples": whisper_protocol.MAX_REQUEST_SAMPLES + 1}),
            frame(b"[" * 100000),
        ]
        for data in cases:
            with self.assertRaises(whisper_protocol.ProtocolError, msg=data[:24]):
                self.read(data)

    def test_a_request_is_read_once_into_a_value_and_a_field_of_another_kind_fails_it(self):
        parse = whisper_request.parse_request
        end = parse({"op": "end", "stream": 3, "wordTimes": False, "tail": False}, b"")
        self.assertEqual((end.op, end.stream, end.word_times, end.tail), ("end", 3, False, False))
        decode = parse({"op": "decode", "language": "en", "prompt": "Glossary: Qt.", "wordTimes": True,
                        "offset": 2, "samples": 1}, b"\0\0\0\0")
        self.assertEqual((decode.language, decode.prompt, decode.word_times, decode.offset, decode.samples),
                         ("en", "Glossary: Qt.", True, 2.0, b"\0\0\0\0"))
        self.assertIsNone(decode.stream)
        with self.assertRaises(AttributeError):
            setattr(decode, "op", "count")
        cases = [
            ({"op": "fly"}, "unknown request 'fly'"),
            ({}, "unknown request None"),
            ({"op": "feed"}, "no such stream or field: 'stream'"),
            ({"op": "feed", "stream": "1"}, "no such stream or field: 'stream'"),
            ({"op": "text", "stream": True}, "no such stream or field: 'stream'"),
            ({"op": "decode", "language": 7}, "language is not a string"),
            ({"op": "begin", "stream": 1, "prompt": ["a"]}, "prompt is not a string"),
            ({"op": "count", "text": None, "wordTimes": "yes"}, "wordTimes is not true or false"),
            ({"op": "decode", "offset": "2"}, "offset is not a number"),
            ({"op": "decode", "offset": True}, "offset is not a number"),
        ]
        for header, why in cases:
            with self.assertRaises(whisper_request.RequestError, msg=header) as caught:
                parse(header, b"")
            self.assertEqual(str(caught.exception), why, header)

    def test_a_cut_request_is_the_end_of_the_input(self):
        for data in (b"", b"\x00\x00", frame({"op": "x"})[:-2], frame({"samples": 4}, b"\x00" * 15)):
            with self.assertRaises(EOFError, msg=data[:24]):
                self.read(data)


if __name__ == "__main__":
    unittest.main()
