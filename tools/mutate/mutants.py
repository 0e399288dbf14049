"""Mutants of a C++ source: small single edits at the token level.

A light lexer, not a parser: comments, string and character literals and
preprocessor lines are never touched; template brackets are told from
comparisons by what they enclose (only names, numbers, `::`, `,`, `*`, `&`
and nested brackets). A mutant the heuristics get wrong fails to build and is
reported as such, never as killed or survived.
"""

from __future__ import annotations

import difflib
import hashlib
import random
import re
from dataclasses import dataclass

_PUNCT = sorted(
    "<=> <<= >>= ... :: -> ++ -- << >> <= >= == != && || += -= *= /= %= &= |= ^= "
    "+ - * / % < > = ! ~ & | ^ ? : ; , . ( ) [ ] { } #".split(),
    key=len,
    reverse=True,
)
_NUMBER = re.compile(
    r"0[xX](?:[0-9a-fA-F']*\.?[0-9a-fA-F']*)(?:[pP][+-]?\d+)?[uUlLfF]*"
    r"|(?:\d[\d']*\.?[\d']*|\.\d[\d']*)(?:[eE][+-]?\d+)?[uUlLfF]*"
)
_IDENT = re.compile(r"[A-Za-z_]\w*")

# Words after which `-`, `+` and `*` start an operand rather than join two.
_KEYWORDS = {
    "return", "case", "throw", "co_return", "co_yield", "else", "do", "new", "delete", "sizeof",
    "if", "for", "while", "switch", "catch", "static_cast", "reinterpret_cast", "const_cast",
    "dynamic_cast", "decltype", "alignof", "noexcept", "operator", "template", "typename",
}
# Names that, before `*` or `&`, make it part of a type.
_TYPE_WORDS = {
    "double", "float", "int", "long", "short", "char", "bool", "void", "auto", "unsigned", "signed",
    "const", "size_t", "int64_t", "uint64_t", "int32_t", "uint32_t", "uint8_t", "string", "T",
}
# Calls whose two arguments commute: swapping them is equivalent by construction.
_SYMMETRIC_CALLS = {"min", "max", "fmin", "fmax", "hypot", "swap", "v_dot", "v_add", "dist", "equal"}
# Norms of a difference: |a - b| and |b - a| are the same bits, so the
# difference's arguments are not swapped inside them.
_EVEN_WRAPPERS = {"v_norm", "norm2", "norm"}
_DIFFERENCES = {"v_sub"}
_TEMPLATE_INNER = {"::", ",", "*", "&", "const", "typename", "unsigned", "long", "short", "int", "...", "[", "]"}


@dataclass(frozen=True)
class Token:
    kind: str  # "id", "num", "op"
    text: str
    start: int
    end: int


def tokenize(source: str) -> list[Token]:
    """Tokens of the code; comments, literals and preprocessor lines are skipped."""
    tokens: list[Token] = []
    i, n = 0, len(source)
    line_start = True
    while i < n:
        c = source[i]
        if c == "\n":
            line_start = True
            i += 1
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if line_start and c == "#":
            # A directive runs to the end of its line, continuations included.
            while i < n and source[i] != "\n":
                i += 2 if source.startswith("\\\n", i) else 1
            continue
        line_start = False
        if source.startswith("//", i):
            i = source.find("\n", i)
            i = n if i < 0 else i
            continue
        if source.startswith("/*", i):
            j = source.find("*/", i + 2)
            i = n if j < 0 else j + 2
            continue
        m = re.compile(r'R"([^(\s]*)\(').match(source, i)
        if m:
            close = ")" + m.group(1) + '"'
            j = source.find(close, m.end())
            i = n if j < 0 else j + len(close)
            continue
        if c in "\"'":
            j = i + 1
            while j < n and source[j] != c:
                j += 2 if source[j] == "\\" else 1
            i = j + 1
            continue
        m = _IDENT.match(source, i)
        if m:
            end = m.end()
            if end < n and source[end] in "\"'" and m.group() in {"u8", "u", "U", "L"}:
                i = end  # literal prefix: the literal follows
                continue
            tokens.append(Token("id", m.group(), i, end))
            i = end
            continue
        if c.isdigit() or (c == "." and i + 1 < n and source[i + 1].isdigit()):
            m = _NUMBER.match(source, i)
            tokens.append(Token("num", m.group(), i, m.end()))
            i = m.end()
            continue
        for p in _PUNCT:
            if source.startswith(p, i):
                tokens.append(Token("op", p, i, i + len(p)))
                i += len(p)
                break
        else:
            i += 1
    return tokens


