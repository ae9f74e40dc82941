#!/usr/bin/python3
"""Writes recording.zvmf beside this script: the reference recording that the recording
tests compare the muxer's output with and read back with the demuxer.

Everything is built here from the container's field tables (1024-byte file header, 36-byte
packet headers, parts framed 'D','A','T',i ... i,'T','A','D', CRC-32/MPEG-2 throughout) and
from the media schema's field numbers, with no code of the engine involved. Run it once
with Debian's python3 and python3-crcmod and check the output in; no test runs it.

The samples: a PAT (program 1 on PMT PID 4096), its PMT (one H.264 stream on PID 256), and
three H.264 access units at DTS = PTS = 0, 3600 and 7200 in 1/90000: the first a key frame
with the payload "golden frame 0" and one FFmpeg extradata metadata entry "avcC", the
second with the payload "golden frame 1", the third without payload.
"""

import os
import struct

import crcmod.predefined

UUID = b"0f8fad5b-d9cb-469f-a165-70867728950e"
FILE_TYPE_RECORDING = 0x5A564D46
PACKET_PAT, PACKET_PMT, PACKET_MEDIA = 2, 3, 1

mpeg2_crc = crcmod.predefined.mkCrcFun("crc-32-mpeg")


# ---- The protobuf wire format, for the fields the samples use.

def varint(value):
    if value < 0:
        value += 1 << 64
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def field_varint(number, value):
    return varint(number << 3 | 0) + varint(value)


def field_bytes(number, data):
    return varint(number << 3 | 2) + varint(len(data)) + data


# zvmaf.proto.TimeStamp: ticks = 1, timebase = 2 (Quotient: num = 1, den = 2).
def timestamp(ticks, num=1, den=90000):
    return field_varint(1, ticks) + field_bytes(2, field_varint(1, num) + field_varint(2, den))


# ProgramID: program_number = 1, program_id = 2, pmt_program_id = 3.
PROGRAM_ID = field_varint(1, 1) + field_varint(2, 256) + field_varint(3, 4096)

SAMPLE_TYPE_VIDEO = 4
VIDEO_TYPE_H264 = 10


# SampleDesc: program_id = 1, sample_type = 20, video_desc = 24 (VideoSampleDesc:
# video_type = 1, key_frame = 9, decode_timestamp = 11, presentation_timestamp = 12).
# `key_frame` None leaves the field out, as a description without the flag set is written.
def video_desc(ticks, key_frame):
    video = field_varint(1, VIDEO_TYPE_H264)
    if key_frame is not None:
        video += field_varint(9, 1 if key_frame else 0)
    video += field_bytes(11, timestamp(ticks)) + field_bytes(12, timestamp(ticks))
    return field_bytes(1, PROGRAM_ID) + field_varint(20, SAMPLE_TYPE_VIDEO) + field_bytes(24, video)


# PAT: psi_version = 1, program_map = 20 (program_number = 1, pmt_program_id = 2).
PAT = field_varint(1, 0) + field_bytes(20, field_varint(1, 1) + field_varint(2, 4096))

# PMT: psi_version = 1, program_number = 2, pmt_program_id = 3, pcr_program_id = 4,
# pmt_stream = 30 (PMTStream: ts_stream_descriptor = 10 (stream_type = 5), stream_desc = 20).
PMT_STREAM = field_bytes(10, field_varint(5, 0x1B)) + field_bytes(20, video_desc(0, False))
PMT = field_varint(1, 0) + field_varint(2, 1) + field_varint(3, 4096) + field_varint(4, 256) + \
    field_bytes(30, PMT_STREAM)

# MetaDataListTransport: metadata = 1 (MetaData: metadata_type = 1, metadata_subtype = 2,
# metadata = 10); FFmpeg extradata hints are type 1300, subtype 1300.
EXTRADATA = field_bytes(1, field_varint(1, 1300) + field_varint(2, 1300) + field_bytes(10, b"avcC"))


# ---- The container.

def file_header():
    header = bytearray(1020)
    header[0:4] = b"ZVMF"
    header[4] = 0
    struct.pack_into("<I", header, 8, FILE_TYPE_RECORDING)
    header[12:12 + len(UUID)] = UUID
    return bytes(header) + struct.pack("<I", mpeg2_crc(bytes(header)))


def packet(sequence, packet_type, parts):
    """parts: four (data, crc_computed) pairs; empty data leaves the part out."""
    lengths = [len(data) for data, _ in parts]
    head = b"ZVPK" + bytes([0, 1, 0, packet_type]) + struct.pack("<4IQ", *lengths, sequence)
    out = head + struct.pack("<I", mpeg2_crc(head))
    for i, (data, crc_computed) in enumerate(parts):
        if not data:
            continue
        crc = mpeg2_crc(data) if crc_computed else 0
        out += b"DAT" + bytes([i]) + struct.pack("<I", crc) + data + bytes([i]) + b"TAD"
    return out


def main():
    none = (b"", False)
    packets = [
        (PACKET_PAT, [(PAT, True), none, none, none]),
        (PACKET_PMT, [(PMT, True), none, none, none]),
        (PACKET_MEDIA, [(video_desc(0, True), True), (b"golden frame 0", False), none, (EXTRADATA, False)]),
        (PACKET_MEDIA, [(video_desc(3600, None), True), (b"golden frame 1", False), none, none]),
        (PACKET_MEDIA, [(video_desc(7200, None), True), none, none, none]),
    ]
    data = file_header()
    for sequence, (packet_type, parts) in enumerate(packets):
        data += packet(sequence, packet_type, parts)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "recording.zvmf")
    with open(path, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
