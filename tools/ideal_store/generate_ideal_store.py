#!/usr/bin/env python3
"""Writes the C++ source of the compiled-in ideal-file store.

The store holds every file of `ideal/` (directly in it), `ideal/ideal_12_data/`
and `knotplot/` under the resource folder, keyed by its path relative to that
folder. Each file is cut into string constants of at most 120,000 bytes
("pieces"), and consecutive pieces are dealt into functions ("packs") of at most
400,000 bytes, so that no translation unit or literal grows without bound and
the packs compile in parallel and cache one by one.

Outputs, written into the given build folder:
  embedded_ideal_pack_<N>.cpp     the constants of pack N, one translation unit each
  embedded_ideal_files.cpp        the pack functions zuv::detail::append_embedded_ideal_pack_<N>
                                  and zuv::get_embedded_ideal_files

Run with --count-packs to print the number of packs without writing anything
(the build uses it at configure time to know which files will be written).
"""

from __future__ import annotations

import argparse
import os
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Iterable, Sequence

PIECE_BYTES = 120_000
PACK_BUDGET = 400_000

# Generated literals are split into fragments at line ends and at this many
# input bytes, so the generated files stay readable and diffable.
_FRAGMENT_BYTES = 2_000


class GeneratorError(Exception):
    """A resource file cannot be compiled in; the message says which and why."""


@dataclass(frozen=True)
class Piece:
    """Bytes [offset, offset + length) of the file stored under `key`."""

    key: str
    offset: int
    length: int
    first: bool  # the first piece of its file is assigned, later ones appended


def cut_pieces(key: str, size: int) -> list[Piece]:
    """Cuts a file of `size` bytes into full pieces and one shorter last piece.

    Cuts ignore lines and numbers: only the joined text is ever read. An empty
    file still gives one (empty) piece so that its key exists in the store.
    """
    if size < 0:
        raise ValueError(f"negative size for {key}")
    if size == 0:
        return [Piece(key, 0, 0, True)]
    return [
        Piece(key, offset, min(PIECE_BYTES, size - offset), offset == 0)
        for offset in range(0, size, PIECE_BYTES)
    ]


def plan_packs(files: Sequence[tuple[str, int]]) -> list[list[Piece]]:
    """Deals the pieces of `files` (key, size), in the given order, into packs.

    A pack takes the next piece while its total stays at most PACK_BUDGET bytes;
    the piece that would carry it past the budget opens the next pack.
    """
    packs: list[list[Piece]] = []
    current: list[Piece] = []
    total = 0
    for key, size in files:
        for piece in cut_pieces(key, size):
            if current and total + piece.length > PACK_BUDGET:
                packs.append(current)
                current, total = [], 0
            current.append(piece)
            total += piece.length
    if current:
        packs.append(current)
    return packs


def _bytewise(paths: Iterable[Path], base: Path) -> list[Path]:
    return sorted(paths, key=lambda p: os.fsencode(p.relative_to(base).as_posix()))


def list_resource_files(resource_dir: Path) -> list[tuple[str, Path]]:
    """The store's files in generation order, as (key, path).

    Generation order: the files directly in `ideal/`, then those of
    `ideal/ideal_12_data/`, then every file under `knotplot/`, each group
    bytewise by relative path. The map orders its keys itself, so this order
    only decides how pieces fall into packs.
    """
    groups = [
        [p for p in (resource_dir / "ideal").glob("*") if p.is_file()],
        [p for p in (resource_dir / "ideal" / "ideal_12_data").glob("*") if p.is_file()],
        [p for p in (resource_dir / "knotplot").rglob("*") if p.is_file()],
    ]
    ordered: list[tuple[str, Path]] = []
    for group in groups:
        for path in _bytewise(group, resource_dir):
            if path.name.startswith("."):
                continue  # editor and VCS droppings are not data
            ordered.append((path.relative_to(resource_dir).as_posix(), path))
    return ordered


