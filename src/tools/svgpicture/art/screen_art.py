import os
# Writes the SVG artwork of the bars, the menu, the prompt and the help overlay.
root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../configs/Veluna/art")
for d in ("nav", "menu", "prompt", "help"):
    os.makedirs(f"{root}/{d}", exist_ok=True)

ROSE = "#c8385c"; PLUM_DEEP = "#3d1733"; PLUM = "#5e2a4f"; MAUVE = "#d98fa3"
BLUSH = "#f6d7dc"; GOLD = "#c9a46a"; GREY = "#8a7f86"; HAIR = "#e9dfe3"
FONT = "Nimbus Sans, Helvetica, Arial, sans-serif"

def soft(x, y, w, h, r, dy=5):
    out = ""
    for i, o in ((9, 0.035), (6, 0.05), (3, 0.07)):
        out += (f'<rect x="{x - i}" y="{y - i + dy}" width="{w + 2 * i}" height="{h + 2 * i}" '
                f'rx="{r + i}" fill="#3d1733" fill-opacity="{o}"/>')
    return out

def svg(w, h, body, defs=""):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}">{("<defs>" + defs + "</defs>") if defs else ""}{body}</svg>\n')

def write(rel, text):
    with open(f"{root}/{rel}", "w") as f:
        f.write(text)

# --- Bar icons: 96 x 96 box, stroke 4, rounded caps and joins. ---
ICONS = {
    "btnHamburger": '<path d="M30 36 H66 M30 48 H66 M30 60 H66"/>',
    "btnHelp": '<circle cx="48" cy="48" r="20"/><path d="M41.5 42.5 a6.8 6.8 0 1 1 9.6 6.2 c-2 1 -3.1 2.4 -3.1 4.6 v1.2"/>'
               '<circle cx="48" cy="60.5" r="0.6" stroke-width="5"/>',
    "btnClose": '<path d="M35 35 L61 61 M61 35 L35 61"/>',
    "btnScout": '<circle cx="44" cy="44" r="14"/><path d="M54.5 54.5 L66 66"/>'
                '<path d="M44 36.5 v3 M44 48.5 v3 M36.5 44 h3 M48.5 44 h3" stroke-width="2.6"/>',
    "btnFavorite": '<path d="M48 66 C36 58 28 50.5 28 42 C28 35.5 33 31 38.8 31 C43 31 46.3 33.4 48 37 '
                   'C49.7 33.4 53 31 57.2 31 C63 31 68 35.5 68 42 C68 50.5 60 58 48 66 Z"/>',
    "btnShare": '<path d="M36 48 V64 H60 V48"/><path d="M48 30 V54 M39.5 38.5 L48 30 L56.5 38.5"/>',
    "btnClear": '<path d="M33.5 50.5 A15 15 0 1 0 38 37.4"/><path d="M36.5 29.5 V38.2 H45.2"/>',
    "btnOptions": '<path d="M29 41 a4 4 0 0 1 4 -4 h6.5 l3.5 -5 h10 l3.5 5 h6.5 a4 4 0 0 1 4 4 v20 a4 4 0 0 1 -4 4 h-30 a4 4 0 0 1 -4 -4 Z"/>'
                  '<path d="M41.2 48.6 a7 7 0 0 1 12.6 -3.4 M54.8 53.4 a7 7 0 0 1 -12.6 3.4" stroke-width="3"/>'
                  '<path d="M54.6 40.8 v4.8 h-4.8 M41.4 61.2 v-4.8 h4.8" stroke-width="3"/>',
}
for name, path in ICONS.items():
    g = f'fill="none" stroke-width="4" stroke-linecap="round" stroke-linejoin="round"'
    hit = '<rect width="96" height="96" fill="#000" fill-opacity="0"/>'
    f1 = f'<g id="frame1">{hit}<g {g} stroke="#ffffff">{path}</g></g>'
    f2 = (f'<g id="frame2">{hit}<circle cx="48" cy="48" r="33" fill="{ROSE}"/>'
          f'<g {g} stroke="#ffffff">{path}</g></g>')
    write(f"nav/{name}.svg", svg(96, 96, f1 + f2))

# --- Menu: logo and handle. ---
write("menu/logo.svg", svg(300, 84,
    f'<rect width="300" height="84" fill="#000" fill-opacity="0"/>'
    f'<g transform="translate(150 52)">'
    f'<path d="M-124 -16 l6 -6 l6 6 l-6 6 Z" fill="{GOLD}"/><path d="M112 -16 l6 -6 l6 6 l-6 6 Z" fill="{GOLD}"/>'
    f'<text x="0" y="0" text-anchor="middle" font-family="{FONT}" font-size="40" font-weight="bold" '
    f'letter-spacing="9" fill="#ffffff">VELUNA</text>'
    f'<text x="0" y="24" text-anchor="middle" font-family="{FONT}" font-size="12.5" '
    f'letter-spacing="6" fill="{MAUVE}">SHADE SCOUT</text></g>'))
