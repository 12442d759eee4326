#!/usr/bin/python3
"""An assistive client of the accessibility bus, built on the library screen readers use.

  a11y_client.py dump NAME        finds the application NAME and prints what a screen reader
                                  reads of its window as one JSON object (exit 3: not found)
  a11y_client.py listen SECONDS EVENT...
                                  prints "ready", then one JSON line per event received (its
                                  type, the role and id of its source and its text), for at most
                                  SECONDS
  a11y_client.py keys SECONDS KEYNAME...
                                  listens for keys as a screen reader does, prints "ready", then
                                  one JSON line per key event given to it (its name, press or
                                  release, code, modifiers, time), and takes for itself (consumes)
                                  the keys named, for at most SECONDS
"""
import json
import sys

import pyatspi
from gi.repository import GLib


def attributes(node):
    out = {}
    try:
        for item in node.getAttributes():
            name, _, value = item.partition(":")
            out[name] = value
    except Exception:
        pass
    return out


def find_application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def describe(node, depth=0):
    role = node.getRoleName()
    item = {"role": role, "name": node.name, "description": node.description,
            "id": attributes(node).get("id", ""), "states": sorted(
                pyatspi.stateToString(s) for s in node.getState().getStates())}
    interfaces = node.get_interfaces()
    if "Text" in interfaces:
        text = node.queryText()
        item["text"] = text.getText(0, -1)
        item["caret"] = text.caretOffset
        if text.getNSelections() > 0:
            item["selection"] = list(text.getSelection(0))
        if role == "text" and text.characterCount > 0:
            # What a screen reader speaks at the caret: its line and its word.
            caret = max(text.caretOffset, 0)
            item["line_at_caret"] = list(text.getTextAtOffset(caret, pyatspi.TEXT_BOUNDARY_LINE_START))
            item["word_at_caret"] = list(text.getTextAtOffset(caret, pyatspi.TEXT_BOUNDARY_WORD_START))
    if "Value" in interfaces:
        value = node.queryValue()
        item["value"] = value.currentValue
        item["minimum"] = value.minimumValue
        item["maximum"] = value.maximumValue
    if "Component" in interfaces and role in ("static", "entry"):
        extents = node.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        item["extents"] = [extents.x, extents.y, extents.width, extents.height]
    relations = {}
    for relation in node.getRelationSet():
        relations[pyatspi.relationToString(relation.getRelationType())] = [
            attributes(relation.getTarget(i)).get("id", "") for i in range(relation.getNTargets())]
    if relations:
        item["relations"] = relations
    attrs = attributes(node)
    if "live" in attrs:
        item["live"] = attrs["live"]
    if depth < 4:
        item["children"] = [describe(node.getChildAtIndex(i), depth + 1) for i in range(node.childCount)]
    return item


def dump(name):
    app = find_application(name)
    if app is None:
        print(json.dumps({"found": False}))
        return 3
    print(json.dumps({"found": True, "application": app.name, "toolkit": app.toolkitName,
                      "windows": [describe(app.getChildAtIndex(i)) for i in range(app.childCount)]}))
    return 0


def listen(seconds, events):
    def on_event(event):
        source = event.source
        try:
            role, ident = source.getRoleName(), attributes(source).get("id", "")
        except Exception:
            role, ident = "", ""
        data = event.any_data if isinstance(event.any_data, (str, int, float)) else str(event.any_data)
        print(json.dumps({"type": event.type, "role": role, "id": ident, "detail1": event.detail1, "data": data}),
              flush=True)

    for name in events:
        pyatspi.Registry.registerEventListener(on_event, name)
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop())
    GLib.idle_add(lambda: print("ready", flush=True) and False)
    pyatspi.Registry.start()
    return 0


def keys(seconds, taken):
    def on_key(event):
        take = event.event_string in taken
        print(json.dumps({"name": event.event_string, "press": event.type == pyatspi.KEY_PRESSED_EVENT,
                          "keysym": event.id, "keycode": event.hw_code, "modifiers": event.modifiers,
                          "time": event.timestamp, "taken": take}), flush=True)
        return take

    pyatspi.Registry.registerKeystrokeListener(on_key, mask=pyatspi.allModifiers(),
                                               kind=(pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT),
                                               synchronous=True, preemptive=True)
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop())
    GLib.idle_add(lambda: print("ready", flush=True) and False)
    pyatspi.Registry.start()
    return 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "dump":
        return dump(argv[2])
    if len(argv) >= 4 and argv[1] == "listen":
        return listen(float(argv[2]), argv[3:])
    if len(argv) >= 3 and argv[1] == "keys":
        return keys(float(argv[2]), set(argv[3:]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
