"""Text forms of the data files, and readers used to re-check what was written."""

from __future__ import annotations

import re

import numpy as np

FSERIES_COLUMNS = "% lines  a_x(j) b_x(j)  a_y(j)  b_y(j)  a_z(j)  b_z(j)"
FSERIES_MEANING = "% corresponding to  x(s) = sum_ja_x(j)cos(js))+b_x(j)sin(js)  etc"


def fnum(value: float, decimals: int, sign_blank: bool = False) -> str:
    """Fixed-point text of a number, never '-0.000...'; with sign_blank a blank stands for '+'."""
    text = f"{value:.{decimals}f}"
    if text.startswith("-") and float(text) == 0.0:
        text = text[1:]
    if sign_blank and not text.startswith("-"):
        text = " " + text
    return text


def fseries_rows(rows: np.ndarray, decimals: int = 6, width: int = 11) -> list[str]:
    # at least one blank between numbers, whatever their size
    return ["".join(" " + fnum(v, decimals).rjust(width - 1) for v in row) for row in rows]


def read_fseries_rows(text: str) -> np.ndarray:
    """Rows of six numbers, as the library's reader takes them (header lines start with '%')."""
    rows = []
    for line in text.split("\n"):
        parts = line.split()
        if len(parts) < 6 or line.lstrip().startswith("%"):
            continue
        try:
            rows.append([float(v) for v in parts[:6]])
        except ValueError:
            continue
    return np.array(rows)


def coeff_row(k: int, a, b, decimals: int = 6, indent: str = "") -> str:
    av = ",".join(fnum(v, decimals, sign_blank=True) for v in a)
    bv = ",".join(fnum(v, decimals, sign_blank=True) for v in b)
    return f'{indent}<Coeff I="{k:3d}" A="{av}" B="{bv}" />'


def component_rows(rows: np.ndarray, offset, with_zero: bool, decimals: int = 6, indent: str = "") -> list[str]:
    out = []
    if with_zero:
        out.append(coeff_row(0, offset, (0.0, 0.0, 0.0), decimals, indent))
    for k, row in enumerate(rows, start=1):
        out.append(coeff_row(k, row[0::2], row[1::2], decimals, indent))
    return out


_COEFF = re.compile(r'<Coeff\s+I="\s*([0-9]+)"\s+A="([^"]+)"\s+B="([^"]+)"\s*/?>', re.IGNORECASE)


def read_component(body: str) -> tuple[np.ndarray, np.ndarray]:
    """Rows (harmonics 1..N) and offset A0 + B0 of one component body."""
    table = {}
    for m in _COEFF.finditer(body):
        a = [float(v) for v in m.group(2).replace(",", " ").split()[:3]]
        b = [float(v) for v in m.group(3).replace(",", " ").split()[:3]]
        table[int(m.group(1))] = (a, b)
    n = max([k for k in table if k >= 1], default=0)
    rows = np.zeros((n, 6))
    offset = np.zeros(3)
    for k, (a, b) in table.items():
        if k == 0:
            offset = np.array(a) + np.array(b)
        else:
            rows[k - 1, 0::2] = a
            rows[k - 1, 1::2] = b
    return rows, offset


def read_block_components(block: str) -> list[tuple[np.ndarray, np.ndarray]]:
    body = block[block.index(">") + 1:]
    comps = re.findall(r"<Component\b[^>]*>([\s\S]*?)</Component>", body, re.IGNORECASE)
    if not comps and "<STRING" in body:
        comps = [part for part in re.split(r"<STRING[^>]*>", body)[1:]]
    if not comps:
        comps = [body]
    return [read_component(c) for c in comps]


def read_coordinates(text: str) -> np.ndarray:
    return np.array([[float(v) for v in line.split()] for line in text.splitlines() if line.strip()])


def plain_decimal(value: float) -> str:
    """Plain decimal, shortest form that reads back exactly, at most 16 significant digits."""
    return np.format_float_positional(value, precision=16, unique=True, fractional=False, trim="-")
