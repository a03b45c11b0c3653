"""What the face measuring scripts share: veluna-tryon run on one face picture, and a polygon
made a mask. Imported by measure-lips.py and measure-areas.py (from their own folder)."""

import os
import subprocess

import numpy as np
from PIL import Image, ImageDraw

DEVICE = "android-720"  # face space is the screen there (scale 1)


def run(tryon, face, out_png, makeup=None, rendering="classic", landmarks=None, reuse=False):
    """Renders `face` with `makeup` (none: the bare picture) into out_png, its landmarks into
    `landmarks` when given; with `reuse`, a picture (and landmarks) already there are kept."""
    if reuse and os.path.exists(out_png) and (not landmarks or os.path.exists(landmarks)):
        return
    cmd = [tryon, face, "--device", DEVICE, "--out", out_png, "--rendering", rendering]
    if makeup:
        cmd += ["--makeup", makeup]
    if landmarks:
        cmd += ["--landmarks", landmarks]
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(os.path.dirname(out_png), "xdg"))
    subprocess.run(cmd, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)


def polygon(shape, pts):
    img = Image.new("L", (shape[1], shape[0]), 0)
    ImageDraw.Draw(img).polygon([tuple(map(float, p)) for p in pts], fill=1)
    return np.array(img, bool)
