# SPDX-License-Identifier: MIT
"""Pictures of an X server's screen, or of one window on it, as PNG files, by Pillow."""

from PIL import ImageGrab


def save_screen(path, display_name: str, box: tuple[int, int, int, int] | None = None):
    """The screen of `display_name`, or the part of it inside `box` (left, top, right, bottom)."""
    ImageGrab.grab(bbox=box, xdisplay=display_name).save(path, format="PNG")


def save_window(path, connection, window, with_frame: bool = False):
    """An Xlib `window` as its screen shows it, with the frame that the window manager drew
    around it, or without."""
    root = connection.screen().root
    if with_frame:
        # The frame is the child of the root window that holds the window.
        while window.query_tree().parent.id != root.id:
            window = window.query_tree().parent
    geometry = window.get_geometry()
    inside = root.translate_coords(window, 0, 0)
    border = geometry.border_width if with_frame else 0
    left, top = inside.x - border, inside.y - border
    screen = connection.screen()
    right = min(inside.x + geometry.width + border, screen.width_in_pixels)
    bottom = min(inside.y + geometry.height + border, screen.height_in_pixels)
    save_screen(path, connection.get_display_name(), (max(left, 0), max(top, 0), right, bottom))
