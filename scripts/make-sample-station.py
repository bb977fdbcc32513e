#!/usr/bin/env python3
"""Writes the sample station in station/: QUAYNET.DMS and the MAIL/ messages.

The settings and template files in station/ are kept by hand; this script
only makes the binary directory file and the message texts reproducible.
"""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "station")


def field(text, size):
    raw = text.encode("cp437")[: size - 1]
    return raw + b"\0" * (size - len(raw))


def record(number, msg_type, status, to_call, at_bbs, from_call, subject, flags, bid):
    r = bytes([ord(msg_type), ord(status)]) + struct.pack("<i", number) + b"\0" * 8
    r += field(to_call, 7) + field(at_bbs, 7) + field(from_call, 7) + field(subject, 61)
    r += bytes([flags]) + b"\0" * 7 + field(bid, 13) + b"\0" * 11
    assert len(r) == 128
    return r


MESSAGES = [
    (record(101, "B", "N", "ALL", "", "AB1CD", "Club meeting on Friday", 0, "101-AB1CD"),
     ["#QNT 101 AB1CD", "", "The club meets on Friday at 8 pm in the usual place.",
      "Bring your logbooks.", ""]),
    (record(102, "B", "N", "ALL", "", "XY9ZZ", "Contest results", 0, "2201-DB0XYZ"),
     ["Results of the winter contest are out.", ""]),
    (record(103, "P", "N", "CD2EF", "DB0XYZ", "AB1CD", "Re: antenna", 0, "103-AB1CD"),
     ["[\xaf\xaf QUAYNET mail", "", "> > Did the new antenna arrive?", "> Yes, last week.",
      "", "It is up now, works fine.", ""]),
    (record(104, "B", "H", "ALL", "", "EF3GH", "Net tonight", 0, "104-DB0ABC"),
     ["Net tonight on the usual frequency.", ""]),
    (record(105, "B", "N", "ALL", "", "AB1CD", "Draft", 0, "105-AB1CD"),
     ["/SKIP", "Not to be signed: a draft.", ""]),
]


def main():
    os.makedirs(os.path.join(HERE, "MAIL"), exist_ok=True)
    with open(os.path.join(HERE, "QUAYNET.DMS"), "wb") as f:
        for rec, _ in MESSAGES:
            f.write(rec)
    for rec, lines in MESSAGES:
        number = struct.unpack("<i", rec[2:6])[0]
        text = "".join(line + "\r\n" for line in lines[:-1])
        with open(os.path.join(HERE, "MAIL", "%08d.MES" % number), "wb") as f:
            f.write(text.encode("latin-1"))  # one byte per character, as written


if __name__ == "__main__":
    main()
