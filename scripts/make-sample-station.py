#!/usr/bin/env python3
"""Writes the sample station in station/: QUAYNET.DMS and the MAIL/ messages.

The settings and template files in station/ are kept by hand; this script
only makes the binary directory file and the message texts reproducible.
"""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the scripts
from quaynet_files import crlf_lines, message_name, record, record_number  # noqa: E402

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "station")

MESSAGES = [
    (record(101, b"B", b"N", b"ALL", b"", b"AB1CD", b"Club meeting on Friday", 0, b"101-AB1CD"),
     [b"#QNT 101 AB1CD", b"", b"The club meets on Friday at 8 pm in the usual place.",
      b"Bring your logbooks."]),
    (record(102, b"B", b"N", b"ALL", b"", b"XY9ZZ", b"Contest results", 0, b"2201-DB0XYZ"),
     [b"Results of the winter contest are out."]),
    (record(103, b"P", b"N", b"CD2EF", b"DB0XYZ", b"AB1CD", b"Re: antenna", 0, b"103-AB1CD"),
     [b"[\xaf\xaf QUAYNET mail", b"", b"> > Did the new antenna arrive?", b"> Yes, last week.",
      b"", b"It is up now, works fine."]),
    (record(104, b"B", b"H", b"ALL", b"", b"EF3GH", b"Net tonight", 0, b"104-DB0ABC"),
     [b"Net tonight on the usual frequency."]),
    (record(105, b"B", b"N", b"ALL", b"", b"AB1CD", b"Draft", 0, b"105-AB1CD"),
     [b"/SKIP", b"Not to be signed: a draft."]),
]


def main():
    os.makedirs(os.path.join(HERE, "MAIL"), exist_ok=True)
    with open(os.path.join(HERE, "QUAYNET.DMS"), "wb") as f:
        for rec, _ in MESSAGES:
            f.write(rec)
    for rec, lines in MESSAGES:
        with open(os.path.join(HERE, "MAIL", message_name(record_number(rec))), "wb") as f:
            f.write(crlf_lines(lines))


if __name__ == "__main__":
    main()
