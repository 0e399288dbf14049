"""The headers the precompiled header reaches keep include guards. ccache can hand a clone in another folder the
precompiled header built by the first (its paths are relative to the source tree); GCC's #pragma once then takes
this clone's copy of a header for another file than the one the precompiled header holds, includes it a second
time, and the build fails with classes defined twice. A guard macro is defined whatever the path.
"""

from __future__ import annotations

import re
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
CMAKE = (REPO_ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def precompiled_headers() -> list[str]:
    """The project's own headers named in target_precompile_headers."""
    block = re.search(r"target_precompile_headers\((.*?)\)", CMAKE, re.S)
    assert block is not None
    return [name for name in block.group(1).split() if name.endswith(".hpp")]


def reached(names: list[str]) -> set[str]:
    """Every header of the tree the given ones include, themselves included, following quoted includes."""
    seen: set[str] = set()
    pending = list(names)
    while pending:
        name = pending.pop()
        if name in seen or not (REPO_ROOT / name).is_file():
            continue
        seen.add(name)
        pending += QUOTED_INCLUDE.findall((REPO_ROOT / name).read_text(encoding="utf-8"))
    return seen


def test_every_header_the_precompiled_header_reaches_has_an_include_guard():
    headers = reached(precompiled_headers())
    assert "core/common/py_boundary/casters.hpp" in headers and "core/common/vec3.hpp" in headers
    unguarded, guards = [], []
    for name in sorted(headers):
        text = (REPO_ROOT / name).read_text(encoding="utf-8")
        guard = re.search(r"^#ifndef (\w+)\n#define (\w+)\n", text, re.M)
        guards += [guard.group(1)] if guard else []
        if re.search(r"^\s*#\s*pragma\s+once", text, re.M) or not guard or guard.group(1) != guard.group(2):
            unguarded.append(name)
        elif not text.rstrip().endswith(f"#endif  // {guard.group(1)}"):
            unguarded.append(name)
    assert unguarded == []
    assert len(set(guards)) == len(guards)  # a guard shared by two headers would hide one of them
