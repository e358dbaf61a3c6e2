#!/usr/bin/env python3
"""Prints every field of a package's ZIP records, one record per line, read with struct alone.

What depends on the file system or the clock is left out, so that the same inputs always
print the same text: the NTFS extra block (written only where the file system keeps birth
times, and holding access times that reading may move), the offsets that its presence moves
(checked instead: the records lie one after another), and the manifest's times (it is written
during the build). Everything else, names as raw bytes included, is printed; the data of each
entry as its SHA-256.
"""
import hashlib
import struct
import sys

NTFS_ID = 0x000A


def extra_blocks(data):
    blocks = []
    at = 0
    while at + 4 <= len(data):
        tag, size = struct.unpack_from("<HH", data, at)
        blocks.append((tag, data[at + 4:at + 4 + size]))
        at += 4 + size
    if at != len(data):
        blocks.append(("tail", data[at:]))
    return blocks


def describe_extra(data):
    return "[" + " ".join("%s:%s" % (tag, body.hex()) for tag, body in extra_blocks(data) if tag != NTFS_ID) + "]"


def main(path):
    raw = open(path, "rb").read()
    end = raw.rfind(b"PK\x05\x06")
    (_, disk, cd_disk, disk_entries, entries, cd_size, cd_offset,
     comment_len) = struct.unpack_from("<IHHHHIIH", raw, end)
    print("end: disk=%d cd_disk=%d entries=%d/%d comment=%s" %
          (disk, cd_disk, disk_entries, entries, raw[end + 22:end + 22 + comment_len].hex()))
    at = cd_offset
    next_local = 0
    for index in range(entries):
        (sig, made, needed, flags, method, time, date, crc, csize, usize, name_len, extra_len,
         comment_len, disk_start, internal, external, offset) = struct.unpack_from(
             "<IHHHHHHIIIHHHHHII", raw, at)
        assert sig == 0x02014B50, "central header %d" % index
        name = raw[at + 46:at + 46 + name_len]
        extra = raw[at + 46 + name_len:at + 46 + name_len + extra_len]
        comment = raw[at + 46 + name_len + extra_len:at + 46 + name_len + extra_len + comment_len]
        at += 46 + name_len + extra_len + comment_len
        manifest = name == b"FileList.xml"
        times = "(build time)" if manifest else "%04x %04x" % (time, date)
        print("central %d: name=%s (%s) made=%04x needed=%d flags=%04x method=%d time/date=%s crc=%08x "
              "sizes=%d/%d extra=%s comment=%s disk=%d internal=%04x external=%08x" %
              (index, name.decode("cp866"), name.hex(), made, needed, flags, method, times, crc, csize,
               usize, describe_extra(extra), comment.hex(), disk_start, internal, external))

        # The entries lie one after another, from offset 0, in central directory order.
        assert offset == next_local, "entry %d at %d, expected %d" % (index, offset, next_local)
        (sig, l_needed, l_flags, l_method, l_time, l_date, l_crc, l_csize, l_usize, l_name_len,
         l_extra_len) = struct.unpack_from("<IHHHHHIIIHH", raw, offset)
        assert sig == 0x04034B50, "local header %d" % index
        l_name = raw[offset + 30:offset + 30 + l_name_len]
        l_extra = raw[offset + 30 + l_name_len:offset + 30 + l_name_len + l_extra_len]
        data_at = offset + 30 + l_name_len + l_extra_len
        data = raw[data_at:data_at + csize]
        l_times = "(build time)" if manifest else "%04x %04x" % (l_time, l_date)
        print("local %d: name=%s needed=%d flags=%04x method=%d time/date=%s crc=%08x sizes=%d/%d extra=%s "
              "data=%s" % (index, l_name.hex(), l_needed, l_flags, l_method, l_times, l_crc, l_csize, l_usize,
                           describe_extra(l_extra), hashlib.sha256(data).hexdigest()))
        next_local = data_at + csize
        if flags & 0x0008:
            print("local %d: data descriptor" % index)
            next_local += 16
    assert cd_offset == next_local, "central directory at %d, expected %d" % (cd_offset, next_local)
    assert at == cd_offset + cd_size == end, "central directory size"
    assert end + 22 + comment_len == len(raw), "bytes after the end record"


if __name__ == "__main__":
    main(sys.argv[1])
