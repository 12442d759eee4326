#!/usr/bin/python3
"""A plain GTK text editor window, the yardstick of the screen-reader tests:

  gtk_text_window.py FILE

shows FILE in a text view that holds the keyboard, saves it with Ctrl+S, and is what a screen
reader is known to work with on the same keys.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk  # noqa: E402


def main(argv):
    path = argv[1]
    with open(path, encoding="utf-8") as f:
        text = f.read()
    window = Gtk.Window(title="gtk-text-window")
    window.set_default_size(900, 700)
    scrolled = Gtk.ScrolledWindow()
    view = Gtk.TextView()
    view.get_buffer().set_text(text)
    view.get_buffer().place_cursor(view.get_buffer().get_start_iter())
    scrolled.add(view)
    window.add(scrolled)

    def on_key(_widget, event):
        if event.state & Gdk.ModifierType.CONTROL_MASK and event.keyval in (Gdk.KEY_s, Gdk.KEY_S):
            buffer = view.get_buffer()
            with open(path, "w", encoding="utf-8") as f:
                f.write(buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True))
            return True
        return False

    window.connect("key-press-event", on_key)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    view.grab_focus()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
