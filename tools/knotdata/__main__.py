"""Generate the project's knot data under resources/, or check that the committed files regenerate.

    python -m tools.knotdata            write resources/ and the verification report
    python -m tools.knotdata --check    regenerate into a temporary folder and compare byte for byte
"""

from __future__ import annotations

import argparse
import filecmp
import os
import pickle
import shutil
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

from . import build, construct, coordinates, curves, formats, fseries, ideal, report, tighten

ROOT = Path(__file__).resolve().parents[2]
REPORT_NAME = "verification_report.md"
GENERATED = ("resources/knot_fseries", "resources/ideal", "resources/knotplot")


def generate(out: Path, workers: int) -> None:
    left_out: dict[str, str] = {}
    began = time.perf_counter()
    cache = os.environ.get("KNOTDATA_CACHE")  # development aid: reuse the verified curves of a run
    if cache and Path(cache).exists():
        with open(cache, "rb") as fh:
            results = pickle.load(fh)
    else:
        results = compute(workers)
        if cache:
            with open(cache, "wb") as fh:
                pickle.dump(results, fh)

    files: dict[str, str] = {}
    rows: list[str] = []
    rowset = report.Rows(rows)
    row = rowset.add


    # Fourier-series knots
    for key in sorted(fseries.FSERIES):
        res = results.get(f"fs:{key}")
        if res is None:
            left_out[f"knot_fseries/knot.{key}.fseries"] = ("no construction: the dictionary's braid word for this id "
                                                            "is not the named table knot, and the knot tables at hand "
                                                            "stop at 14 crossings for identification")
            continue
        if not res["ok"]:
            left_out[f"knot_fseries/knot.{key}.fseries"] = res["reason"]
            continue
        text = fseries.text(key, res)
        if key != "1_1" and not np.array_equal(formats.read_fseries_rows(text), res["curves"][0][0]):
            raise RuntimeError(f"knot.{key}.fseries does not read back to its verified rows")
        files[f"knot_fseries/knot.{key}.fseries"] = text
        row(f"knot_fseries/knot.{key}.fseries", fseries.construction_text(key, res), res)

    # ideal database
    unknot = ideal.unknot_block()
    unlink = ideal.unlink_block()
    blocks: dict[str, tuple[str, dict]] = {"0:1:1": ("0:1:1", unknot), "0:1:2": ("0:1:2", unlink)}
    for name in ideal.KNOTS[1:] + ideal.LINKS:
        res = results[f"db:{name}"]
        if name in ideal.HOPF:
            res = dict(res, name=name)
        ident = ideal.db_id(name)
        if res["ok"]:
            blocks[ident] = (ident, res)
        else:
            left_out[f"ideal/ideal.txt {ident}"] = res["reason"]
    order = ["0:1:1", "0:1:2"] + [ideal.db_id(n) for n in ideal.KNOTS[1:]] + [ideal.db_id(n) for n in ideal.LINKS]
    main_blocks = [ideal.block("AB", i, blocks[i][1]) for i in order if i in blocks]
    for i, text in zip([i for i in order if i in blocks], main_blocks):
        read = formats.read_block_components(text)
        if not all(np.array_equal(r, c[0]) and np.array_equal(o, c[1]) for (r, o), c in zip(read, blocks[i][1]["curves"])):
            raise RuntimeError(f"block {i} does not read back to its verified coefficients")
    files["ideal/ideal.txt"] = ideal.data_line("Tolvane knot curves 3-9 crossings and dictionary links") + "\n" \
        + "\n".join(main_blocks) + "\n</DATA>"
    for i in order:
        if i in blocks:
            row(f"ideal/ideal.txt {i}", db_construction(blocks[i][1]), blocks[i][1])

    short = [ideal.block("AB", i, blocks[i][1]) for i in ideal.SHORT if i in blocks]
    only = results.get(f"ht:{ideal.ONLY_ELSEWHERE}")
    if only and only["ok"]:
        short.append(ideal.block("AB", ideal.ONLY_ELSEWHERE, only))
        row(f"ideal/ideal_short.txt {ideal.ONLY_ELSEWHERE} (AB)", db_construction(only), only)
    files["ideal/ideal_short.txt"] = ideal.data_line("Tolvane knot curves, short selection") + "\n" \
        + "\n".join(short) + "\n</DATA>"
    fav = [ideal.block("AB", i, blocks[i][1], indent="  ") for i in [i for i in order if i in blocks][::3]]
    # two eleven-crossing knots under database ids of their own, found in no other file
    for ident, name in ideal.FAVORITE_ONLY.items():
        res = results.get(f"ht:{name}")
        if res and res["ok"]:
            fav.append(ideal.block("AB", ident, res, indent="  "))
            row(f"ideal/ideal_favorites.txt {ident} (the curve of {name})", db_construction(res), res)
    files["ideal/ideal_favorites.txt"] = ideal.data_line("Tolvane knot curves, a selection") + "\n" \
        + "\n".join(fav) + "\n</DATA>"

    def group(fname, title, names, tag, sections, with_l):
        parts = []
        for name in names:
            res = results[f"{'ht' if tag == 'HT' else 'tl'}:{name}"]
            if not res["ok"]:
                left_out[f"ideal/{fname} {name}"] = res["reason"]
                continue
            parts.append(ideal.block(tag, name, res, with_l=with_l, sections=sections))
            row(f"ideal/{fname} {name}", db_construction(res), res)
        return ideal.data_line(title) + "\n" + "\n".join(parts) + "\n</DATA>\n"

    files["ideal/ideal_11a.txt"] = group("ideal_11a.txt", "Tolvane knot curves K11a", ideal.HT_11A, "HT", "", True)[:-1]
    files["ideal/ideal_11n.txt"] = group("ideal_11n.txt", "Tolvane knot curves K11n", ideal.HT_11N, "HT", "STRING-open", True)
    files["ideal/idealLinks.txt"] = group("idealLinks.txt", "Tolvane link curves 2-7 crossings", ideal.TL_LINKS, "TL", "STRING", False)
    files["ideal/idealLinks_10a.txt"] = group("idealLinks_10a.txt", "Tolvane link curves L10a", ideal.TL_10A, "TL", "STRING", False)
    files["ideal/idealLinks_10n.txt"] = group("idealLinks_10n.txt", "Tolvane link curves L10n", ideal.TL_10N, "TL", "STRING", False)

    # coordinate files: a batch of their own with a per-knot cache and a report of their own
    left_out.update(coordinates.left_out(coordinates.generate(out, workers)))

    # knot XML files
    for folder, (name, ident) in sorted(ideal.XML_FILES.items()):
        if folder.startswith("torus_"):
            q = int(folder.split(".")[1])
            res = build.closed_form(folder, name, f"torus:2,{q}", construct.torus_rows(2, q),
                                    f"torus knot T(2,{q}) closed form, scaled to tube diameter 1")
            if res["ok"]:
                res = dict(res, curves=curves.scaled(res["curves"], 1.0 / res["D"]))
                res.update(curves.measure(res["curves"]))
        elif name == "0_1":
            res = unknot
        else:
            res = blocks.get(ideal.db_id(name), (None, {"ok": False, "reason": "no database curve"}))[1]
        if not res.get("ok"):
            left_out[f"knotplot/{folder}"] = res.get("reason", "")
            continue
        files[f"knotplot/{folder}/{folder}_ab.xml"] = ideal.xml_text(folder, ident, res)
        row(f"knotplot/{folder}/{folder}_ab.xml", res.get("construction") or db_construction(res), res)

    for rel, text in files.items():
        path = out / "resources" / rel
        tighten.write_bytes(path, text.encode("utf-8"))
    report.write(out / "tools" / "knotdata" / REPORT_NAME, rows, rowset.database, left_out)
    print(f"files written, report with the dense checks [{time.perf_counter() - began:.0f} s in all]", flush=True)


