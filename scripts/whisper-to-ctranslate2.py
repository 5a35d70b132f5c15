"""Turns a Whisper checkpoint as the model hub serves it (config.json,
generation_config.json, tokenizer.json, model.safetensors) into a CTranslate2
model folder (model.bin, config.json, vocabulary.json), without torch: the
Whisper loader CTranslate2 ships is handed the checkpoint's arrays in the
shape of the modules it reads.

    whisper-to-ctranslate2.py CHECKPOINT_FOLDER OUTPUT_FOLDER [QUANTIZATION]
"""

import json
import sys
from pathlib import Path
from types import SimpleNamespace

from ctranslate2.converters import transformers as loaders
from safetensors.numpy import load_file

# The loader asks whether a linear layer is GPT-2's Conv1D, which no Whisper
# layer is; without transformers installed that name is missing.
loaders.transformers = SimpleNamespace(Conv1D=type("Conv1D", (), {}))


def tree(arrays: dict, prefix: str) -> SimpleNamespace:
    """The arrays under `prefix` as objects: "a.b.weight" becomes .a.b.weight."""
    root = SimpleNamespace()
    for name, value in arrays.items():
        if not name.startswith(prefix):
            continue
        node = root
        *path, leaf = name[len(prefix):].split(".")
        for part in path:
            if not hasattr(node, part):
                setattr(node, part, SimpleNamespace())
            node = getattr(node, part)
        setattr(node, leaf, value)
    return root


def stack(part: SimpleNamespace, config: SimpleNamespace) -> SimpleNamespace:
    """An encoder or decoder as the loader reads it: its layers in order, and
    the key projection's missing bias said to be missing."""
    numbered = sorted(vars(part.layers).items(), key=lambda item: int(item[0]))
    part.layers = [layer for _, layer in numbered]
    for layer in part.layers:
        for name in ("self_attn", "encoder_attn"):
            attention = getattr(layer, name, None)
            if attention is not None and not hasattr(attention.k_proj, "bias"):
                attention.k_proj.bias = None
    part.config = config
    return part


def convert(source: Path, target: Path, quantization: str) -> None:
    config = SimpleNamespace(**json.loads((source / "config.json").read_text()))
    generation = SimpleNamespace(**json.loads((source / "generation_config.json").read_text()))
    arrays = load_file(str(source / "model.safetensors"))
    embeddings = arrays["model.decoder.embed_tokens.weight"]
    model = SimpleNamespace(
        config=config,
        generation_config=generation,
        model=SimpleNamespace(encoder=stack(tree(arrays, "model.encoder."), config),
                              decoder=stack(tree(arrays, "model.decoder."), config)),
        # The output projection is the token embeddings, unless stored apart.
        proj_out=SimpleNamespace(weight=arrays.get("proj_out.weight", embeddings), bias=None),
        name_or_path=str(getattr(config, "_name_or_path", "")),
    )
    tokenizer = json.loads((source / "tokenizer.json").read_text())
    vocabulary = dict(tokenizer["model"]["vocab"])
    for added in tokenizer.get("added_tokens", []):
        vocabulary[added["content"]] = added["id"]
    spec = loaders.WhisperLoader()(
        model, SimpleNamespace(get_vocab=lambda: vocabulary, additional_special_tokens=[]))
    spec.validate()
    spec.optimize(quantization=quantization)
    target.mkdir(parents=True, exist_ok=True)
    spec.save(str(target))


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    convert(Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3] if len(sys.argv) == 4 else "float16")
