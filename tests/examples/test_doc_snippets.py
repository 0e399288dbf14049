"""Every Python snippet of the README and the conventions guide runs as it stands and passes
`mypy --strict`, and the documents' links lead to files that exist."""

from __future__ import annotations

import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
DOCUMENTS = [ROOT / "README.md", ROOT / "docs" / "conventions.md"]


def snippets():
    """(id, code) of every ```python block, the id naming the document and the section it is in."""
    found = []
    for document in DOCUMENTS:
        section, count = "top", {}
        for block in re.split(r"^(```python\n.*?^```)$", document.read_text(), flags=re.S | re.M):
            if block.startswith("```python\n"):
                count[section] = count.get(section, 0) + 1
                name = f"{document.stem}:{section}:{count[section]}"
                found.append((name, block.removeprefix("```python\n").removesuffix("```")))
            elif headings := re.findall(r"^#+ (.+)$", block, flags=re.M):
                section = re.sub(r"\W+", "_", headings[-1]).strip("_").lower()
    return found


SNIPPETS = snippets()

# What a snippet that runs for minutes runs here instead: the README's road of the trefoil at 96 vertices (7 to 19
# minutes) makes its first three calls.
SHORTENED = {"tightening.tighten_road(dense, 96, on_call=report)":
             "tightening.tighten_road(dense, 96, on_call=report, max_calls=3)"}


def shortened(code: str) -> str:
    for whole, short in SHORTENED.items():
        code = code.replace(whole, short)
    return code


@pytest.mark.parametrize("code", [code for _, code in SNIPPETS], ids=[name for name, _ in SNIPPETS])
def test_snippet_runs(code, tmp_path):
    # A fresh interpreter in a foreign folder with -P: the installed package, no leftovers between snippets.
    script = tmp_path / "snippet.py"
    script.write_text(shortened(code))
    result = subprocess.run([sys.executable, "-P", str(script)], capture_output=True, text=True, cwd=tmp_path,
                            timeout=300)
    assert result.returncode == 0, result.stderr


def test_every_shortening_stands_in_one_snippet():
    # Else the whole road would run, and a snippet that lost its shortening would only time out.
    for whole in SHORTENED:
        assert sum(code.count(whole) for _, code in SNIPPETS) == 1, whole


def test_readme_evolution_road_stays_stable_fifty_times_longer():
    # Forward Euler slowly amplifies the shortest waves of the polygon, so a road whose dt is too large
    # for its resolution looks fine for its own few steps and explodes later: run it 50 times longer.
    (code,) = [code for name, code in SNIPPETS if name.startswith("README:") and "system.evolve(" in code]
    longer, count = re.subn(r"system\.evolve\(dt, (\d+)\)", lambda m: f"system.evolve(dt, {50 * int(m[1])})", code)
    assert count == 1
    namespace: dict = {}
    exec(compile(longer, "README evolution road", "exec"), namespace)

    def length(points):
        return np.linalg.norm(np.diff(np.asarray(points), axis=0), axis=1).sum()  # last point repeats the first

    # The trefoil's own motion lengthens it by about 0.3 % over this time; a blow-up multiplies it.
    assert length(namespace["system"].get_positions()) == pytest.approx(length(namespace["start"]), rel=0.01)


def test_snippets_pass_strict_type_checking(mypy_strict, tmp_path):
    paths = []
    for index, (name, code) in enumerate(SNIPPETS):
        path = tmp_path / f"snippet_{index}.py"
        path.write_text(f"# {name}\n{code}")
        paths.append(path)
    status, report = mypy_strict(*paths)
    assert status == 0, "\n".join(report)


def test_every_document_has_snippets_and_the_readme_links_the_guide():
    assert {name.split(":")[0] for name, _ in SNIPPETS} == {d.stem for d in DOCUMENTS}
    assert "(docs/conventions.md)" in DOCUMENTS[0].read_text()


@pytest.mark.parametrize("document", DOCUMENTS, ids=[d.name for d in DOCUMENTS])
def test_relative_links_lead_to_files(document):
    targets = re.findall(r"\]\(([^)#\s]+)\)", document.read_text())
    local = [t for t in targets if not re.match(r"[a-z]+:", t)]
    missing = [t for t in local if not (document.parent / t).exists()]
    assert not missing, missing