def _escape_table() -> list[str]:
    table = []
    for byte in range(256):
        if byte == ord("\n"):
            table.append("\\n")
        elif byte == ord("\t"):
            table.append("\\t")
        elif byte in (ord('"'), ord("\\"), ord("?")):
            # "?" is escaped so no trigraph can form under older dialects.
            table.append("\\" + chr(byte))
        elif 0x20 <= byte < 0x7F:
            table.append(chr(byte))
        else:
            # Three octal digits always end the escape, so a following digit
            # cannot be swallowed (a hex escape would take it).
            table.append(f"\\{byte:03o}")
    return table


_ESCAPE = _escape_table()
_ESCAPE_MAP = dict(enumerate(_ESCAPE))  # for str.translate on latin-1 decoded bytes


def literal_fragments(data: bytes) -> list[str]:
    """C++ string-literal fragments (quoted) whose concatenation is `data`.

    Fragments end after each line feed and after at most _FRAGMENT_BYTES input
    bytes; the data is split before escaping, so no escape is ever cut.
    """
    fragments: list[str] = []
    lines = data.split(b"\n")
    for index, line in enumerate(lines):
        if index + 1 < len(lines):
            line += b"\n"
        for start in range(0, len(line), _FRAGMENT_BYTES):
            chunk = line[start : start + _FRAGMENT_BYTES]
            fragments.append('"' + chunk.decode("latin-1").translate(_ESCAPE_MAP) + '"')
    return fragments or ['""']


def _cpp_key(key: str) -> str:
    return '"' + "".join(_ESCAPE[b] for b in os.fsencode(key)) + '"'


_BANNER = (
    "// Generated by tools/ideal_store/generate_ideal_store.py from the resource\n"
    "// files; do not edit. Rebuilt whenever a resource file changes.\n"
)


def _piece_comment(piece: Piece) -> str:
    return f"// {piece.key}, bytes {piece.offset} to {piece.offset + piece.length}\n"


def render_pack_data(number: int, pieces: Sequence[Piece], texts: dict[str, bytes]) -> str:
    """The constants of one pack. They sit apart from the pack function so this
    unit includes no header: it compiles in milliseconds, where a unit that
    also instantiates the map code takes most of a second."""
    out = [_BANNER, f"namespace zuv::detail::ideal_pack_{number} {{\n"]
    for index, piece in enumerate(pieces):
        data = texts[piece.key][piece.offset : piece.offset + piece.length]
        out.append("\n" + _piece_comment(piece))
        out.append(f"extern const char piece_{index}[] =\n")
        out.append("\n".join(literal_fragments(data)))
        out.append(";\n")
        out.append(f"static_assert(sizeof(piece_{index}) == {piece.length + 1});\n")
    out.append(f"\n}}  // namespace zuv::detail::ideal_pack_{number}\n")
    return "".join(out)


def _render_pack_function(number: int, pieces: Sequence[Piece]) -> str:
    space = f"ideal_pack_{number}"
    out = [f"namespace {space} {{\n"]
    out += [f"extern const char piece_{index}[];\n" for index in range(len(pieces))]
    out.append(f"}}  // namespace {space}\n\n")
    out.append(f"void append_embedded_ideal_pack_{number}(std::map<std::string, std::string>& files) {{\n")
    out.append("    static constexpr StoredPiece pieces[] = {\n")
    for index, piece in enumerate(pieces):
        out.append(
            f"        {{{_cpp_key(piece.key)}, {space}::piece_{index}, {piece.length}, "
            f"{'true' if piece.first else 'false'}}},\n"
        )
    out.append("    };\n    store_pieces(files, pieces, std::size(pieces));\n}\n\n")
    return "".join(out)


