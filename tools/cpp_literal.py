"""C++ string literals for the generated sources that compile resource files
into the module, shared by tools/embed and tools/ideal_store so both stores
round-trip bytes by one rule.

Every byte that needs it is escaped: newline and tab by name, the quote, the
backslash and "?" (no trigraph can form under older dialects) by a backslash,
every other byte outside printable ASCII by three octal digits, which always
end the escape, so a following digit cannot be swallowed (a hex escape would
take it).
"""

from __future__ import annotations


def _escape_table() -> list[str]:
    table = []
    for byte in range(256):
        if byte == ord("\n"):
            table.append("\\n")
        elif byte == ord("\t"):
            table.append("\\t")
        elif byte in (ord('"'), ord("\\"), ord("?")):
            table.append("\\" + chr(byte))
        elif 0x20 <= byte < 0x7F:
            table.append(chr(byte))
        else:
            table.append(f"\\{byte:03o}")
    return table


_ESCAPE = _escape_table()
_ESCAPE_MAP = dict(enumerate(_ESCAPE))  # for str.translate on latin-1 decoded bytes

# Literals are split into fragments at line ends and at this many input bytes,
# so the generated files stay readable and diffable.
FRAGMENT_BYTES = 2_000


def escape(data: bytes) -> str:
    """The body of a C++ string literal (without quotes) whose bytes are `data`."""
    return data.decode("latin-1").translate(_ESCAPE_MAP)


def quoted(data: bytes) -> str:
    """One quoted C++ string literal of `data`."""
    return '"' + escape(data) + '"'


def literal_fragments(data: bytes) -> list[str]:
    """Quoted C++ string-literal fragments whose concatenation is `data`.

    Fragments end after each line feed and after at most FRAGMENT_BYTES input
    bytes; the data is split before escaping, so no escape is ever cut.
    """
    fragments: list[str] = []
    lines = data.split(b"\n")
    for index, line in enumerate(lines):
        if index + 1 < len(lines):
            line += b"\n"
        for start in range(0, len(line), FRAGMENT_BYTES):
            fragments.append(quoted(line[start : start + FRAGMENT_BYTES]))
    return fragments or ['""']
