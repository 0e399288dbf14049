"""Times the .fseries workbench's helicity with its default grid (32³, spacing 0.1, margin 8).

Two kinds of line:
- `compute_helicity_from_fseries` on the compiled-in trefoil "3_1" written to a file, per sample count, against
  `compute_helicity_from_fourier_block` of the same block alone (the grid pipeline the file tool wraps): the
  ratio block time / file time shows what parsing, sampling and the curve metrics add.
- `batch_helicity_from_dir` over every compiled-in knot written to one folder, with the default arguments,
  against the sum of one `compute_helicity_from_fseries` call per file (ratio sum / batch).

Run: python benchmarks/bench_workbench.py [sample counts...]
"""

from __future__ import annotations

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from timing import best_time  # noqa: E402

from tolvane import _native  # noqa: E402


def write_knots(folder: str) -> list[str]:
    paths = []
    for knot_id, text in _native.get_embedded_knot_files().items():
        path = os.path.join(folder, "knot." + knot_id + ".fseries")
        with open(path, "w") as f:
            f.write(text)
        paths.append(path)
    return paths


def main(sizes: list[int]) -> None:
    with tempfile.TemporaryDirectory() as folder:
        paths = write_knots(folder)
        trefoil = os.path.join(folder, "knot.3_1.fseries")
        blocks = _native.parse_fseries_multi(trefoil)
        block = max(blocks, key=lambda b: len(b.a_x))
        for n in sizes:
            file_time = best_time(lambda: _native.compute_helicity_from_fseries(trefoil, nsamples=n), 3)
            block_time = best_time(lambda: _native.compute_helicity_from_fourier_block(block, nsamples=n), 3)
            print(
                f"helicity 3_1 nsamples={n:6d}: file {file_time * 1e3:8.1f} ms, "
                f"block alone {block_time * 1e3:8.1f} ms, ratio {block_time / file_time:.3f}"
            )
        start = time.perf_counter()
        for path in paths:
            _native.compute_helicity_from_fseries(path)
        single_total = time.perf_counter() - start
        batch_time = best_time(lambda: _native.batch_helicity_from_dir(folder), 1)
        print(
            f"batch {len(paths)} knots nsamples=1000: batch {batch_time:6.2f} s, "
            f"single calls {single_total:6.2f} s, ratio {single_total / batch_time:.3f}"
        )


if __name__ == "__main__":
    main([int(a) for a in sys.argv[1:]] or [250, 1000, 4000])
