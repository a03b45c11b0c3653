#!/usr/bin/python3
"""How the lipstick reads on real faces: veluna-tryon run on a folder of face pictures, the lips
measured before and after on masks drawn from each picture's own colours.

usage: measure-lips.py TRYON FACES_DIR OUT_DIR [--jobs N] [--skip NAME,NAME] [--rendering NAME]

For every picture of FACES_DIR (png or jpg) the tool runs once without makeup and once per shade
and rendering (android-720, intensity 1, the lipstick's own finish). The lip mask of a face is
OUT_DIR/masks/NAME.png when that file exists (white = lip, grey 128 = mouth opening), else it is
made from the picture: inside the landmark mouth widened by 6 % of its width, the pixels redder
and less yellow than the skin ring around it (an Otsu split of that score), holes filled; between
the lips the teeth (light, pale) and the dark inside of the mouth are the opening. The masks are
written there with an overlay for checking by eye, and may be corrected by hand; --skip A,B
leaves faces out of the medians (those whose mask does not hold up); --rendering classic or
true-colour measures that rendering alone.

Per face and shade: the share of the way the mean CIELAB of the lip moved toward the shade, the
CIEDE2000 of the mean to the shade, the hue error (degrees), the fine detail kept (the slope of
the lightness detail after against before), and with a blue probe shade the share of lip pixels,
of a 2-10 pixel ring outside the lips and of the mouth opening changed by more than 3 CIEDE2000.
Prints the medians per rendering and writes every number to OUT_DIR/lips.json.

Needs python3-numpy, python3-scipy and python3-skimage (Debian), which scripts/setup installs.
"""

import json
import os
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from PIL import Image
from scipy import ndimage
from skimage import color, filters

from faceruns import polygon, run

SHADES = {
    "nude": "C48A78",
    "pink": "E07A9A",
    "red": "C0142A",
    "berry": "8A1E4A",
    "magenta": "C8147E",
    "plum": "6E2A5A",
    "coral": "F06A50",
    "brown": "7A3E2E",
}
PROBE = "2040FF"
RENDERINGS = ["classic", "true-colour"]


def auto_mask(before, pts):
    """Lip (True) and opening masks from the picture's colours around the landmark mouth.

    The lip is told from the skin by its colour alone (redder, less yellow than the skin ring
    around the mouth): its lightness varies too much over the lip (a lit lower lip, a shaded
    upper one) to take part. The parts that touch the landmark lips are kept and their holes
    filled, so that a highlight or the lip's own grain stays lip."""
    lab = color.rgb2lab(before)
    outer = polygon(lab.shape[:2], pts[48:60])
    inner = polygon(lab.shape[:2], pts[[48, 65, 64, 63, 54, 62, 61, 60]])
    width = np.hypot(*(pts[54] - pts[48]))
    region = ndimage.binary_dilation(outer, iterations=max(3, int(round(0.06 * width))))
    ring = (ndimage.binary_dilation(outer, iterations=int(0.35 * width))
            & ~ndimage.binary_dilation(outer, iterations=int(0.15 * width)))
    skin = np.median(lab[ring], axis=0)
    score = ndimage.gaussian_filter((lab[..., 1] - skin[1]) - 0.6 * (lab[..., 2] - skin[2]), 0.7)
    lip = region & (score > filters.threshold_otsu(score[region | ring]))
    lip_l = np.median(lab[..., 0][lip & outer]) if (lip & outer).any() else skin[0]
    chroma = np.hypot(lab[..., 1], lab[..., 2])
    # The opening is looked for between the lips only: the teeth light and pale, the inside dark.
    between = ndimage.binary_dilation(inner, iterations=2) & outer
    teeth = between & (lab[..., 0] > lip_l + 5) & (chroma < 0.7 * np.hypot(skin[1], skin[2]))
    dark = between & (lab[..., 0] < 0.55 * lip_l)
    opening = ndimage.binary_opening(teeth | dark, iterations=1)
    lip = ndimage.binary_opening(lip & ~opening, iterations=1)
    labels, n = ndimage.label(lip)
    if n:
        keep = [i for i in range(1, n + 1)
                if (outer & (labels == i)).sum() >= max(20, 0.05 * outer.sum())]
        lip = np.isin(labels, keep)
    lip = ndimage.binary_closing(lip, iterations=2)
    lip = ndimage.binary_fill_holes(lip | opening) & ~opening & region
    return lip, opening


def de(a, b):
    return color.deltaE_ciede2000(color.rgb2lab(a), color.rgb2lab(b))


def hue(lab):
    return np.degrees(np.arctan2(lab[2], lab[1]))


def detail(L, mask):
    return L - ndimage.uniform_filter(L, 5)