def compute(workers: int) -> dict[str, dict]:
    """Every verified curve, keyed by job tag."""
    results = {f"fs:{k}": v for k, v in fseries.closed_forms().items()}
    tight = tight_jobs()
    began = time.perf_counter()
    tighten_all(tight, workers)
    print(f"tightening stage done [{time.perf_counter() - began:.0f} s]", flush=True)
    for res in build.run_jobs(build.run_tight_job, tight, workers):
        results[res["tag"]] = res
    print(f"tight curves fitted and verified [{time.perf_counter() - began:.0f} s]", flush=True)
    for res in build.run_jobs(build.run_fit_job, ideal.fit_jobs(), workers):
        results[res["tag"]] = res
    for name in ideal.HOPF:
        results[("tl:" if name.startswith("L") else "db:") + name] = dict(ideal.hopf_block(name))
    for key, base in (("9_2", "9_2n"), ("10_1", "10_1n")):
        b = results.get(f"fs:{base}")
        if b and b["ok"]:
            results[f"fs:{key}"] = dict(fseries.shifted(key, b), tag=f"fs:{key}")
        else:
            results[f"fs:{key}"] = {"tag": f"fs:{key}", "ok": False, "reason": f"{base} was not produced"}
    print(f"curves made and verified [{time.perf_counter() - began:.0f} s]", flush=True)
    return results


