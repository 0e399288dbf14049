"""The README's two commands are what CI runs, and the second installs the `test` extra's list without building the
package again."""

from __future__ import annotations

import re
import tomllib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
REQUIREMENTS = ROOT / "tests" / "requirements.txt"


def readme_commands() -> list[str]:
    return [block.strip() for block in re.findall(r"^```bash\n(.*?)^```$", (ROOT / "README.md").read_text(),
                                                    flags=re.S | re.M)]


def test_ci_runs_the_readmes_two_commands_as_they_stand():
    install, test = readme_commands()[:2]
    lines = (ROOT / ".ci" / "run").read_text().splitlines()
    assert install in lines and test in lines
    # the test command installs the list below, and no path that pip would build
    assert test.startswith(f".venv/bin/python -m pip install -r {REQUIREMENTS.relative_to(ROOT)} && ")


def test_the_test_requirements_are_the_test_extra():
    extra = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["optional-dependencies"]["test"]
    listed = [line.strip() for line in REQUIREMENTS.read_text().splitlines()
              if line.strip() and not line.lstrip().startswith("#")]
    assert listed == extra
