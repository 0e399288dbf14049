"""Ideal-database parsing: native scanner against Python's `re` on the same patterns.

A synthetic database of N `<AB>` blocks (one component section of 250 `<Coeff>` rows
each, about 27 kB per block) is parsed with `parse_ideal_txt_from_string`, and again in
Python with `re.finditer` over the block, section and row patterns the native scanner
reproduces (values read with float()). Prints one line per size: megabytes, native
MB/s, Python MB/s and the ratio native / Python. Native MB/s staying flat as the text
grows shows the scanner is linear. Run: python benchmarks/bench_ideal_parser.py
"""

from __future__ import annotations

import re
import timeit

from tolvane import _native

BLOCK_RE = re.compile(r"<AB([^>]*)>([\s\S]*?)</AB>")
SECTION_RE = re.compile(r"<Component\b([^>]*)>([\s\S]*?)</Component>", re.IGNORECASE)
ROW_RE = re.compile(r'<Coeff\s+I="\s*([0-9]+)"\s+A="([^"]+)"\s+B="([^"]+)"\s*/?>', re.IGNORECASE)


def database(blocks: int) -> str:
    rows = "\n".join(
        f'<Coeff I="{k:3d}" A=" {0.1 * k:.6f}, 0.000000,-0.386764" B=" 0.000000, {0.2 * k:.6f}, 0.000000" />'
        for k in range(1, 251)
    )
    return "".join(
        f'<AB Id="{b}:1:1" Conway="{b}" L="16.371637" D=" 1.000000">\n<Component I="1">\n{rows}\n</Component>\n</AB>\n'
        for b in range(blocks)
    )


def python_parse(text: str) -> int:
    count = 0
    for block in BLOCK_RE.finditer(text):
        for section in SECTION_RE.finditer(block.group(2)):
            for row in ROW_RE.finditer(section.group(2)):
                [float(v) for v in row.group(2).replace(",", " ").split()[:3]]
                [float(v) for v in row.group(3).replace(",", " ").split()[:3]]
                count += 1
    return count


def best_time(fn, repeats: int = 3) -> float:
    return min(timeit.repeat(fn, number=1, repeat=repeats))


def main() -> None:
    for blocks in (40, 80, 160, 320):
        text = database(blocks)
        megabytes = len(text) / 1e6
        native = best_time(lambda: _native.parse_ideal_txt_from_string(text))
        python = best_time(lambda: python_parse(text))
        print(
            f"{megabytes:6.2f} MB  native {megabytes / native:7.1f} MB/s  "
            f"python re {megabytes / python:6.1f} MB/s  ratio {python / native:5.1f}x"
        )


if __name__ == "__main__":
    main()
