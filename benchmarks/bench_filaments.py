"""One RK4 step of a filament system: native `rk4_step` against NumPy.

Four coaxial rings (radius 1, 1,000 nodes each, 0.3 apart) are advanced by one
step with `rk4_step` and with a NumPy form of the same scheme (LIA term plus the
Biot–Savart sum over all segments, a node's own two segments left out, other
filaments regularised by a_sim²), evaluated in chunks of target nodes with all
segments at once. Prints node–segment pairs per second (four evaluations of
nodes × segments) of both and the ratio native / NumPy.
Run: python benchmarks/bench_filaments.py
"""

from __future__ import annotations

import timeit

import numpy as np

from tolvane import _native

FOUR_PI = 12.566370614359172
CHUNK_PAIRS = 4_000_000  # bounds NumPy's temporaries to a few hundred MB
OPTIONS = {"a_sim": 0.01, "core_radius": 0.01, "lia_constant": 0.25, "core_delta": 0.0}


def ring(n: int, z: float) -> np.ndarray:
    s = 2.0 * np.pi * np.arange(n) / n
    return np.column_stack((np.cos(s), np.sin(s), np.full(n, z)))


def numpy_velocity(curves: list[np.ndarray], circulation: list[float]) -> list[np.ndarray]:
    seg = [np.roll(c, -1, axis=0) - c for c in curves]
    mid = [(c + np.roll(c, -1, axis=0)) * 0.5 for c in curves]
    all_seg, all_mid = np.vstack(seg), np.vstack(mid)
    owner = np.concatenate([np.full(len(c), i) for i, c in enumerate(curves)])
    local = np.concatenate([np.arange(len(c)) for c in curves])
    gamma = np.asarray(circulation)[owner] / FOUR_PI
    rho = max(1e-30, OPTIONS["core_radius"]) * np.exp(OPTIONS["core_delta"])
    out = []
    for j, c in enumerate(curves):
        n = len(c)
        t_in, t_out = np.roll(seg[j], 1, axis=0), seg[j]
        l_in = np.maximum(1e-30, np.linalg.norm(t_in, axis=1))
        l_out = np.maximum(1e-30, np.linalg.norm(t_out, axis=1))
        factor = (circulation[j] / FOUR_PI) * 2.0 * (np.log(2.0 * np.sqrt(l_in * l_out) / rho) + OPTIONS["lia_constant"])
        v = (factor / (l_in * l_out * (l_in + l_out)))[:, None] * np.cross(t_in, t_out)
        step = max(1, CHUNK_PAIRS // len(all_seg))
        for start in range(0, n, step):
            k = np.arange(start, min(n, start + step))
            r = c[k, None, :] - all_mid[None, :, :]
            d = np.where(owner == j, 0.0, OPTIONS["a_sim"] ** 2)
            q = np.einsum("ksx,ksx->ks", r, r) + d[None, :]
            term = gamma[None, :, None] * np.cross(all_seg[None, :, :], r) / (q * np.sqrt(q))[..., None]
            own = (owner[None, :] == j) & ((local[None, :] == k[:, None]) | (local[None, :] == ((k - 1) % n)[:, None]))
            term[own] = 0.0
            v[k] += term.sum(axis=1)
        out.append(v)
    return out


def numpy_rk4(curves: list[np.ndarray], circulation: list[float], dt: float) -> list[np.ndarray]:
    k1 = numpy_velocity(curves, circulation)
    k2 = numpy_velocity([c + 0.5 * dt * k for c, k in zip(curves, k1)], circulation)
    k3 = numpy_velocity([c + 0.5 * dt * k for c, k in zip(curves, k2)], circulation)
    k4 = numpy_velocity([c + dt * k for c, k in zip(curves, k3)], circulation)
    return [c + dt / 6.0 * (((a + 2.0 * b) + 2.0 * e) + f) for c, a, b, e, f in zip(curves, k1, k2, k3, k4)]


def best_time(fn, repeats: int) -> float:
    return min(timeit.repeat(fn, number=1, repeat=repeats))


def main() -> None:
    dt = 1e-3
    print(f"{'rings':>5} {'nodes':>6} {'native pairs/s':>15} {'numpy pairs/s':>14} {'ratio':>7}")
    for nodes in (250, 1000):
        curves = [ring(nodes, 0.3 * i) for i in range(4)]
        filaments = [{"points": c} for c in curves]
        circulation = [1.0] * 4
        pairs = 4 * (4 * nodes) ** 2
        native = best_time(lambda: _native.rk4_step(filaments, dt, OPTIONS), 3)
        reference = best_time(lambda: numpy_rk4(curves, circulation, dt), 1)
        print(f"{4:>5} {nodes:>6} {pairs / native:>15.3e} {pairs / reference:>14.3e} {reference / native:>6.1f}x")
        stepped = [f["points"] for f in _native.rk4_step(filaments, dt, OPTIONS)["filaments"]]
        np.testing.assert_allclose(np.vstack(stepped), np.vstack(numpy_rk4(curves, circulation, dt)), rtol=0, atol=1e-12)


if __name__ == "__main__":
    main()
