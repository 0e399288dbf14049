"""The kernels built for wide targets stay inside their units.

The *_avx2 / *_avx512 units are compiled with -mavx2 / -mavx512f, everything
else for plain x86-64. A linker keeps one copy of each inline function however
many units emit it, so an inline function emitted by a wide unit could replace
the baseline copy and crash a processor without those instructions; the kernel
headers prevent that by naming every inline function after its target. This
test reads the wide units' object files: every function in them that holds a
VEX or EVEX instruction is either local to its object or carries its target's
namespace, so no other unit can be linked to it, and none of them has code that
runs when the library loads (a static initialiser), on whatever processor.
"""

from __future__ import annotations

import os
import platform
import re
import shutil
import subprocess
from pathlib import Path

import pytest

REPO_ROOT = Path(__file__).resolve().parents[2]
WIDE_UNIT = re.compile(r"_(avx2|avx512)\.cpp\.o$")
# VEX/EVEX-encoded mnemonics all start with "v" (but verr/verw are legacy);
# AVX-512 mask-register instructions start with "k".
WIDE_MNEMONIC = re.compile(r"^(v(?!err|erw)|k(mov|and|or|xor|not|test|ortest|shift|add|unpck))")


def _wide_objects() -> list[Path]:
    builds = sorted((REPO_ROOT / "build").glob("*/CMakeFiles"), key=lambda p: p.stat().st_mtime)
    return [p for p in builds[-1].rglob("*.o") if WIDE_UNIT.search(p.name)] if builds else []


def _functions(disassembly: str):
    """(object file, function name, set of mnemonics) for every function listed."""
    current_file, name, mnemonics = None, None, set()
    for line in disassembly.splitlines():
        header = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if (header or line.endswith("file format elf64-x86-64")) and name is not None:
            yield current_file, name, mnemonics
            name = None
        if header:
            name, mnemonics = header.group(1), set()
        elif line.endswith("file format elf64-x86-64"):
            current_file = line.split(":")[0]
        else:
            fields = line.split("\t")
            if name is not None and len(fields) >= 2 and fields[-1].strip():
                mnemonics.add(fields[-1].split()[0])
    if name is not None:
        yield current_file, name, mnemonics


def _load_time_sections(obj: Path) -> list[str]:
    headers = subprocess.run(["objdump", "-h", str(obj)], check=True, capture_output=True, text=True).stdout
    return [name for name in (".init_array", ".ctors", ".preinit_array") if name in headers]


def _local_symbols(obj: Path) -> set[str]:
    listing = subprocess.run(["nm", "-C", str(obj)], check=True, capture_output=True, text=True).stdout
    return {line[19:] for line in listing.splitlines() if len(line) > 19 and line[17] in "tb"}


@pytest.mark.skipif(platform.machine() not in ("x86_64", "AMD64"), reason="wide units exist on x86-64 only")
def test_wide_instructions_stay_in_their_units():
    objects = _wide_objects()
    if not objects or shutil.which("objdump") is None or shutil.which("nm") is None:
        if os.environ.get("TOLVANE_REQUIRE_NATIVE_TESTS"):
            pytest.fail("no wide units in the build tree, or no objdump/nm")
        pytest.skip("needs the build tree's object files and binutils")
    disassembly = subprocess.run(
        ["objdump", "-d", "-C", "--no-show-raw-insn", *map(str, objects)], check=True, capture_output=True, text=True
    ).stdout
    local = {str(o): _local_symbols(o) for o in objects}
    offenders = [f"{o}: {', '.join(found)}" for o in objects if (found := _load_time_sections(o))]
    kernels = 0
    for obj, name, mnemonics in _functions(disassembly):
        wide = sorted(m for m in mnemonics if WIDE_MNEMONIC.match(m))
        target = f"::{WIDE_UNIT.search(obj).group(1)}::"
        kernels += target in name
        if wide and target not in name and name not in local[obj]:
            offenders.append(f"{obj}: {name} is shared with other units yet uses {wide[:3]}")
    assert not offenders, "\n".join(offenders)
    assert kernels > 0, "no kernel of a target namespace found: the parse of the disassembly failed"
