"""Biot–Savart kernels at every instruction-set level: native against NumPy and a compiled scalar loop.

For a closed trefoil of N points the velocity is evaluated at its own N vertices
and on a 32³ grid around it with `biot_savart_velocity_grid`, and again with a
vectorised NumPy form of the same formula (segments in chunks, all targets at
once) and, when numba imports, with a plain scalar loop of it compiled by numba
(no fastmath, |R|³ as r2·sqrt(r2)):

    v(q) = Γ/4π · Σ_i (dl_i × R) / ((|R|²)^1.5 + 1e-12),  R = q − midpoint_i.

The single-target entry `biot_savart_velocity` is timed at one point against the
same filament given as a float64 array and as lists, and its per-pair rate is
set against the grid kernel's at the same level.

Each level the processor has (from /proc/cpuinfo; sse2 only elsewhere) runs in
a child process started with TOLVANE_SIMD set to it, since the library picks its
level once per process. Prints one line per case and level: pair interactions
(segments × targets) per second and the ratios native / NumPy and native /
compiled loop. Run: python benchmarks/bench_biot_savart.py
"""

from __future__ import annotations

import numpy as np

from timing import best_time, measure_each_level

GRID_SIDE = 32
SIZES = (500, 2000, 8000)
SINGLE_SIZES = (1000, 2000, 8000)
CHUNK_PAIRS = 4_000_000  # bounds NumPy's temporaries to a few hundred MB
SINGLE_CALLS = 200  # calls per timing of the single-target entry


def trefoil(n: int) -> np.ndarray:
    s = 2.0 * np.pi * np.arange(n) / n
    return np.column_stack(
        ((2 + np.cos(3 * s)) * np.cos(2 * s), (2 + np.cos(3 * s)) * np.sin(2 * s), np.sin(3 * s))
    )


def cube_grid(side: int) -> np.ndarray:
    axis = np.linspace(-3.5, 3.5, side)
    x, y, z = np.meshgrid(axis, axis, axis, indexing="ij")
    return np.column_stack((x.ravel(), y.ravel(), z.ravel()))


def cases() -> list[tuple[str, int, np.ndarray, np.ndarray]]:
    grid = cube_grid(GRID_SIDE)
    out = []
    for n in SIZES:
        curve = trefoil(n)
        out += [("self", n, curve, curve), ("grid 32^3", n, curve, grid)]
    return out


def numpy_velocity(curve: np.ndarray, grid: np.ndarray, circulation: float = 1.0) -> np.ndarray:
    nxt = np.roll(curve, -1, axis=0)
    dl = nxt - curve
    mid = (curve + nxt) * 0.5
    out = np.zeros_like(grid)
    step = max(1, CHUNK_PAIRS // max(1, len(grid)))
    for start in range(0, len(curve), step):
        r = grid[None, :, :] - mid[start : start + step, None, :]
        denom = np.einsum("sgk,sgk->sg", r, r) ** 1.5 + 1e-12
        out += (np.cross(dl[start : start + step, None, :], r) / denom[..., None]).sum(axis=0)
    return out * (circulation / (4.0 * np.pi))


def compiled_loop():
    """The formula as a plain scalar loop compiled by numba, or None without numba."""
    try:
        import numba
    except ImportError:
        return None

    @numba.njit(fastmath=False, cache=False)
    def velocity(curve, grid):
        n, out = len(curve), np.zeros_like(grid)
        for g in range(len(grid)):
            vx = vy = vz = 0.0
            for i in range(n):
                a, b = curve[i], curve[(i + 1) % n]
                dlx, dly, dlz = b[0] - a[0], b[1] - a[1], b[2] - a[2]
                rx = grid[g, 0] - (a[0] + b[0]) * 0.5
                ry = grid[g, 1] - (a[1] + b[1]) * 0.5
                rz = grid[g, 2] - (a[2] + b[2]) * 0.5
                r2 = rx * rx + ry * ry + rz * rz
                denom = r2 * np.sqrt(r2) + 1e-12
                vx += (dly * rz - dlz * ry) / denom
                vy += (dlz * rx - dlx * rz) / denom
                vz += (dlx * ry - dly * rx) / denom
            out[g, 0], out[g, 1], out[g, 2] = vx, vy, vz
        return out * (1.0 / (4.0 * np.pi))

    velocity(trefoil(8), trefoil(8))  # compile outside the timing
    return velocity


def measure_level() -> dict:
    """Native timings of this process's level (run as a child)."""
    from tolvane import _native

    result = {"grid": {}, "single": {}}
    for label, n, curve, targets in cases():
        pairs = n * len(targets)
        seconds = best_time(lambda: _native.biot_savart_velocity_grid(curve, targets), 5 if pairs < 5e7 else 2)
        result["grid"][f"{label}/{n}"] = pairs / seconds
    target = [0.3, -0.2, 0.1]
    for n in SINGLE_SIZES:
        points = trefoil(n)
        tangents = np.roll(points, -1, axis=0) - points
        for form, p, t in (("array", points, tangents), ("lists", points.tolist(), tangents.tolist())):

            def calls(p=p, t=t):
                for _ in range(SINGLE_CALLS):
                    _native.biot_savart_velocity(target, p, t)

            result["single"][f"{form}/{n}"] = n * SINGLE_CALLS / best_time(calls, 5)
    return result


def main() -> None:
    native = measure_each_level("bench_biot_savart.py", measure_level)
    if native is None:
        return

    from tolvane import _native

    loop = compiled_loop()
    loop_name = "numba loop" if loop else "no compiled loop (numba missing)"
    print(f"grid kernel: pairs per second by level; ratios native/NumPy and native/{loop_name}")
    print(f"{'case':>10} {'N':>5} {'targets':>7} {'level':>7} {'native pairs/s':>15} "
          f"{'vs numpy':>9} {'vs loop':>8}")
    for label, n, curve, targets in cases():
        pairs = n * len(targets)
        numpy_rate = pairs / best_time(lambda: numpy_velocity(curve, targets), 1)
        loop_rate = pairs / best_time(lambda: loop(curve, targets), 1 if pairs > 5e7 else 3) if loop else None
        np.testing.assert_allclose(
            _native.biot_savart_velocity_grid(curve, targets[:64]), numpy_velocity(curve, targets[:64]),
            rtol=1e-9, atol=1e-9,
        )
        for level, timings in native.items():
            rate = timings["grid"][f"{label}/{n}"]
            versus_loop = f"{rate / loop_rate:7.1f}x" if loop_rate else f"{'-':>8}"
            print(f"{label:>10} {n:>5} {len(targets):>7} {level:>7} {rate:>15.3e} "
                  f"{rate / numpy_rate:8.1f}x {versus_loop}")
    print("single-target biot_savart_velocity: pairs per second, and its per-pair time over the grid kernel's")
    print(f"{'input':>10} {'N':>5} {'level':>7} {'pairs/s':>15} {'time/pair vs grid 32^3 N=2000':>31}")
    for n in SINGLE_SIZES:
        for form in ("array", "lists"):
            for level, timings in native.items():
                rate = timings["single"][f"{form}/{n}"]
                grid_rate = timings["grid"]["grid 32^3/2000"]
                print(f"{form:>10} {n:>5} {level:>7} {rate:>15.3e} {grid_rate / rate:30.2f}x")


if __name__ == "__main__":
    main()