write("menu/btnSwipe.svg", svg(44, 100,
    f'<g id="frame1"><path d="M0 0 H28 a16 16 0 0 1 16 16 V84 a16 16 0 0 1 -16 16 H0 Z" fill="{PLUM_DEEP}"/>'
    f'<path d="M0 0 H28 a16 16 0 0 1 16 16 V84 a16 16 0 0 1 -16 16 H0" fill="none" stroke="{PLUM}" stroke-width="2"/>'
    f'<path d="M26 38 L16 50 L26 62" fill="none" stroke="#ffffff" stroke-width="4" stroke-linecap="round" stroke-linejoin="round"/></g>'
    f'<g id="frame2"><path d="M0 0 H28 a16 16 0 0 1 16 16 V84 a16 16 0 0 1 -16 16 H0 Z" fill="{ROSE}"/>'
    f'<path d="M26 38 L16 50 L26 62" fill="none" stroke="#ffffff" stroke-width="4" stroke-linecap="round" stroke-linejoin="round"/></g>'))

# --- Prompt: tips card and the two buttons. ---
shadow = ('<filter id="soft" x="-10%" y="-10%" width="120%" height="125%">'
          '<feGaussianBlur in="SourceAlpha" stdDeviation="9"/><feOffset dy="6" result="b"/>'
          '<feComponentTransfer><feFuncA type="linear" slope="0.28"/></feComponentTransfer>'
          '<feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge></filter>'
          f'<linearGradient id="band" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="{PLUM_DEEP}"/>'
          f'<stop offset="1" stop-color="{PLUM}"/></linearGradient>')
steps = [
    ("1", "Scout a colour", "Aim the target at anything you love:", "a dress, a flower, a sunset."),
    ("2", "Find your match", "Tap scan and matching shades from", "your favourite brands line up."),
    ("3", "Try it on, live", "Pick a swatch and see it on your", "face with the front camera."),
]
body = (soft(12, 10, 576, 664, 24) + f'<rect x="12" y="10" width="576" height="664" rx="24" fill="#ffffff"/>'
        f'<path d="M12 34 a24 24 0 0 1 24 -24 H564 a24 24 0 0 1 24 24 V196 H12 Z" fill="url(#band)"/>'
        # swatch fan in the header
        + "".join(f'<circle cx="{470 + i * 26}" cy="{62 + (i % 2) * 8}" r="17" fill="{c}" stroke="#ffffff" stroke-width="3"/>'
                  for i, c in enumerate(["#81202c", ROSE, MAUVE, "#c98b6b"]))
        + f'<text x="48" y="84" font-family="{FONT}" font-size="17" letter-spacing="6" fill="{MAUVE}">WELCOME TO VELUNA</text>'
        f'<text x="48" y="132" font-family="{FONT}" font-size="38" font-weight="bold" letter-spacing="4" fill="#ffffff">GETTING STARTED</text>'
        f'<rect x="48" y="152" width="44" height="3" fill="{GOLD}"/>'
        f'<text x="48" y="180" font-family="{FONT}" font-size="17" fill="{BLUSH}">Find any shade you see, then wear it.</text>')
y = 262
for n, title, l1, l2 in steps:
    body += (f'<circle cx="76" cy="{y}" r="26" fill="{BLUSH}"/>'
             f'<text x="76" y="{y + 9}" text-anchor="middle" font-family="{FONT}" font-size="26" font-weight="bold" fill="{ROSE}">{n}</text>'
             f'<text x="124" y="{y - 8}" font-family="{FONT}" font-size="25" font-weight="bold" fill="{PLUM_DEEP}">{title}</text>'
             f'<text x="124" y="{y + 20}" font-family="{FONT}" font-size="18" fill="{GREY}">{l1}</text>'
             f'<text x="124" y="{y + 43}" font-family="{FONT}" font-size="18" fill="{GREY}">{l2}</text>')
    if n != "3":
        body += f'<rect x="124" y="{y + 66}" width="420" height="1.5" fill="{HAIR}"/>'
    y += 132
body += (f'<text x="300" y="646" text-anchor="middle" font-family="{FONT}" font-size="15" letter-spacing="3" fill="{MAUVE}">'
         f'OPEN HELP ANY TIME WITH  ?</text>')
write("prompt/tips.svg", svg(600, 690, body, shadow[shadow.index("<linearGradient"):]))

