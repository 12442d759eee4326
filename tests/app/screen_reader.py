#!/usr/bin/python3
"""Starts the installed screen reader with its debug log written line by line.

  screen_reader.py DEBUG_FILE [READER_ARGUMENTS...]

The reader writes its debug file block-buffered, so a test that reads what it spoke would see
it only when the buffer fills. This opens the file line-buffered before the reader's own start
runs, and lets the reader run beside other readers of the same user (each test has a bus of its
own; the reader would otherwise refuse to start while another one runs).
"""
import builtins
import importlib.machinery
import importlib.util
import sys

READER = "/usr/bin/orca"


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    debug_file = argv[1]
    real_open = builtins.open

    def open_line_buffered(file, mode="r", *args, **kwargs):
        if file == debug_file and "w" in mode:
            return real_open(file, mode, 1)
        return real_open(file, mode, *args, **kwargs)

    builtins.open = open_line_buffered
    loader = importlib.machinery.SourceFileLoader("screen_reader_main", READER)
    spec = importlib.util.spec_from_loader(loader.name, loader)
    reader = importlib.util.module_from_spec(spec)
    loader.exec_module(reader)
    reader.otherOrcas = lambda: []
    sys.argv = [READER, "--debug-file", debug_file] + argv[2:]
    return reader.main()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
