# Writes the SVG sources of the launch pictures; veluna-svgpicture renders them into JPEGs.
import os
HERE = os.path.dirname(os.path.abspath(__file__))
import random
FONT = "Nimbus Sans, Helvetica, Arial, sans-serif"
def launch(w, h, path, seed):
    rnd = random.Random(seed)
    s = w / 1080
    blur = 28 * s
    sh = 10 * s
    dy = 8 * s
    defs = ('<linearGradient id="sky" x1="0" y1="0" x2="0.35" y2="1">'
            '<stop offset="0" stop-color="#f9e6e9"/><stop offset="0.45" stop-color="#f1c9d1"/>'
            '<stop offset="1" stop-color="#b9637f"/></linearGradient>'
            '<radialGradient id="glow" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="#ffffff" stop-opacity="0.85"/>'
            '<stop offset="1" stop-color="#ffffff" stop-opacity="0"/></radialGradient>'
            f'<filter id="blur" x="-50%" y="-50%" width="200%" height="200%"><feGaussianBlur stdDeviation="{blur:g}"/></filter>'
            f'<filter id="shade" x="-30%" y="-30%" width="160%" height="160%"><feGaussianBlur in="SourceAlpha" stdDeviation="{sh:g}"/>'
            f'<feOffset dy="{dy:g}"/><feComponentTransfer><feFuncA type="linear" slope="0.25"/></feComponentTransfer>'
            '<feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge></filter>')
    body = f'<rect width="{w}" height="{h}" fill="url(#sky)"/>'
    # Soft bokeh of the palette.
    cols = ["#ffffff", "#f6d7dc", "#d98fa3", "#c8385c", "#c9a46a"]
    for i in range(26):
        r = rnd.uniform(40, 190) * s
        x = rnd.uniform(-0.1, 1.1) * w
        y = rnd.uniform(-0.05, 1.05) * h
        c = rnd.choice(cols)
        o = rnd.uniform(0.10, 0.35)
        gid = f"b{i}"
        defs += (f'<radialGradient id="{gid}" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="{c}" stop-opacity="{o:.2f}"/>'
                 f'<stop offset="0.55" stop-color="{c}" stop-opacity="{o * 0.8:.2f}"/><stop offset="1" stop-color="{c}" stop-opacity="0"/></radialGradient>')
        body += f'<circle cx="{x:.0f}" cy="{y:.0f}" r="{r * 1.4:.0f}" fill="url(#{gid})"/>'
    body += f'<ellipse cx="{w*0.5:.0f}" cy="{h*0.42:.0f}" rx="{w*0.7:.0f}" ry="{h*0.3:.0f}" fill="url(#glow)"/>'
    # Wordmark at the top.
    body += (f'<text x="{w/2}" y="{h*0.085:.0f}" text-anchor="middle" font-family="{FONT}" font-weight="bold" '
             f'font-size="{64*s:.0f}" letter-spacing="{20*s:.0f}" fill="#3d1733">VELUNA</text>'
             f'<rect x="{w/2 - 30*s:.0f}" y="{h*0.085 + 26*s:.0f}" width="{60*s:.0f}" height="{4*s:.1f}" fill="#c9a46a"/>'
             f'<text x="{w/2}" y="{h*0.085 + 70*s:.0f}" text-anchor="middle" font-family="{FONT}" '
             f'font-size="{24*s:.0f}" letter-spacing="{9*s:.0f}" fill="#5e2a4f">SCOUT  ·  MATCH  ·  TRY ON</text>')
    defs = defs[:defs.index("<filter")] + defs[defs.index("</filter>", defs.index("shade")) + 9:] if "<filter" in defs else defs
    svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">'
           f'<defs>{defs}</defs>{body}</svg>\n')
    open(path, "w").write(svg)
launch(1080, 1920, os.path.join(HERE, "launch_16_9.svg"), 7)
launch(1536, 2048, os.path.join(HERE, "launch_4_3.svg"), 11)
