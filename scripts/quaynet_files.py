"""The files of a QUAYNET station as the tools write them: the 128-byte
records of QUAYNET.DMS, the names of the message files and text files of
CR LF lines. scripts/make-sample-station.py and bench/compare_outputs.py
both write stations through this module.

QUAYNET.DMS is a plain sequence of 128-byte records, integers little-endian,
text fields NUL-filled to their end (a field of W bytes holds up to W - 1
bytes); the bytes the program does not read are left 0:

    offset size field
    0x00    1   message type (b"P" private, b"B" bulletin)
    0x01    1   status (b"N" new, b"H" held, ...)
    0x02    4   message number, signed 32-bit
    0x0E    7   recipient's callsign
    0x15    7   BBS addressed
    0x1C    7   sender's callsign
    0x23   61   subject
    0x60    1   flags: bit 0 excluded, bit 7 7PLUS
    0x68   13   BID: serial, '-', callsign

Every text is given as bytes, written as it is.
"""
import struct

RECORD_SIZE = 128


def field(raw, size):
    """A text field of |size| bytes: |raw| cut to size - 1 bytes, NUL-filled."""
    raw = raw[: size - 1]
    return raw + b"\0" * (size - len(raw))


def record(number, msg_type, status, to_call, at_bbs, from_call, subject, flags, bid):
    """The 128 bytes of one record; |msg_type| and |status| are one byte each
    (b"B", b"N"), |flags| a number."""
    assert len(msg_type) == 1 and len(status) == 1
    r = msg_type + status + struct.pack("<i", number) + b"\0" * 8
    r += field(to_call, 7) + field(at_bbs, 7) + field(from_call, 7) + field(subject, 61)
    r += bytes([flags]) + b"\0" * 7 + field(bid, 13) + b"\0" * 11
    assert len(r) == RECORD_SIZE
    return r


def record_number(raw):
    """The message number of the record |raw|."""
    return struct.unpack("<i", raw[2:6])[0]


def message_name(number):
    """The name of the message file of |number| in MAIL: 8 digits and .MES
    (a negative number without its sign)."""
    return "%08d.MES" % abs(number)


def crlf_lines(lines):
    """The bytes of a text file of |lines|, each ended by CR LF."""
    return b"".join(line + b"\r\n" for line in lines)