def _template_brackets(tokens: list[Token]) -> tuple[set[int], set[int], dict[int, int]]:
    """Indices of template `<`, template `>` (or `>>`), and each opener's closer."""
    opens: set[int] = set()
    closes: set[int] = set()
    match: dict[int, int] = {}
    for i, t in enumerate(tokens):
        if t.text != "<" or i == 0 or tokens[i - 1].kind != "id" or tokens[i - 1].text == "operator":
            continue
        depth, j, inner = 1, i + 1, []
        while j < len(tokens) and depth > 0:
            u = tokens[j].text
            if u == "<" and tokens[j - 1].kind == "id":
                depth += 1
                inner.append(j)
            elif u == ">":
                depth -= 1
            elif u == ">>":
                depth -= 2
            elif not (tokens[j].kind in ("id", "num") or u in _TEMPLATE_INNER):
                break
            if depth <= 0:
                break
            j += 1
        if j < len(tokens) and depth <= 0:
            opens.add(i)
            opens.update(inner)
            closes.add(j)
            match[i] = j
    # `>>` closing two templates: the inner opener's closer is the same token.
    for i in opens:
        if i not in match:
            match[i] = min((k for k in closes if k > i), default=i)
    return opens, closes, match


@dataclass
class Mutant:
    unit: str
    operator: str
    start: int  # byte range of the original text replaced
    end: int
    replacement: str
    key: str = ""
    line: int = 0

    def apply(self, source: str) -> str:
        return source[: self.start] + self.replacement + source[self.end :]

    def diff(self, source: str) -> str:
        before = source.splitlines(keepends=True)
        after = self.apply(source).splitlines(keepends=True)
        lines = difflib.unified_diff(before, after, self.unit, self.unit, n=1)
        return "".join(lines)


def _operand_end(tokens: list[Token], i: int, template_open: set[int], template_match: dict[int, int]) -> int:
    """Index one past the additive operand starting at token i."""
    stop = {"+", "-", ")", "]", "}", ";", ",", "?", ":", "<", ">", "<=", ">=", "==", "!=", "&&", "||",
            "=", "+=", "-=", "*=", "/=", "<<", ">>"}
    depth = 0
    j = i
    first = True
    while j < len(tokens):
        t = tokens[j].text
        if j in template_open:
            j = template_match[j] + 1
            first = False
            continue
        if t in ("(", "[", "{"):
            depth += 1
        elif t in (")", "]", "}"):
            if depth == 0:
                return j
            depth -= 1
        elif depth == 0 and t in stop and not (first and t in ("+", "-")):
            return j
        first = False
        j += 1
    return j


def _is_operand_end(tok: Token) -> bool:
    return tok.kind == "num" or tok.text in (")", "]") or (tok.kind == "id" and tok.text not in _KEYWORDS)


def _neighbour(literal: str) -> str | None:
    """The literal moved to a neighbouring value: an integer by one, a float by a quarter."""
    text = literal.replace("'", "")
    is_hex = text.lower().startswith("0x")
    hex_float = is_hex and "p" in text.lower()
    suffix_chars = "uUlL" if is_hex and not hex_float else "uUlLfF"
    body = text.rstrip(suffix_chars)
    suffix = text[len(body):]
    is_float = hex_float or (not is_hex and ("." in body or "e" in body.lower() or "f" in suffix.lower()))
    if not is_float:
        value = int(body, 16) if is_hex else int(body, 8) if len(body) > 1 and body[0] == "0" else int(body)
        return str(value - 1 if value > 0 else 1) + suffix
    value = float.fromhex(body) if is_hex else float(body)
    if value == 0.0:
        return "1.0" + suffix
    return repr(value * 1.25) + suffix


