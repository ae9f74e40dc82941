#!/usr/bin/python3
"""Writes the reference index files of recording.zvmf beside this script:

- index.zvmf: the recording's index file (the container with file type 'INDX'), one entry
  packet per media sample: its description (CRC computed), the 8-byte offset of its packet
  in the recording (CRC computed), and its metadata part as the recording holds it;
- seek-index.zvsi: the seek index side file, a 32-byte header ("ZVSI", version 7, reserved
  0, end position 80 ms) and one 1024-byte block of 36 entries under zlib's CRC-32: the key
  frame at DTS 0 (type 0, position 0, its packet's offset, 0 ticks of 1/90000), then 35
  free entries;
- pmt-index.zvpi: the PMT index side file, an 8-byte header ("ZVPI", version 2) and one
  entry: the PMT's packet offset, its length, zlib's CRC-32 of it and the PMT message.

The samples are those of make_golden_recording.py, whose packet layout gives the offsets;
everything is built from the field tables, with no code of the engine involved. Run it once
with Debian's python3 and python3-crcmod and check the outputs in; no test runs it.
"""

import os
import struct
import zlib

import make_golden_recording as rec

FILE_TYPE_INDEX = 0x494E4458
PACKET_INDEX_ENTRY = 4
INVALID_TICKS = -(1 << 63) + 1
HERE = os.path.dirname(os.path.abspath(__file__))


def recording_packets():
    """The recording's packets as make_golden_recording.py lays them out, with offsets."""
    none = (b"", False)
    packets = [
        (rec.PACKET_PAT, [(rec.PAT, True), none, none, none]),
        (rec.PACKET_PMT, [(rec.PMT, True), none, none, none]),
        (rec.PACKET_MEDIA, [(rec.video_desc(0, True), True), (b"golden frame 0", False), none,
                            (rec.EXTRADATA, False)]),
        (rec.PACKET_MEDIA, [(rec.video_desc(3600, None), True), (b"golden frame 1", False), none,
                            none]),
        (rec.PACKET_MEDIA, [(rec.video_desc(7200, None), True), none, none, none]),
    ]
    offset = 1024
    laid_out = []
    for sequence, (packet_type, parts) in enumerate(packets):
        laid_out.append((offset, packet_type, parts))
        offset += len(rec.packet(sequence, packet_type, parts))
    return laid_out


def index_file(packets):
    header = bytearray(rec.file_header())
    struct.pack_into("<I", header, 8, FILE_TYPE_INDEX)
    struct.pack_into("<I", header, 1020, rec.mpeg2_crc(bytes(header[:1020])))
    data = bytes(header)
    sequence = 0
    for offset, packet_type, parts in packets:
        if packet_type != rec.PACKET_MEDIA:
            continue
        entry = [parts[0], (struct.pack("<Q", offset), True), (b"", False), parts[3]]
        data += rec.packet(sequence, PACKET_INDEX_ENTRY, entry)
        sequence += 1
    return data


def seek_entry(point_type, position, file_offset, ticks):
    return struct.pack("<Iqqq", point_type & 0xFFFFFFFF, position, file_offset, ticks)


def seek_index_file(key_frame_offset):
    header = b"ZVSI\0\0\0\0" + struct.pack("<QQq", 7, 0, 80)
    entries = seek_entry(0, 0, key_frame_offset, 0)
    entries += seek_entry(0xFFFF, 0, -1, INVALID_TICKS) * 35
    block = struct.pack("<IIii", 0, zlib.crc32(entries), 1, 90000) + entries
    assert len(block) == 1024
    return header + block


def pmt_index_file(pmt_offset):
    payload = rec.PMT
    return b"ZVPI" + struct.pack("<I", 2) + \
        struct.pack("<qQQ", pmt_offset, len(payload), zlib.crc32(payload)) + payload


def main():
    packets = recording_packets()
    with open(os.path.join(HERE, "recording.zvmf"), "rb") as recording:
        reference = recording.read()
    # The layout here and the checked-in recording agree, or the offsets mean nothing.
    assert len(reference) == packets[-1][0] + len(rec.packet(4, *packets[-1][1:]))
    pmt_offset = next(o for o, t, _ in packets if t == rec.PACKET_PMT)
    key_frame_offset = next(o for o, t, _ in packets if t == rec.PACKET_MEDIA)
    outputs = {
        "index.zvmf": index_file(packets),
        "seek-index.zvsi": seek_index_file(key_frame_offset),
        "pmt-index.zvpi": pmt_index_file(pmt_offset),
    }
    for name, data in outputs.items():
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
