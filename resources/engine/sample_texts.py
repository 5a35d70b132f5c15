"""A few words in each helper language: spoken once when a voice loads, and
by the setup check. Apart from the voice table, which the helpers' own
module must not import. Read by the engine on the thread that starts a
helper."""

SAMPLE_TEXT: dict[str, str] = {
"en": "Ready to read.", "it": "Pronto a leggere.", "hi": "\u0928\u092e\u0938\u094d\u0924\u0947"}