def tight_jobs() -> list[tuple]:
    return [("fs:" + j[0],) + j[1:] for j in fseries.jobs()] + ideal.tight_jobs()


def tighten_all(jobs: list[tuple], workers: int) -> None:
    """The tightening stage once per distinct start, so that the fits read its cache; the knots with
    most crossings first, since they take longest."""
    distinct = {(j[1], j[3], j[4]) for j in jobs}
    # a database job's start gets more starts where it ends far above its bound (build.tight_starts)
    more = {(j[1], j[3], j[4]) for j in jobs if j[0].startswith("db:")}
    starts = sorted(((*s, s in more) for s in distinct), key=lambda s: (-build.crossing_number(s[0]), s))
    began = time.perf_counter()
    for k, res in enumerate(build.run_jobs(build.tighten_job, starts, workers), start=1):
        name, rot, steps, _ = res["job"]
        tries = f", best of {res['starts']} starts" if res["starts"] > 1 else ""
        print(f"tightened {k}/{len(starts)}: {name} (rotation {rot}, relaxed {steps}{tries}) L/D "
              f"{res['ropelength']:.4f}{' LOST THE KNOT' if res['lost'] else ''} [{time.perf_counter() - began:.0f} s]",
              flush=True)


def db_construction(res: dict) -> str:
    if "polygon_ropelength" in res:
        return build.tight_text(res)
    if "word" in res:
        word = " ".join(str(v) for v in res["word"])
        return (f"closure of the braid word [{word}] lifted to 3-D, relaxed {res['steps']} steps, "
                f"fitted with {res['harmonics']} harmonics{fseries.taper_text(res)}, scaled to tube diameter 1")
    return res.get("construction", "closed form: round circles of radius 1/2")


def compare(fresh: Path) -> list[str]:
    diffs = []
    for base in GENERATED:
        a, b = ROOT / base, fresh / base
        names = {p.relative_to(a) for p in a.rglob("*") if p.is_file()} if a.exists() else set()
        names |= {p.relative_to(b) for p in b.rglob("*") if p.is_file()} if b.exists() else set()
        for n in sorted(names):
            pa, pb = a / n, b / n
            if not pa.exists() or not pb.exists() or not filecmp.cmp(pa, pb, shallow=False):
                diffs.append(f"{base}/{n}")
    for rep in (Path("tools/knotdata") / REPORT_NAME, Path(coordinates.REPORT)):
        if not filecmp.cmp(ROOT / rep, fresh / rep, shallow=False):
            diffs.append(str(rep))
    return diffs


def install(staging: Path, root: Path) -> None:
    """Swap the generated folders and the reports into place (renames within one file system). A failure
    part way puts back what was already swapped, so the data and its reports are either all old or all new."""
    swapped: list[tuple[Path, Path]] = []
    try:
        for base in GENERATED + (f"tools/knotdata/{REPORT_NAME}", coordinates.REPORT):
            new, target, old = staging / base, root / base, staging / "old" / base
            old.parent.mkdir(parents=True, exist_ok=True)
            if target.exists():
                os.replace(target, old)
            swapped.append((target, old))
            if new.exists():
                os.replace(new, target)
    except BaseException:
        for target, old in reversed(swapped):
            if target.is_dir():
                shutil.rmtree(target)
            elif target.exists():
                target.unlink()
            if old.exists():
                os.replace(old, target)
        raise


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(prog="python -m tools.knotdata", description=__doc__)
    parser.add_argument("--check", action="store_true", help="regenerate into a temporary folder and compare")
    # the machine is shared: half of its cores by default
    parser.add_argument("--workers", type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument("--tighten-only", action="store_true",
                        help="only fill the tightening cache (tools/knotdata/cache/), write nothing else")
    args = parser.parse_args(argv)
    np.seterr(all="ignore")
    if args.tighten_only:
        tighten_all(tight_jobs(), args.workers)
        return 0
    if args.check:
        with tempfile.TemporaryDirectory() as tmp:
            generate(Path(tmp), args.workers)
            diffs = compare(Path(tmp))
        for d in diffs:
            print(f"differs: {d}")
        print("knotdata check: " + ("OK, resources/ regenerates byte for byte" if not diffs else f"{len(diffs)} files differ"))
        return 1 if diffs else 0
    # A run takes long and can be cut (time limits, Ctrl-C): the old files stay until the new ones all exist.
    staging = Path(tempfile.mkdtemp(prefix=".knotdata-", dir=ROOT))
    try:
        generate(staging, args.workers)
        install(staging, ROOT)
    finally:
        shutil.rmtree(staging, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
