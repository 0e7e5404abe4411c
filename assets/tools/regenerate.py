#!/usr/bin/env python3
"""Re-renders every PNG under assets/ from its source: the SVG beside it, or draw_sprites.py for the sprites,
and packs assets/appicon/app.ico. The build only reads the committed PNGs; run this after editing a source:

    python3 assets/tools/regenerate.py [--build-dir build/debug]

It builds the small Qt renderer (CMake target orvela_svg_to_png) in the given build folder first.
"""

import argparse
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.dirname(HERE)
ROOT = os.path.dirname(ASSETS)
sys.path.insert(0, HERE)
from pngio import write_ico  # noqa: E402

# Source SVG (relative to assets/) -> [(output PNG, size in device pixels)]. Logical size first, then @2x.
TOOL_ICONS = ["gallery_add", "hanzi_grid", "fourlines", "circle", "dashed_line", "solid_line", "pen",
              "eraser", "trash", "person", "copy"]
APP_ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]


def jobs():
    out = {}
    for name in TOOL_ICONS:
        out[f"icons/{name}.svg"] = [(f"icons/{name}.png", 20), (f"icons/{name}@2x.png", 40)]
    out["icons/waveform.svg"] = [("icons/waveform.png", 40), ("icons/waveform@2x.png", 80)]
    out["icons/danger.svg"] = [("icons/danger.png", 48), ("icons/danger@2x.png", 96)]
    out["images/default_avatar.svg"] = [("images/default_avatar.png", 120),
                                        ("images/default_avatar@2x.png", 240)]
    out["appicon/app.svg"] = ([(f"appicon/app_{s}.png", s) for s in APP_ICON_SIZES]
                              + [("appicon/splash-icon.png", 60), ("appicon/splash-icon@2x.png", 120)])
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "debug"))
    parser.add_argument("--renderer", help="an already built orvela_svg_to_png (skips building it)")
    args = parser.parse_args()

    renderer = args.renderer
    if not renderer:
        subprocess.run(["cmake", "--build", args.build_dir, "--target", "orvela_svg_to_png"], check=True)
        renderer = os.path.join(args.build_dir, "assets", "orvela_svg_to_png")
    for source, outputs in jobs().items():
        targets = [f"{os.path.join(ASSETS, name)}:{size}x{size}" for name, size in outputs]
        subprocess.run([renderer, os.path.join(ASSETS, source)] + targets, check=True)

    write_ico(os.path.join(ASSETS, "appicon", "app.ico"),
              [os.path.join(ASSETS, "appicon", f"app_{s}.png") for s in APP_ICON_SIZES])
    subprocess.run([sys.executable, os.path.join(HERE, "draw_sprites.py")], check=True)
    print("assets regenerated")


if __name__ == "__main__":
    main()