def find_mutants(unit: str, source: str) -> list[Mutant]:
    """Every mutant of the source, in source order, each with a stable key."""
    tokens = tokenize(source)
    t_open, t_close, t_match = _template_brackets(tokens)
    in_template: set[int] = set()
    for a, b in t_match.items():
        in_template.update(range(a, b + 1))
    out: list[Mutant] = []

    def add(op: str, start: int, end: int, repl: str) -> None:
        out.append(Mutant(unit, op, start, end, repl))

    flips = {"+": "-", "-": "+", "*": "/", "/": "*", "+=": "-=", "-=": "+=", "*=": "/=", "/=": "*=",
             "==": "!=", "!=": "==", "&&": "||", "||": "&&", "<=": "<", ">=": ">"}
    for i, t in enumerate(tokens):
        prev = tokens[i - 1] if i > 0 else None
        nxt = tokens[i + 1] if i + 1 < len(tokens) else None
        binary = prev is not None and _is_operand_end(prev)
        if t.kind == "op":
            if t.text in ("+", "-", "*", "/"):
                if t.text == "*" and binary and prev.kind == "id" and (
                    prev.text in _TYPE_WORDS or (prev.text[0].isupper() and nxt is not None and nxt.kind == "id"
                                                 and i + 2 < len(tokens)
                                                 and tokens[i + 2].text in ("=", ",", ")", ";", "[", "{"))):
                    continue  # a pointer declarator
                if binary:
                    add("arith", t.start, t.end, flips[t.text])
                    if t.text in ("+", "-"):
                        j = _operand_end(tokens, i + 1, t_open, t_match)
                        if j > i + 1:
                            add("drop-term", prev.end, tokens[j - 1].end, "")
                elif t.text == "-" and nxt is not None:
                    add("sign", t.start, t.end, "")
            elif t.text in ("+=", "-=", "*=", "/=", "==", "!=", "&&", "||", "<=", ">="):
                add("arith" if t.text.endswith("=") and t.text[0] in "+-*/" else
                    ("logic" if t.text in ("&&", "||") else "compare"), t.start, t.end, flips[t.text])
            elif t.text in ("<", ">") and i not in t_open and i not in t_close and binary:
                add("compare", t.start, t.end, t.text + "=")
            elif t.text == "(" and prev is not None and prev.kind == "id" and prev.text not in _KEYWORDS \
                    and prev.text not in _SYMMETRIC_CALLS \
                    and not (prev.text in _DIFFERENCES and i >= 3 and tokens[i - 2].text == "("
                             and tokens[i - 3].text in _EVEN_WRAPPERS):
                # Exactly two arguments at depth 0.
                depth, j, commas = 0, i + 1, []
                while j < len(tokens):
                    u = tokens[j].text
                    if j in t_open:
                        j = t_match[j] + 1
                        continue
                    if u in ("(", "[", "{"):
                        depth += 1
                    elif u in (")", "]", "}"):
                        if depth == 0:
                            break
                        depth -= 1
                    elif u == "," and depth == 0:
                        commas.append(j)
                    elif u == ";":
                        j = len(tokens)
                        break
                    j += 1
                if j >= len(tokens) or len(commas) != 1 or commas[0] == i + 1 or commas[0] == j - 1:
                    continue
                first = source[tokens[i + 1].start : tokens[commas[0] - 1].end]
                second = source[tokens[commas[0] + 1].start : tokens[j - 1].end]
                if first == second or tokens[i + 1].text in _TYPE_WORDS or tokens[commas[0] + 1].text in _TYPE_WORDS:
                    continue
                if tokens[i + 1].kind == "id" and tokens[i + 2].kind == "id" if i + 2 < commas[0] else False:
                    continue  # a parameter list: `Type name, ...`
                gap = source[tokens[commas[0] - 1].end : tokens[commas[0] + 1].start]
                add("swap-args", tokens[i + 1].start, tokens[j - 1].end, second + gap + first)
        elif t.kind == "num" and i not in in_template:
            repl = _neighbour(t.text)
            if repl is not None and repl != t.text:
                add("constant", t.start, t.end, repl)

    # Keys from the text of the lines involved, so they survive edits elsewhere in the unit.
    seen: dict[str, int] = {}
    for m in out:
        line_start = source.rfind("\n", 0, m.start) + 1
        line_end = source.find("\n", m.end)
        line_end = len(source) if line_end < 0 else line_end
        before = source[line_start:line_end]
        after = before[: m.start - line_start] + m.replacement + before[m.end - line_start :]
        base = "\0".join((m.unit, " ".join(before.split()), " ".join(after.split())))
        count = seen.get(base, 0)
        seen[base] = count + 1
        m.key = hashlib.sha1(f"{base}\0{count}".encode()).hexdigest()[:10]
        m.line = source.count("\n", 0, m.start) + 1
    return out


def sample(mutants: list[Mutant], seed: int) -> list[Mutant]:
    """All mutants in a reproducible order: the same seed and unit give the same order."""
    order = sorted(mutants, key=lambda m: m.key)
    unit_seed = int(hashlib.sha1(f"{seed}:{mutants[0].unit if mutants else ''}".encode()).hexdigest()[:16], 16)
    random.Random(unit_seed).shuffle(order)
    return order