def pill(w, h, label, fill, stroke, text, size, spacing):
    r = h / 2 - 10
    return (f'<rect x="6" y="10" width="{w - 12}" height="{h - 20}" rx="{r}" fill="{fill}" '
            f'stroke="{stroke}" stroke-width="2.5"/>'
            f'<text x="{w / 2}" y="{h / 2 + size * 0.36}" text-anchor="middle" font-family="{FONT}" '
            f'font-size="{size}" font-weight="bold" letter-spacing="{spacing}" fill="{text}">{label}</text>')
write("prompt/btnHide.svg", svg(600, 100,
    f'<g id="frame1">{pill(600, 100, "DON’T SHOW AGAIN", "#ffffff", "#ffffff", PLUM_DEEP, 24, 4)}</g>'
    f'<g id="frame2">{pill(600, 100, "DON’T SHOW AGAIN", BLUSH, BLUSH, PLUM_DEEP, 24, 4)}</g>'))
write("prompt/btnSkip.svg", svg(200, 100,
    f'<g id="frame1">{pill(200, 100, "SKIP", ROSE, ROSE, "#ffffff", 24, 4)}</g>'
    f'<g id="frame2">{pill(200, 100, "SKIP", PLUM, PLUM, "#ffffff", 24, 4)}</g>'))

# --- Help callouts: the anchor is the origin, marked by a dot; a blush card holds the words. ---
def card(x, y, w, h, l1, l2):
    return (soft(x, y, w, h, 14) + f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="14" fill="#ffffff"/>'
            f'<rect x="{x}" y="{y}" width="7" height="{h}" rx="3.5" fill="{ROSE}"/>'
            f'<text x="{x + 24}" y="{y + 38}" font-family="{FONT}" font-size="23" font-weight="bold" fill="{PLUM_DEEP}">{l1}</text>'
            f'<text x="{x + 24}" y="{y + 68}" font-family="{FONT}" font-size="18" fill="{GREY}">{l2}</text>')
def lead(x1, y1, x2, y2):
    return (f'<path d="M{x1} {y1} L{x2} {y2}" stroke="#ffffff" stroke-width="2.5" stroke-linecap="round" '
            f'stroke-dasharray="1 7"/>'
            f'<circle cx="{x1}" cy="{y1}" r="9" fill="{ROSE}" stroke="#ffffff" stroke-width="3"/>')
cshadow = ('<filter id="soft" x="-15%" y="-20%" width="130%" height="150%">'
           '<feGaussianBlur in="SourceAlpha" stdDeviation="6"/><feOffset dy="4" result="b"/>'
           '<feComponentTransfer><feFuncA type="linear" slope="0.3"/></feComponentTransfer>'
           '<feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge></filter>')
callouts = {
    "cosmetics": (320, 150, lead(0, 0, 40, 62) + card(20, 62, 300, 88, "Choose what to scout", "Lipstick, blush, brows and more")),
    "scroller": (300, 90, lead(300, 45, 262, 45) + card(0, 0, 262, 90, "Your matches", "Shades line up along here")),
    "options": (300, 200, lead(0, -8, -30, -108) + card(-290, -200, 290, 90, "Switch camera", "Front or back, any time")),
    # On the capture screen the product bar's buttons fill the space above the camera button: the
    # card sits beside it in the bar.
    "switch": (300, 90, lead(0, 0, -44, 0) + card(-334, -45, 290, 90, "Switch camera", "Front or back, any time")),
    "white": (300, 270, lead(0, 0, -24, -172) + card(-310, -262, 300, 90, "Tap white", "on a white card for true colour")),
    "capture": (300, 160, lead(0, 0, 20, -62) + card(-10, -152, 300, 90, "Tap scan", "to find matching shades")),
    "scout": (300, 200, lead(0, -8, 30, -108) + card(0, -200, 290, 90, "Scout again", "Back to the colour camera")),
    "slider": (280, 90, lead(0, 0, 24, 0) + card(24, -45, 256, 90, "Intensity", "Slide for a sheer or bold look")),
    "product": (330, 110, lead(0, 0, 30, -20) + card(20, -110, 310, 90, "Your shade", "Save it to favourites or shop it")),
}
for name, (w, h, body) in callouts.items():
    write(f"help/{name}.svg", svg(w, h, body))
ring = lambda stroke: (f'<circle cx="0" cy="0" r="74" fill="none" stroke="{stroke}" stroke-width="5"/>'
                       f'<circle cx="0" cy="0" r="86" fill="none" stroke="#ffffff" stroke-opacity="0.6" stroke-width="2" stroke-dasharray="3 9"/>')
loupe_card = lead(-53, -53, -66, -80) + card(-330, -170, 300, 90, "Aim the target", "at the colour you want")
write("help/loupe.svg", svg(300, 200,
    f'<g id="frame1">{ring("#ffffff")}{loupe_card}</g><g id="frame2">{ring(ROSE)}{loupe_card}</g>'))
print("ok")
