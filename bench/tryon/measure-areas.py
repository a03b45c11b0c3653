#!/usr/bin/python3
"""What the face areas leave alone and how strongly they show, on real faces: veluna-tryon run on a
folder of face pictures with one area at a time, classic and true-colour.

usage: measure-areas.py TRYON FACES_DIR OUT_DIR [--jobs N] [--reuse]

--reuse measures the pictures an earlier run left in OUT_DIR instead of rendering them again.

Per face (android-720, intensity 1): with the foundation, the share of pixels changed by more
than 3 CIEDE2000 inside the eyes, the brows, and the lips with the mouth opening; with the blush
and the bronzer, the share of the way the cheek core moved toward the shade; with the eyeshadow,
the way the lids moved and the share of eye pixels changed. The eyes and brows are the polygons of
their landmarks (the eye widened to take in the lashes' line), the lips OUT_DIR/../lips masks when
measure-lips.py made them (else the landmark outline), the cheek core a disc around the blush's
centre, the lid the band between the eye's upper line and the brow's lower edge. The foundation's
way and detail are read on the cheek cores and a disc of the forehead: the share of the way the
mean moved toward the shade, and the fine lightness variation (L less its 2 px blur) after
against before.
Prints the medians and the worst face and writes every number to OUT_DIR/areas.json.
"""

import json
import os
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from PIL import Image
from scipy import ndimage
from skimage import color

from faceruns import polygon
from faceruns import run as faceruns_run

RENDERINGS = ["classic", "true-colour"]
AREAS = {"foundation": "C68642", "blush": "D9466A", "bronzer": "9A5A32", "eyeshadow": "6B3A8A"}


REUSE = "--reuse" in sys.argv


def run(tryon, face, out_png, **options):
    faceruns_run(tryon, face, out_png, reuse=REUSE, **options)


def grown(pts, k):
    c = pts.mean(0)
    return c + (pts - c) * k


def load(png):
    return np.asarray(Image.open(png).convert("RGB"), float) / 255.0


def way(before, after, mask, hexa):
    s = color.rgb2lab(np.array([[[int(hexa[i:i + 2], 16) / 255.0 for i in (0, 2, 4)]]]))[0, 0]
    b, a = color.rgb2lab(before)[mask].mean(0), color.rgb2lab(after)[mask].mean(0)
    return float(np.dot(a - b, s - b) / max(np.dot(s - b, s - b), 1e-9))


def detail(before, after, mask):
    """The fine lightness variation (CIELAB L less its blur over 2 px) after against before."""
    def fine(img):
        L = color.rgb2lab(img)[..., 0]
        return L - ndimage.gaussian_filter(L, 2.0)
    b, a = fine(before)[mask], fine(after)[mask]
    return float(a.std() / max(b.std(), 1e-9))


def measure_face(tryon, face, out):
    name = os.path.splitext(os.path.basename(face))[0]
    work = os.path.join(out, "runs", name)
    os.makedirs(work, exist_ok=True)
    before_png = os.path.join(work, "before.png")
    run(tryon, face, before_png, landmarks=os.path.join(work, "before.json"))
    frames = json.load(open(os.path.join(work, "before.json")))["frames"]
    if not frames or frames[-1]["state"] != "tracking":
        return name, None
    p = np.array(frames[-1]["pts"])
    before = load(before_png)
    shape = before.shape[:2]
    eyes = polygon(shape, grown(p[[27, 28, 29, 30]], 1.15)) | polygon(shape, grown(p[[32, 33, 34, 35]], 1.15))
    brows = polygon(shape, p[15:21]) | polygon(shape, p[21:27])
    lip_png = os.path.join(out, "..", "lips", "masks", name + ".png")
    if os.path.exists(lip_png):
        lips = np.asarray(Image.open(lip_png).convert("L")) > 64
    else:
        lips = polygon(shape, p[48:60])
    width = np.hypot(*(p[14] - p[0]))
    yy, xx = np.mgrid[0:shape[0], 0:shape[1]]
    cheeks = np.zeros(shape, bool)
    for a, b in ((2, 39), (12, 43)):
        c = (p[a] + p[b]) / 2
        cheeks |= np.hypot(xx - c[0], yy - c[1]) < 0.07 * width
    lids = (polygon(shape, np.vstack([p[[27, 28, 29]], p[[24, 25, 26, 21]]])) |
            polygon(shape, np.vstack([p[[32, 33, 34]], p[[18, 19, 20, 15]]]))) & ~eyes & ~brows
    # Cheeks and forehead: the skin the foundation should even out.
    eye_gap = np.hypot(*(p[29] - p[34]))
    forehead = np.hypot(xx - (p[18] + p[24])[0] / 2, yy - ((p[18] + p[24])[1] / 2 - 0.45 * eye_gap)) < 0.25 * eye_gap
    skin = (cheeks | forehead) & ~eyes & ~brows
    result = {"yaw": frames[-1]["faceRotation"][1]}
    for rendering in RENDERINGS:
        r = {}
        for area, hexa in AREAS.items():
            png = os.path.join(work, "%s_%s.png" % (rendering, area))
            run(tryon, face, png, makeup="area=%s,color=%s" % (area, hexa), rendering=rendering)
            after = load(png)
            changed = color.deltaE_ciede2000(color.rgb2lab(before), color.rgb2lab(after)) > 3
            if area == "foundation":
                r["foundationEyes"] = float(changed[eyes].mean())
                r["foundationBrows"] = float(changed[brows].mean())
                r["foundationLips"] = float(changed[lips].mean())
                r["foundationSkinChanged"] = float(changed[cheeks].mean())
                r["foundationSkinWay"] = way(before, after, skin, hexa)
                r["foundationDetail"] = detail(before, after, skin)
            elif area == "eyeshadow":
                r["eyeshadowLids"] = way(before, after, lids, hexa)
                r["eyeshadowEyes"] = float(changed[eyes].mean())
            else:
                r[area + "Cheeks"] = way(before, after, cheeks, hexa)
        result[rendering] = r
    return name, result


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    tryon, faces, out = sys.argv[1:4]
    jobs = int(sys.argv[sys.argv.index("--jobs") + 1]) if "--jobs" in sys.argv else 4
    os.makedirs(out, exist_ok=True)
    pictures = sorted(os.path.join(faces, f) for f in os.listdir(faces)
                      if f.lower().endswith((".png", ".jpg", ".jpeg")))
    with ThreadPoolExecutor(jobs) as pool:
        results = dict(pool.map(lambda f: measure_face(tryon, os.path.abspath(f), out), pictures))
    json.dump(results, open(os.path.join(out, "areas.json"), "w"), indent=1)
    ok = {k: v for k, v in results.items() if v}
    print("faces measured:", len(ok), "of", len(results))
    for rendering in RENDERINGS:
        print("\n" + rendering)
        for key in ok[next(iter(ok))][rendering]:
            vals = {k: v[rendering][key] for k, v in ok.items()}
            worst = max(vals, key=vals.get) if "Cheeks" not in key and "Lids" not in key and "Way" not in key and "Detail" not in key else min(vals, key=vals.get)
            print("  %-22s median %6.1f%%  worst %6.1f%% (%s)" % (
                key, 100 * np.median(list(vals.values())), 100 * vals[worst], worst))
    return 0


if __name__ == "__main__":
    sys.exit(main())