def measure_face(tryon, face, out, renderings):
    name = os.path.splitext(os.path.basename(face))[0]
    work = os.path.join(out, "runs", name)
    os.makedirs(work, exist_ok=True)
    before_png = os.path.join(work, "before.png")
    run(tryon, face, before_png, landmarks=os.path.join(work, "before.json"))
    frames = json.load(open(os.path.join(work, "before.json")))["frames"]
    if not frames or frames[-1]["state"] != "tracking":
        return name, None
    pts = np.array(frames[-1]["pts"])
    before = np.asarray(Image.open(before_png).convert("RGB"), float) / 255.0

    mask_png = os.path.join(out, "masks", name + ".png")
    if os.path.exists(mask_png):
        m = np.asarray(Image.open(mask_png).convert("L"))
        lip, opening = m > 200, (m > 64) & (m <= 200)
    else:
        lip, opening = auto_mask(before, pts)
        os.makedirs(os.path.dirname(mask_png), exist_ok=True)
        Image.fromarray((lip * 255 + opening * 128).astype(np.uint8)).save(mask_png)
    y0, x0 = np.maximum(pts[48:60].min(0)[::-1].astype(int) - 30, 0)
    y1, x1 = pts[48:60].max(0)[::-1].astype(int) + 30
    overlay = (before * 255).astype(np.uint8).copy()
    overlay[lip] = (overlay[lip] * 0.5 + np.array([0, 255, 0]) * 0.5).astype(np.uint8)
    overlay[opening] = (overlay[opening] * 0.5 + np.array([0, 0, 255]) * 0.5).astype(np.uint8)
    Image.fromarray(overlay[y0:y1, x0:x1]).resize(((x1 - x0) * 2, (y1 - y0) * 2)).save(
        os.path.join(out, "masks", name + "_overlay.png"))

    core = ndimage.binary_erosion(lip, iterations=1)
    ring = ndimage.binary_dilation(lip, iterations=10) & ~ndimage.binary_dilation(lip, iterations=2) & ~opening
    lab0 = color.rgb2lab(before)
    result = {"lipPixels": int(lip.sum()), "openingPixels": int(opening.sum()),
              "yaw": frames[-1]["faceRotation"][1]}
    for rendering in renderings:
        r = {}
        probe_png = os.path.join(work, rendering + "_probe.png")
        run(tryon, face, probe_png, makeup="area=lipstick,color=" + PROBE, rendering=rendering)
        after = np.asarray(Image.open(probe_png).convert("RGB"), float) / 255.0
        changed = de(before, after) > 3
        r["cover"] = float(changed[lip].mean())
        r["ring"] = float(changed[ring].mean())
        r["opening"] = float(changed[opening].mean()) if opening.sum() >= 20 else None
        for shade, hexa in SHADES.items():
            png = os.path.join(work, rendering + "_" + shade + ".png")
            run(tryon, face, png, makeup="area=lipstick,color=" + hexa, rendering=rendering)
            after = np.asarray(Image.open(png).convert("RGB"), float) / 255.0
            lab1 = color.rgb2lab(after)
            s = color.rgb2lab(np.array([[[int(hexa[i:i + 2], 16) / 255.0 for i in (0, 2, 4)]]]))[0, 0]
            b, a = lab0[core].mean(0), lab1[core].mean(0)
            way = float(np.dot(a - b, s - b) / max(np.dot(s - b, s - b), 1e-9))
            d0, d1 = detail(lab0[..., 0], core)[core], detail(lab1[..., 0], core)[core]
            kept = float(np.dot(d0, d1) / max(np.dot(d0, d0), 1e-9))
            herr = abs((hue(a) - hue(s) + 180) % 360 - 180)
            r[shade] = {"way": way,
                        "deltaE": float(color.deltaE_ciede2000(a[None, None], s[None, None])[0, 0]),
                        "hueError": float(herr), "detailKept": kept}
        result[rendering] = r
    return name, result


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    tryon, faces, out = sys.argv[1:4]
    jobs = int(sys.argv[sys.argv.index("--jobs") + 1]) if "--jobs" in sys.argv else 4
    renderings = ([sys.argv[sys.argv.index("--rendering") + 1]] if "--rendering" in sys.argv
                  else RENDERINGS)
    os.makedirs(out, exist_ok=True)
    pictures = sorted(os.path.join(faces, f) for f in os.listdir(faces)
                      if f.lower().endswith((".png", ".jpg", ".jpeg")))
    with ThreadPoolExecutor(jobs) as pool:
        results = dict(pool.map(lambda f: measure_face(tryon, os.path.abspath(f), out, renderings), pictures))
    json.dump(results, open(os.path.join(out, "lips.json"), "w"), indent=1)
    skip = set(sys.argv[sys.argv.index("--skip") + 1].split(",")) if "--skip" in sys.argv else set()
    faces_ok = {k: v for k, v in results.items() if v and k not in skip}
    print("faces measured:", len(faces_ok), "of", len(results))
    for rendering in renderings:
        print("\n" + rendering)
        print("  %-8s %6s %7s %6s %6s" % ("shade", "way", "dE2000", "hue", "detail"))
        for shade in SHADES:
            vals = [v[rendering][shade] for v in faces_ok.values()]
            med = {k: float(np.median([x[k] for x in vals])) for k in vals[0]}
            print("  %-8s %5.0f%% %7.1f %6.1f %6.2f" % (shade, 100 * med["way"], med["deltaE"],
                                                       med["hueError"], med["detailKept"]))
        for k in ("cover", "ring", "opening"):
            vals = [v[rendering][k] for v in faces_ok.values() if v[rendering][k] is not None]
            print("  %-8s median %5.1f%%  min %5.1f%%  max %5.1f%%  (%d faces)" % (
                k, 100 * np.median(vals), 100 * min(vals), 100 * max(vals), len(vals)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
