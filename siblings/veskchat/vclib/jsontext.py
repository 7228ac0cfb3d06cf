"""JSON text for the tool's hot path, without the import cost of the `json` package.

`import json` compiles the package's regular expressions and so loads `re` and `enum`: about
10 ms of CPU, a fifth of a receive with an empty inbox. This module drives the C scanner and
encoder that `json` itself drives on CPython (`_json`), so every value read and every text
written is the one `json` gives. Whatever they do not cover (a document that fails to parse,
indentation, bytes, a Python without `_json`) goes to `json` itself, so results and error
messages stay the same in every case.
"""
try:
    import _json
except ImportError:  # not CPython: json does it all
    _json = None

_WHITESPACE = " \t\n\r"  # what JSON counts as white space between values


def _json_package():
    import json
    return json


class _ScannerSettings:
    """The attributes the C scanner reads from json's default decoder."""
    strict = True
    object_hook = None
    object_pairs_hook = None
    parse_float = float
    parse_int = int
    parse_constant = {"-Infinity": float("-inf"), "Infinity": float("inf"),
                      "NaN": float("nan")}.__getitem__


try:
    _scan = _json.make_scanner(_ScannerSettings) if _json is not None else None
except (AttributeError, TypeError):  # another CPython's _json: json does it all
    _json = _scan = None


def loads(text):
    """json.loads(text) for a document."""
    if _scan is None or type(text) is not str:
        return _json_package().loads(text)
    start = len(text) - len(text.lstrip(_WHITESPACE))
    try:
        value, end = _scan(text, start)
    except StopIteration:  # no value where one belongs: json words the error
        return _json_package().loads(text)
    if text[end:].strip(_WHITESPACE):  # something after the value: json words the error
        return _json_package().loads(text)
    return value


def _refuse(value):
    """json's own refusal of a value it cannot write (TypeError, same message)."""
    return _json_package().JSONEncoder().default(value)


def dumps(value, *, ensure_ascii=True, sort_keys=False, separators=None, indent=None):
    """json.dumps(value, …) for these keyword arguments."""
    if _json is None or _scan is None or indent is not None:
        return _json_package().dumps(value, ensure_ascii=ensure_ascii, sort_keys=sort_keys,
                                     separators=separators, indent=indent)
    item_separator, key_separator = separators if separators is not None else (", ", ": ")
    quote = _json.encode_basestring_ascii if ensure_ascii else _json.encode_basestring
    if isinstance(value, str):
        return quote(value)
    encode = _json.make_encoder({}, _refuse, quote, None, key_separator, item_separator,
                                sort_keys, False, True)
    return "".join(encode(value, 0))