_STORE_HELPERS = """\
namespace {

struct StoredPiece {
    const char* key;
    const char* text;
    std::size_t length;
    bool first;  // the first piece of its file
};

// The packs are tables walked by this one loop rather than unrolled code: 2,500
// inlined map operations made this unit take seconds to compile.
void store_pieces(std::map<std::string, std::string>& files, const StoredPiece* pieces, std::size_t count) {
    for (const StoredPiece& piece : std::span(pieces, count)) {
        std::string& text = files[piece.key];
        if (piece.first) {
            // The entry becomes the piece, whatever it held; the length is the
            // constant's own, up to its terminating NUL.
            text = piece.text;
        } else {
            text.append(piece.text, piece.length);
        }
    }
}

}  // namespace

"""


def render_store(packs: Sequence[Sequence[Piece]]) -> str:
    """The pack functions, in numeric order, and the getter that runs them."""
    calls = "".join(f"    detail::append_embedded_ideal_pack_{n}(files);\n" for n in range(len(packs)))
    return (
        _BANNER
        + '#include "core/knot_data/embedded_ideal_files.hpp"\n\n#include <cstddef>\n#include <iterator>\n#include <span>\n\n'
        + "namespace zuv::detail {\n"
        + _STORE_HELPERS
        + "".join(_render_pack_function(number, pieces) for number, pieces in enumerate(packs))
        + "}  // namespace zuv::detail\n\n"
        + "namespace zuv {\n\n"
        + "// Packs run in numeric order: a pack that continues a file appends to the\n"
        + "// text the lower-numbered packs left under its key.\n"
        + "std::map<std::string, std::string> get_embedded_ideal_files() {\n"
        + "    std::map<std::string, std::string> files;\n"
        + calls
        + "    return files;\n}\n\n}  // namespace zuv\n"
    )


def read_texts(files: Sequence[tuple[str, Path]]) -> dict[str, bytes]:
    texts: dict[str, bytes] = {}
    for key, path in files:
        data = path.read_bytes()
        nul = data.find(b"\0")
        if nul >= 0:
            raise GeneratorError(
                f"{path}: NUL byte at offset {nul}; compiled-in texts are NUL-terminated "
                "constants and cannot hold one"
            )
        texts[key] = data
    return texts


def _write(path: Path, text: str) -> None:
    # Written beside the target and renamed, so an interrupted build never
    # leaves a truncated source behind.
    tmp = path.with_name(path.name + ".tmp")
    tmp.write_text(text, encoding="utf-8")
    tmp.replace(path)


def generate(resource_dir: Path, output_dir: Path, expect_packs: int | None) -> int:
    files = list_resource_files(resource_dir)
    texts = read_texts(files)
    packs = plan_packs([(key, len(texts[key])) for key, _ in files])
    if expect_packs is not None and expect_packs != len(packs):
        raise GeneratorError(
            f"the resource files now give {len(packs)} packs, the build was configured for "
            f"{expect_packs}; re-run CMake"
        )
    output_dir.mkdir(parents=True, exist_ok=True)
    for number, pieces in enumerate(packs):
        _write(output_dir / f"embedded_ideal_pack_{number}.cpp", render_pack_data(number, pieces, texts))
    _write(output_dir / "embedded_ideal_files.cpp", render_store(packs))
    return len(packs)


def count_packs(resource_dir: Path) -> int:
    files = list_resource_files(resource_dir)
    return len(plan_packs([(key, path.stat().st_size) for key, path in files]))


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--resource-dir", type=Path, required=True)
    parser.add_argument("--output-dir", type=Path)
    parser.add_argument("--count-packs", action="store_true", help="print the pack count and stop")
    parser.add_argument("--expect-packs", type=int, help="fail unless the files give this many packs")
    args = parser.parse_args(argv)
    try:
        if args.count_packs:
            print(count_packs(args.resource_dir))
            return 0
        if args.output_dir is None:
            parser.error("--output-dir is required")
        generate(args.resource_dir, args.output_dir, args.expect_packs)
    except GeneratorError as error:
        print(f"generate_ideal_store: error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
