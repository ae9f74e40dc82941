#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora (fuzz/corpus/<target>/) from the layouts the readers
take: a few small, well-formed inputs per target (and a damaged one where the damage path is
the point), so that a run reaches the deep paths in its first minute. Each seed is framed the
way its target reads an input (a selector byte first where the target has one).

The seeds are kept in the tree; run this again only to change them. Besides Python it needs
the tree's reference recordings (engine/zvmaf/zvmf/tests/golden), ffmpeg (with libx264 and
libx265) for the transport-stream and video seeds, protoc for the router configuration, and
python3-cryptography for the SRT key material and the stored secrets.

    fuzz/corpus/make_seeds.py
"""

import hashlib
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
GOLDEN = os.path.join(ROOT, "engine", "zvmaf", "zvmf", "tests", "golden")


def put(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def be32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def be16(v):
    return struct.pack(">H", v & 0xFFFF)


# ---- media streams made by ffmpeg ---------------------------------------------------------

def ffmpeg(args, suffix):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "out" + suffix)
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"] + args + [path], check=True)
        with open(path, "rb") as f:
            return f.read()


def test_source(seconds="0.4"):
    return ["-f", "lavfi", "-i", "testsrc2=size=32x32:rate=5:duration=" + seconds,
            "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=8000:duration=" + seconds]


H264_MP2 = ["-c:v", "libx264", "-preset", "ultrafast", "-g", "2", "-bf", "0", "-c:a", "mp2", "-b:a", "32k"]


def other_pids():
    """The same encoder's later recording with another PID plan, its stamps after the first's."""
    return ffmpeg(test_source() + H264_MP2 + ["-mpegts_start_pid", "0x200", "-output_ts_offset", "0.4",
                                              "-f", "mpegts", "-bitexact"], ".ts")


def transport_streams():
    h264 = ffmpeg(test_source() + H264_MP2 + ["-f", "mpegts", "-bitexact"], ".ts")
    hevc = ffmpeg(test_source("0.2") + ["-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=none",
                                        "-an", "-f", "mpegts", "-bitexact"], ".ts")
    aac = ffmpeg(["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=0.3", "-c:a", "aac",
                  "-b:a", "24k", "-f", "mpegts", "-bitexact"], ".ts")
    return h264, hevc, aac


def annex_b():
    h264 = ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=32x32:rate=5:duration=0.4", "-c:v", "libx264",
                   "-preset", "ultrafast", "-g", "2", "-bf", "0", "-f", "h264"], ".h264")
    hevc = ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=32x32:rate=5:duration=0.2", "-c:v", "libx265",
                   "-preset", "ultrafast", "-x265-params", "log-level=none", "-f", "hevc"], ".hevc")
    mpeg2 = ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=32x32:rate=5:duration=0.2", "-c:v", "mpeg2video",
                    "-f", "mpeg2video"], ".m2v")
    return h264, hevc, mpeg2


def nal_units(stream):
    """Annex B units with their start codes."""
    starts = []
    i = 0
    while True:
        i = stream.find(b"\x00\x00\x01", i)
        if i < 0:
            break
        starts.append(i - 1 if i > 0 and stream[i - 1] == 0 else i)
        i += 3
    return [stream[a:b] for a, b in zip(starts, starts[1:] + [len(stream)])]


def transport_scan_seeds(ts):
    """The demuxer probe's transport scan: one stream in its three framings (188 bytes, 192 with
    a 4-byte prefix, 204 with 16 check bytes), its tables alone, and a capture cut inside a
    packet with another packet's bytes after the cut."""
    head = ts[:188 * 24]
    packets = [head[i:i + 188] for i in range(0, len(head), 188)]
    target = "zvmaf_ffmpeg_ts_scan_fuzz"
    put(target, "h264.ts", head)
    put(target, "h264.m2ts", b"".join(b"\0\0\0\0" + p for p in packets))
    put(target, "h264-204.ts", b"".join(p + b"\0" * 16 for p in packets))
    put(target, "tables.ts", b"".join(p for p in packets if ((p[1] & 0x1F) << 8 | p[2]) in (0, 0x11, 0x1000)) * 4)
    put(target, "cut.ts", head[100:188 * 8] + head[50:127] + head)


def media_seeds():
    ts_h264, ts_hevc, ts_aac = transport_streams()
    # The first packets hold the tables and the first access units.
    for target in ("zvmaf_ffmpeg_demuxer_fuzz", "zvmaf_ffmpeg_psi_fuzz"):
        put(target, "h264-mp2.ts", ts_h264[:188 * 48])
        put(target, "hevc.ts", ts_hevc[:188 * 40])
        put(target, "aac.ts", ts_aac[:188 * 16])
        # Another codec on the same PIDs, as a backup encoder sends it: the demuxer opens its
        # input again where the new table comes.
        put(target, "h264-then-hevc.ts", ts_h264[:188 * 24] + ts_hevc[:188 * 24])
        # Another PID plan: the demuxer has FFmpeg hand out the first recording's last frames
        # where the table of the second comes. 48 packets: read on demand, without a timed read.
        put(target, "h264-then-other-pids.ts", ts_h264[:188 * 24] + other_pids()[:188 * 24])
    put("zvmaf_ffmpeg_psi_fuzz", "tables.ts", ts_h264[:188 * 4])
    # Packets lost on the way: the PES tracker's continuity check damages the picture they
    # were lost from.
    head = ts_h264[:188 * 48]
    put("zvmaf_ffmpeg_psi_fuzz", "h264-packets-lost.ts", head[:188 * 5] + head[188 * 8:])
    # An RTP input's datagrams as they came: seven packets after each header, sync bytes in the
    # headers, one header with a CSRC and one with an extension.
    headers = [b"\x80\x21\x47\x05\x47\x47\x00\x47\x47\x12\x34\x47",
               b"\x81\x21\x47\x06\x47\x47\x0e\x10\x47\x12\x34\x47" + b"\x47\x00\x00\x01",
               b"\x90\x21\x47\x07\x47\x47\x1c\x20\x47\x12\x34\x47" + b"\x00\x01\x00\x01\x47\x47\x47\x47"]
    put("zvmaf_ffmpeg_psi_fuzz", "h264-in-rtp",
        b"".join(header + head[188 * 7 * i:188 * 7 * (i + 1)] for i, header in enumerate(headers)))
    transport_scan_seeds(ts_h264)

    h264, hevc, mpeg2 = annex_b()
    put("zvmaf_media_nal_fuzz", "h264.264", h264[:3000])
    put("zvmaf_media_nal_fuzz", "hevc.265", hevc[:3000])
    put("zvmaf_media_nal_fuzz", "mpeg2.m2v", mpeg2[:2000])
    # x264 writes its settings as an unregistered user-data SEI; a registered one (ATSC A/53
    # captions) and a precision-time one are made here.
    sei264 = [u for u in nal_units(h264) if (u.lstrip(b"\x00")[1] & 0x1F) == 6]
    if sei264:
        put("zvmaf_media_sei_fuzz", "h264-x264.sei", sei264[0][:400])
    cc = b"GA94\x03" + bytes([0x40 | 3, 0xFF]) + bytes([0xFC, 0x94, 0x20, 0xFC, 0xC1, 0xC2, 0xFD, 0x80, 0x80]) + b"\xFF"
    t35 = bytes([0xB5, 0x00, 0x31]) + cc
    put("zvmaf_media_sei_fuzz", "h264-a53.sei",
        b"\x00\x00\x00\x01\x06" + bytes([4, len(t35)]) + t35 + b"\x80")
    put("zvmaf_media_sei_fuzz", "hevc-a53.sei",
        b"\x00\x00\x00\x01\x4E\x01" + bytes([4, len(t35)]) + t35 + b"\x80")
    uuid = bytes(range(0xA0, 0xB0))
    put("zvmaf_media_sei_fuzz", "h264-unregistered.sei",
        b"\x00\x00\x00\x01\x06" + bytes([5, 16 + 12]) + uuid + struct.pack(">Q", 1700000000000000) + b"\x00\x01\x02\x03"
        + b"\x80")

    # The packet target: a codec byte, then pieces of a two-byte length (top bit: new
    # extradata, next bit: a key frame) and their bytes, the first piece the extradata.
    def piece(data, flags=0):
        return be16(len(data) | flags) + data
    units = nal_units(h264)
    kind = lambda u: u.lstrip(b"\x00")[1] & 0x1F
    sets = b"".join(u for u in units if kind(u) in (7, 8))
    idr = b"".join(u for u in units if kind(u) == 5)[:1500]
    other = b"".join(u for u in units if kind(u) == 1)[:600]
    put("zvmaf_ffmpeg_packet_fuzz", "h264-idr-without-sets", b"\x00" + piece(sets) + piece(idr, 0x4000) + piece(other)
        + piece(idr, 0x4000) + piece(sets + idr))
    put("zvmaf_ffmpeg_packet_fuzz", "h264-sei-a53", b"\x00" + piece(sets) + piece(
        b"\x00\x00\x00\x01\x06" + bytes([4, len(t35)]) + t35 + b"\x80" + idr[:200], 0x4000))
    hunits = nal_units(hevc)
    hkind = lambda u: (u.lstrip(b"\x00")[1] >> 1) & 0x3F
    hsets = b"".join(u for u in hunits if hkind(u) in (32, 33, 34))
    hidr = b"".join(u for u in hunits if hkind(u) in (19, 20))[:1500]
    put("zvmaf_ffmpeg_packet_fuzz", "hevc-idr", b"\x01" + piece(hsets) + piece(hidr, 0x4000) + piece(b"", 0x8000)
        + piece(hidr, 0x4000))
    put("zvmaf_ffmpeg_packet_fuzz", "mpeg2-user-data", b"\x02" + piece(b"") + piece(
        mpeg2[:64] + b"\x00\x00\x01\xb2" + cc + b"\x00\x00\x01\x00" + mpeg2[64:200]))

    put("zvmaf_media_cc_fuzz", "a53.cc", cc)
    put("zvmaf_media_cc_fuzz", "triplets.cc", bytes([0xFC, 0x94, 0x2C, 0xFC, 0x94, 0x20, 0xFC, 0xC8, 0xE5,
                                                     0xFC, 0xEC, 0xEC, 0xFC, 0xEF, 0x80, 0xFC, 0x94, 0x2F,
                                                     0xFF, 0x02, 0x21, 0xFE, 0x41, 0x42]))

    # AudioSpecificConfig: AAC-LC 48 kHz stereo, HE-AAC (SBR) 24/48 kHz, HE-AACv2 (PS), an
    # explicit frequency, and AAC-LC with the SBR sync extension.
    for name, asc in (("aac-lc-48k-stereo", "1190"), ("he-aac-sbr", "2b8a0800"), ("he-aac-v2-ps", "eb098800"),
                      ("explicit-rate", "17800ac440"), ("lc-sync-ext", "1210 56e5 00")):
        put("zvmaf_ffmpeg_asc_fuzz", name, bytes.fromhex(asc.replace(" ", "")))

    # A descriptor loop: registration "KLVA", a language, a stream identifier, a broken tail.
    loop = b"\x05\x04KLVA" + b"\x0a\x04eng\x00" + b"\x52\x01\x07" + b"\x26\x09\x01\x00\xff\x4b\x4c\x56\x41\x0f\x00"
    put("zvmaf_media_pedesc_fuzz", "descriptors", loop)
    put("zvmaf_media_pedesc_fuzz", "truncated", loop[:-4] + b"\x05\x09AB")


# ---- metadata lists (the media schema's MetaDataListTransport) ----------------------------

def protoc_encode(message, proto, text):
    done = subprocess.run(["protoc", "--encode=" + message, "-I", os.path.join(ROOT, "engine", "zvmaf"), proto],
                          input=text.encode(), capture_output=True)
    if done.returncode != 0:
        sys.exit("protoc: " + done.stderr.decode())
    return done.stdout


def metadata_seeds():
    text = ('metadata { metadata_type: METADATA_TYPE_MPEG_USER_DATA metadata: "GA94\\003\\301\\377" }\n'
            'metadata { metadata_type: METADATA_TYPE_FFMPEG_HINTS metadata_subtype: METADATA_SUBTYPE_FFMPEG_EXTRADATA '
            'metadata: "\\000\\000\\000\\001gd" }\n'
            'metadata { metadata_type: METADATA_TYPE_MPEG_USER_DATA oob_type: 3 oob_subtype: 1 oob_format: 0 metadata: "" }\n')
    put("zvmaf_media_metadata_fuzz", "three-entries",
        protoc_encode("zvmaf.media.proto.MetaDataListTransport", "media/zvmaf_media.proto", text))
    # What an input told of a break before a sample: another source after a silence.
    told = ('metadata { metadata_type: METADATA_TYPE_APPLICATION_DEFINED '
            'metadata_subtype: METADATA_SUBTYPE_APPLICATION_DEFINED_INPUT_BREAK metadata: "\\010\\005\\020\\364\\003" }\n')
    put("zvmaf_media_metadata_fuzz", "input-break",
        protoc_encode("zvmaf.media.proto.MetaDataListTransport", "media/zvmaf_media.proto", told))


# ---- KLV --------------------------------------------------------------------------------

UAS_KEY = bytes([0x06, 0x0E, 0x2B, 0x34, 0x02, 0x0B, 0x01, 0x01, 0x0E, 0x01, 0x03, 0x01, 0x01, 0x00, 0x00, 0x00])
VMTI_KEY = bytes([0x06, 0x0E, 0x2B, 0x34, 0x02, 0x0B, 0x01, 0x01, 0x0E, 0x01, 0x03, 0x03, 0x06, 0x00, 0x00, 0x00])


def ber(n):
    if n < 128:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def klv_item(tag, value):
    return ber(tag) + ber(len(value)) + value


def klv_checksum(data):
    s = 0
    for i, b in enumerate(data):
        s = (s + (b << (8 if i % 2 == 0 else 0))) & 0xFFFF
    return s


def klv_packet(key, items):
    body = b"".join(items) + b"\x01\x02"
    packet = key + ber(len(body) + 2) + body
    return packet + struct.pack(">H", klv_checksum(packet))


def klv_seeds():
    pts = klv_item(2, struct.pack(">Q", 1700000000123456))
    uas = klv_packet(UAS_KEY, [
        pts, klv_item(65, b"\x13"), klv_item(3, b"MISSION01"), klv_item(5, struct.pack(">H", 0x71C2)),
        klv_item(6, struct.pack(">h", -0x0800)), klv_item(13, struct.pack(">i", 0x5595B66D)),
        klv_item(14, struct.pack(">i", 0x5B5360C4)), klv_item(15, struct.pack(">H", 0xC221)),
        klv_item(18, struct.pack(">I", 0x9F000000)), klv_item(21, struct.pack(">I", 0x0003E8CB)),
        klv_item(48, klv_item(1, b"\x01") + klv_item(2, b"\x02")),
    ])
    target = klv_item(1, klv_item(1, b"\x00\x10") + klv_item(2, b"\x00\x20") + klv_item(5, b"\x50"))
    vmti = klv_packet(VMTI_KEY, [pts, klv_item(4, b"\x05"), klv_item(5, b"\x01"), klv_item(6, b"\x01"),
                                 klv_item(8, b"\x00\x20"), klv_item(9, b"\x00\x20"), klv_item(101, target)])
    broken = bytearray(uas)
    broken[-1] ^= 0xFF
    # The decoder's target: a first byte of 0 keeps the input as it is, 2 asks for the set
    # without its checksum check.
    put("zvmaf_klv_decoder_fuzz", "uas", b"\x00" + uas)
    put("zvmaf_klv_decoder_fuzz", "uas-two-packets", b"\x02" + uas + uas)
    put("zvmaf_klv_decoder_fuzz", "uas-bad-checksum", b"\x00" + bytes(broken))
    # The parser's target: the low two bits of the first byte would put a key in front.
    put("geoklv_parser_fuzz", "uas", b"\x00" + uas)
    put("geoklv_parser_fuzz", "vmti", b"\x00" + vmti)
    put("geoklv_parser_fuzz", "uas-then-vmti", b"\x00" + uas + vmti)


# ---- SRT --------------------------------------------------------------------------------

def srt_control(kind, info=0, body=b"", subtype=0, destination=0, timestamp=1000):
    return be32(0x80000000 | kind << 16 | subtype) + be32(info) + be32(timestamp) + be32(destination) + body


def srt_text_words(text):
    data = text.encode()
    data += b"\x00" * ((4 - len(data) % 4) % 4)
    # Four characters a word, the first in the least significant byte; the words travel in
    # network order.
    return b"".join(be32(int.from_bytes(data[i:i + 4], "little")) for i in range(0, len(data), 4))


def srt_block(command, content):
    return be32(command << 16 | len(content) // 4) + content


def srt_handshake(version, hs_type, ext=0, enc=0, socket_id=0x1234, cookie=0, blocks=b"", mss=1500):
    body = (be32(version) + be16(enc) + be16(ext) + be32(12345) + be32(mss) + be32(8192) + be32(hs_type)
            + be32(socket_id) + be32(cookie) + be32(0x0100007F) + b"\x00" * 12)
    return srt_control(0, body=body + blocks)


def srt_km(passphrase, key_length=16):
    from cryptography.hazmat.primitives.keywrap import aes_key_wrap
    salt = bytes(range(16))
    sek = bytes(range(0x40, 0x40 + key_length))
    kek = hashlib.pbkdf2_hmac("sha1", passphrase, salt[-8:], 2048, key_length)
    wrapped = aes_key_wrap(kek, sek)
    head = bytes([0x12, 0x20, 0x29, 0x01]) + b"\x00" * 4 + bytes([2, 0, 2, 0]) + b"\x00\x00" + bytes([4, key_length // 4])
    return head + salt + wrapped


def srt_seeds():
    hsreq = srt_block(1, be32(0x010504) + be32(0xBF) + be32(120 << 16 | 120))
    hsrsp = srt_block(2, be32(0x010504) + be32(0xBF) + be32(120 << 16 | 120))
    sid = srt_block(5, srt_text_words("#!::r=live/cam1,m=request"))
    # A stream id four bytes over its limit of 512.
    long_sid = srt_block(5, srt_text_words("s" * 516))
    congctl = srt_block(6, srt_text_words("live"))
    filt = srt_block(7, srt_text_words("fec,cols:4,rows:2"))
    km = srt_km(b"passphrase12")
    kmreq = srt_block(3, km)
    # The harness: first byte 0 sends to the listener (a zero cookie becomes the current one),
    # 1 to the accepted socket, 2 to the caller (a zero destination becomes theirs), 3 to a
    # fresh caller as the listener's answer to its CONCLUSION (7: a caller with the
    # passphrase); an answer comes from socket id 0x5A5A with cookie 0x5EED.
    answer = dict(socket_id=0x5A5A, cookie=0x5EED)
    seeds = {
        "induction-v4": b"\x00" + srt_handshake(4, 1, ext=0, enc=0),
        "induction-v5": b"\x00" + srt_handshake(5, 1, ext=0x4A17),
        "conclusion-hsreq-sid": b"\x00" + srt_handshake(5, 0xFFFFFFFF, ext=0x1 | 0x4, blocks=hsreq + sid),
        # The listener has no passphrase: key material makes it refuse the caller.
        "conclusion-blocks": b"\x00" + srt_handshake(5, 0xFFFFFFFF, ext=0x1 | 0x4, blocks=hsreq + sid + congctl + filt),
        "conclusion-kmreq": b"\x00" + srt_handshake(5, 0xFFFFFFFF, ext=0x1 | 0x2 | 0x4,
                                                     blocks=hsreq + kmreq + sid + congctl + filt),
        "conclusion-v4": b"\x00" + srt_handshake(4, 0xFFFFFFFF),
        # An MSS too small for the handshake's answer.
        "conclusion-small-mss": b"\x00" + srt_handshake(5, 0xFFFFFFFF, ext=0x1, blocks=hsreq, mss=76),
        "conclusion-long-sid": b"\x00" + srt_handshake(5, 0xFFFFFFFF, ext=0x1 | 0x4, blocks=hsreq + long_sid),
        "engine-induction-v4": b"\x01" + srt_handshake(4, 1, ext=2),
        "answer-conclusion": b"\x03" + srt_handshake(5, 0xFFFFFFFF, ext=0x1, blocks=hsrsp, **answer),
        "answer-small-mss": b"\x03" + srt_handshake(5, 0xFFFFFFFF, ext=0x1, blocks=hsrsp, mss=76, **answer),
        "answer-long-sid": b"\x03" + srt_handshake(5, 0xFFFFFFFF, ext=0x1 | 0x4, blocks=hsrsp + long_sid, **answer),
        # A request for key material where only the answer to one belongs.
        "answer-kmreq": b"\x07" + srt_handshake(5, 0xFFFFFFFF, ext=0x1 | 0x2, blocks=hsrsp + kmreq, **answer),
        # A key-material answer of one word, the state of the listener's decryption (3: no
        # secret); the word goes as the peer holds it in memory, as key material does.
        "answer-kmrsp-state": b"\x07" + srt_handshake(5, 0xFFFFFFFF, ext=0x1 | 0x2,
                                                        blocks=hsrsp + srt_block(4, bytes([3, 0, 0, 0])), **answer),
        "keepalive": b"\x01" + srt_control(1),
        "ack": b"\x01" + srt_control(2, info=1, body=be32(12400) + be32(10000) + be32(5000) + be32(8000)
                                     + be32(100) + be32(2000) + be32(1000000)),
        "ack-light": b"\x02" + srt_control(2, info=0, body=be32(12400)),
        "nak-range": b"\x02" + srt_control(3, body=be32(0x80000000 | 12350) + be32(12360) + be32(12370)),
        "ackack": b"\x01" + srt_control(6, info=1),
        "dropreq": b"\x02" + srt_control(7, info=5, body=be32(12300) + be32(12310)),
        "peer-error": b"\x01" + srt_control(8, info=4000),
        "hsreq-message": b"\x02" + srt_control(0x7FFF, subtype=1, body=be32(0x010504) + be32(0xBF) + be32(120 << 16 | 120)),
        "kmreq-message": b"\x01" + srt_control(0x7FFF, subtype=3, body=km),
        "data": b"\x01" + be32(12345) + be32(0xE0000001) + be32(2000) + be32(0) + b"\x47" + bytes(187),
        "shutdown": b"\x02" + srt_control(5),
    }
    for name, data in seeds.items():
        put("srtcore_datagram_fuzz", name, data)

    # The rendezvous and induction target: bit 0 of the first byte picks a rendezvous socket
    # over a caller, bit 1 a passphrase on it, bit 2 a zero destination made the rendezvous
    # socket's own; the datagram answers the caller's INDUCTION, or comes while the rendezvous
    # socket waves.
    handshakes = {
        "induction-answer": b"\x00" + srt_handshake(5, 1, ext=0x4A17, **answer),
        "induction-answer-v4": b"\x00" + srt_handshake(4, 1, ext=2, **answer),
        "induction-answer-aes256": b"\x02" + srt_handshake(5, 1, ext=0x4A17, enc=4, **answer),
        "induction-refused": b"\x00" + srt_handshake(5, 1000 + 5, **answer),
        "induction-conclusion": b"\x00" + srt_handshake(5, 0xFFFFFFFF, ext=0x1, blocks=hsrsp, **answer),
        "wave": b"\x01" + srt_handshake(5, 0, ext=0x4A17, **answer),
        "wave-own-id": b"\x05" + srt_handshake(5, 0, ext=0x4A17, **answer),
        "wave-conclusion": b"\x01" + srt_handshake(5, 0xFFFFFFFF, ext=0x1 | 0x4, blocks=hsreq + sid, **answer),
        "wave-conclusion-kmreq": b"\x03" + srt_handshake(5, 0xFFFFFFFF, ext=0x1 | 0x2, blocks=hsreq + kmreq, **answer),
        "wave-agreement": b"\x05" + srt_handshake(5, 0xFFFFFFFE, **answer),
        "wave-refused": b"\x01" + srt_handshake(5, 1000 + 3, **answer),
    }
    for name, data in handshakes.items():
        put("srtcore_rendezvous_induction_fuzz", name, data)

    # The key-material target: 0 a KM message, 1 a data packet, 2 a KMREQ, 3 a KMRSP.
    put("srtcore_km_fuzz", "km", b"\x00" + km)
    put("srtcore_km_fuzz", "kmreq", b"\x02" + km)
    put("srtcore_km_fuzz", "kmrsp", b"\x03" + km)
    put("srtcore_km_fuzz", "kmreq-24", b"\x02" + srt_km(b"passphrase12", 24))
    put("srtcore_km_fuzz", "data-even-key", b"\x01" + be32(1) + be32(0xE8000001) + be32(0) + be32(0) + bytes(188))

    # The FEC target: a configuration and a payload size, then packets of a kind byte (bit 0:
    # the filter's own packet, bit 1: an absolute sequence follows), a sequence step or the
    # sequence, a length and the bytes. Four data packets, one of them lost, and the row's
    # parity; then a column layout.
    def packets(entries):
        out = b""
        for kind, seq, payload in entries:
            out += bytes([kind]) + (be32(seq) if kind & 2 else be16(seq)) + be16(len(payload)) + payload
        return out
    data = [bytes([i]) * 16 for i in range(1, 5)]
    parity = bytes(16)
    for d in data:
        parity = bytes(a ^ b for a, b in zip(parity, d))
    row = b"\xff\x00" + be16(16) + be32(0) + parity
    put("srtcore_fec_fuzz", "row-one-lost", bytes([0, 1]) + packets(
        [(2, 100, data[0]), (0, 1, data[1]), (0, 2, data[3]), (1, 1, row)]))
    put("srtcore_fec_fuzz", "even-columns", bytes([2, 1]) + packets(
        [(2, 1000, data[0])] + [(0, 1, d) for d in data * 4] + [(1, 1, b"\x00\x00" + be16(16) + be32(0) + parity)]))
    put("srtcore_fec_fuzz", "jump", bytes([1, 2]) + packets([(2, 5, bytes(1316)), (2, 0x7FFFFFF0, bytes(1316)),
                                                                (0, 0x20, bytes(100))]))


# ---- the secure FEC transport -------------------------------------------------------------

def qvtp_header(fec, group, member, rows, columns, length, pad=0):
    h = bytes([7, fec, group, member, rows, columns]) + be16(length)
    return h + bytes([sum(h) & 0xFF, pad]) + bytes(6)


def qvtp_group(group, payload_size, lost=None):
    rows, columns = 20, 5
    wires = []
    for m in range(rows * columns):
        payload = bytes([(m * 7 + group) & 0xFF]) * payload_size
        wires.append(qvtp_header(0, group, m, rows, columns, payload_size + 16) + payload)
    parities = []
    for k in range(columns):
        x = bytearray(payload_size + 16)
        for m in range(k, rows * columns, columns):
            for i, b in enumerate(wires[m]):
                x[i] ^= b
        parities.append(qvtp_header(1, group, rows * columns + k, rows, columns, payload_size + 32) + bytes(x))
    return [w for m, w in enumerate(wires) if m != lost] + parities


def qvtp_seeds():
    def framed(datagrams):
        return b"".join(be16(len(d)) + d for d in datagrams)
    # First byte: the key size (0 none, 1 16, 2 24, 3 32 bytes).
    put("zvmaf_koviqvtp_decoder_fuzz", "group-one-lost", b"\x00" + framed(qvtp_group(0, 8, lost=37)))
    put("zvmaf_koviqvtp_decoder_fuzz", "two-groups-keyed", b"\x01" + framed(qvtp_group(255, 16) + qvtp_group(0, 16, lost=3)))
    put("zvmaf_koviqvtp_decoder_fuzz", "reordered", b"\x00" + framed(list(reversed(qvtp_group(9, 4)))))
    key = "000102030405060708090a0b0c0d0e0f"
    for name, url in (("plain", "qvtp://127.0.0.1:5000"), ("key128", "qvtp://127.0.0.1:5000?key=" + key),
                      ("key256", "qvtp://@:5000?KEY=" + key * 2 + "&pkt_size=1316"),
                      ("ipv6", "qvtp://[::1]:5000?keyid=" + key + "&localaddr=127.0.0.1"),
                      ("path", "qvtp://127.0.0.1:5000/path?key=0011"),
                      ("key-colon", "qvtp://127.0.0.1:5000?key:" + key),
                      ("run-together", "qvtp://127.0.0.1:5000?ttl=4?key=" + key)):
        put("zvmaf_koviqvtp_url_fuzz", name, url)


# ---- URLs and texts -----------------------------------------------------------------------

def url_seeds():
    urls = {
        "srt-caller": "srt://127.0.0.1:5000?mode=caller&latency=200&streamid=live/cam1",
        "srt-listener": "srt://:5000?mode=listener&passphrase=Sy5wd8secret&pbkeylen=16",
        "udp-multicast": "udp://@239.0.0.1:1234?localaddr=10.0.0.2&pkt_size=1316&fifo_size=100000",
        "rtsp-userinfo": "rtsp://viewer:p%40ss@[::1]:8554/live?transport=tcp#frag",
        "file": "file:///var/media/recording%20one.zvmf",
        "http": "http://user:pw@host.example:8080/path;param=1/x.m3u8?a=1&b=%zz",
        "rtp-fec": "rtp://127.0.0.1:5000?fec=prompeg&delay=200&pacing=realtime",
        "srtp-key": "srtp://:5004?encryption=AES_CM_128_HMAC_SHA1_80&key=zRl/a0vcm7Vd6H0P6PlxhXR4VS2lAoEWVV2AqbsD",
        "srtp-params-key": "srtp://127.0.0.1:5004/;ttl=2?key=a2V5",
        "srt-broken-secrets": "srt://:5000?latency=200?passphrase=Sy5wd8secret&mode=listener;passphrase:x&Sy5wd8",
        "rist-secret-colon": "rist://@:5000?passphrase:Kp1aSecret&transtype=live",
        # Plain paths read as URIs (a query, path parameters) and names a URI cannot hold.
        "plain-query": "/media/clip.ts?programnumber=3",
        "plain-params": "/a;x=1&y=2/b",
        "plain-brackets": "/media/clip [1] {a|b}.ts",
        "file-brackets": "file:///media/match [1080p].ts",
    }
    for name, url in urls.items():
        put("zvmaf_uri_fuzz", name, url)
    # Every key but the last seed's is one the record reads: a URL with any other is refused.
    for name, url in (("caller", "srt://127.0.0.1:5000?mode=caller&latency=120&maxbw=-1&fc=25600"),
                      ("listener-crypto", "srt://@:6000?mode=listener&passphrase=0123456789&pbkeylen=32&tlpktdrop=1"),
                      ("rendezvous", "srt://10.0.0.1:7000?mode=rendezvous&localport=7001&localaddress=127.0.0.1"),
                      ("streamid", "srt://127.0.0.1:5000?streamid=%23!::r=live/cam,m=publish&tsbpdmode=on&nak=off"),
                      ("bare", "\x01127.0.0.1:9000?latency=80&srtrecv=1000000&udpsend=1000000&ipttl=16&iptos=184"),
                      ("listener-address-key", "srt://@:6000?interface=cal\xad&localaddr=cal\xad\x00\xc9303&enc=32"),
                      ("listener-address-trimmed", "srt://@:6000?localaddr=calr8n0\r&enc=32"),
                      ("listener-address-blank", "srt://@:600?localaddr=\r&enc=32"),
                      ("misspelt-key", "srt://:6000?mode=listener&pasphrase=0123456789&latency=200"),
                      # A passphrase one slip off, and other tools' keys, which set nothing here.
                      ("passphrase-colon", "srt://:6000?mode=listener&passphrase:0123456789"),
                      ("passphrase-encoded-equals", "srt://:6000?mode=listener&passphrase%3D0123456789"),
                      ("question-for-ampersand", "srt://:6000?latency=200?passphrase=0123456789&mode=listener"),
                      ("semicolon-for-ampersand", "srt://:6000?mode=listener;passphrase=0123456789"),
                      ("secret-without-key", "srt://:6000?mode=listener&0123456789"),
                      ("empty-secret", "srt://:6000?mode=listener&passphrase="),
                      ("foreign-keys", "srt://127.0.0.1:5000?transtype=live&pkt_size=1316&timeout=5000000&latency=200")):
        put("zvmaf_kovisrt_uri_fuzz", name, url)
    # First byte: bit 0 a whole URL, else a query behind rist://10.0.0.1:5000.
    for name, text in (("simple", "\x01rist://127.0.0.1:5000?profile=simple"),
                       ("main-secret", "\x01rist://@:5000?profile=main&secret=Kp1aSecret&aes-type=128&cname=cam1"),
                       ("advanced", "\x01rist://10.0.0.2:6000?profile=advanced&buffer-min=100&buffer-max=1000&rtt-min=10&rtt-max=500&bandwidth=100000&weight=5"),
                       ("query", "\x00miface=lo&session-timeout=2000&keepalive-interval=1000&congestion-control=1&verbose-level=6"),
                       ("multi", "\x01rist://127.0.0.1:5000?virt-dst-port=10&virt-src-port=20&stream-id=4&reorder-buffer=25"),
                       ("secret-colon", "\x01rist://@:5000?passphrase:Kp1aSecret&cname=cam1"),
                       ("run-together", "\x01rist://@:5000?cname=cam1?secret=Kp1aSecret"),
                       ("empty-secret", "\x00secret=&aes-type=256")):
        put("zvmaf_librist_config_params_fuzz", name, text)
    for name, url in (("rtp", "rtp://127.0.0.1:5000"), ("fec", "rtp://@239.1.1.1:5000?fec=1&delay=300"),
                      ("bad", "rtp://host:99999?fec=yes")):
        put("zvmaf_prompeg_url_fuzz", name, url)
    # First byte: the alphabet (low four bits, of 9), padding (0x10) and a buffer capacity
    # (the top three bits).
    put("zvmaf_base64_fuzz", "std", b"\xf0" + b"TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu")
    put("zvmaf_base64_fuzz", "url", b"\x01" + b"PDw_Pz8-Pg")
    put("zvmaf_base64_fuzz", "padded-short", b"\x30" + b"YW55IGNhcm5hbCBwbGVhcw==")
    put("zvmaf_base64_fuzz", "broken", b"\x10" + b"YW5=5Y\nW")
    # The masking target builds its URL from the input, taking its choices from the end: the
    # last byte picks the scheme, the one before where the secret goes (user information,
    # path parameter, query, fragment).
    for where, name in enumerate(("password", "parameter", "query", "fragment")):
        put("zvmaf_uri_mask_fuzz", name, b"#/?@&%:;=[] x\x00\xff" * 2 + bytes([3 + where, where, where * 2]))


# ---- router configuration -----------------------------------------------------------------

def router_seeds():
    configs = {
        "srt-to-udp": '''id: "s1" name: "cam" input { url { url: "srt://127.0.0.1:5000?mode=caller&latency=200" }
            socket_config { mtu: 1500 maxclients: 4 } srt { mode: "caller" address: "127.0.0.1" remote_port: 5000 latency: 200 passphrase: "0123456789" } }
            input_method: "demuxer" input_pacing_method: PACING_METHOD_SOURCE
            output { url { url: "udp://239.0.0.1:1234?pkt_size=1316" } socket_config { mtu: 1316 ttl: 16 } }''',
        "file-to-hls": '''input { url { url: "file:///data/in.ts" } } input_loop: 2
            output { url { url: "/tmp/out/live.m3u8" } hlsoutput_config { playlist_type: PLAYLIST_TYPE_EVENT segment_maxsize: 1000000 } }
            output { url { url: "/tmp/out/live.mpd" } dashoutput_config { segment_duration_ms: 2000 } }
            output { url { url: "/tmp/out/x.mp4" } mp4output_config { } }''',
        "zvmf-to-srt": '''input { url { url: "/data/rec.zvmf" } zvmfinput_config { tstransmux_enabled: TRISTATE_TRUE } }
            output { url { url: "srt://:6000?mode=listener" } srt { mode: "listener" local_port: 6000 streamid: "x" } }
            output { url { url: "rist://127.0.0.1:7000" } }''',
    }
    for name, text in configs.items():
        put("zvmaf_zviorouter_config_fuzz", name,
            protoc_encode("zvmaf.zviorouter.proto.SessionConfig", "zviorouter/zvmaf_zviorouter.proto", text))


# ---- recordings and their side files ------------------------------------------------------

def recording_seeds():
    for target, name in (("zvmaf_zvmf_demuxer_fuzz", "recording.zvmf"), ("zvmaf_zvmf_index_loader_fuzz", "index.zvmf"),
                         ("zvmaf_zvmf_seek_index_fuzz", "seek-index.zvsi"), ("zvmaf_zvmf_pmt_index_fuzz", "pmt-index.zvpi")):
        with open(os.path.join(GOLDEN, name), "rb") as f:
            put(target, name, f.read())
    with open(os.path.join(GOLDEN, "recording.zvmf"), "rb") as f:
        recording = f.read()
    # The packets alone (the target puts a file header in front) and one with a damaged part.
    put("zvmaf_zvmf_demuxer_fuzz", "packets", recording[1024:])
    damaged = bytearray(recording)
    damaged[len(damaged) // 2] ^= 0x55
    put("zvmaf_zvmf_demuxer_fuzz", "damaged.zvmf", bytes(damaged))
    with open(os.path.join(GOLDEN, "index.zvmf"), "rb") as f:
        put("zvmaf_zvmf_index_loader_fuzz", "entries", f.read()[1024:])


# ---- the UI's documents and the plugin's channel ------------------------------------------

def glint_value(v):
    if v is None:
        return b"\x00"
    if v is True:
        return b"\x01"
    if v is False:
        return b"\x02"
    if isinstance(v, int):
        return b"\x04" + struct.pack("<q", v)
    if isinstance(v, float):
        return b"\x10" + struct.pack("<d", v)
    if isinstance(v, str):
        data = v.encode()
        return b"\x07" + leb(len(data)) + data
    if isinstance(v, bytes):
        return b"\x11" + leb(len(v)) + v
    if isinstance(v, list):
        return b"\x0c" + leb(len(v)) + b"".join(glint_value(x) for x in v)
    if isinstance(v, dict):
        out = b"\x15" + leb(len(v))
        for k in sorted(v, key=lambda s: s.encode()):
            out += leb(len(k.encode())) + k.encode() + glint_value(v[k])
        return out
    raise TypeError(v)


def leb(n):
    out = b""
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out += bytes([b | 0x80])
        else:
            return out + bytes([b])


def ui_seeds():
    put("glint_codec_fuzz", "map", glint_value({"id": 3, "name": "cam", "rate": 29.97, "on": True, "list": [1, None, b"\x00\x01"]}))
    put("glint_codec_fuzz", "method-call", glint_value("open") + glint_value(["srt://127.0.0.1:5000", "auto", 0]))
    put("glint_codec_fuzz", "success", b"\x00" + glint_value(5))
    put("glint_codec_fuzz", "error", b"\x01" + glint_value("open_error") + glint_value("Open failed.") + glint_value(None))
    put("glint_codec_fuzz", "int32-list", b"\x12" + leb(3) + struct.pack("<3i", 1, -2, 3))
    put("ondrel_host_api_fuzz", "id", glint_value([7]))
    put("ondrel_host_api_fuzz", "open", glint_value(["srt://127.0.0.1:5000?latency=200", "auto", 0]))
    put("ondrel_host_api_fuzz", "two-ids", glint_value([7, 2, 1]))
    put("ondrel_host_api_fuzz", "flag", glint_value([7, True]))

    item = ('{"version":"1","name":"Cam 1","uuid":"1b4e28ba-2fa1-11d2-883f-0016d3cca427",'
            '"url":"srt://127.0.0.1:5000?latency=200&passphrase=E1:abcdef","creationDate":"2024-05-01T10:20:30.123Z",'
            '"modifiedDate":"2024-05-02T11:00:00.000+02:00","selectedProgramNumber":1,'
            '"selectedVideoStreamID":256,"selectedAudioStreamID":257}')
    put("ui_import_file_fuzz", "list.lumenar", '{\n  "version": "1",\n  "stream_list": [' + item + ',\n'
        + item.replace("Cam 1", "UDP").replace("srt://127.0.0.1:5000?latency=200&passphrase=E1:abcdef", "udp://@239.0.0.1:1234") + ']\n}')
    put("ui_import_file_fuzz", "empty.lumenar", '{"version":"1","stream_list":[]}')
    # One stream read, one left out for its passphrase one slip off.
    put("ui_import_file_fuzz", "one-refused.lumenar", '{"version":"1","stream_list":[{"name":"a","url":'
        '"srt://127.0.0.1:5000?mode=caller&transtype=live"},{"name":"b","url":"srt://:5000?passphrase:0123456789"}]}')
    put("ui_import_file_fuzz", "odd-values.lumenar", '{"version":"9","stream_list":[{"name":"x","url":"rtsp://u:p@h/x",'
        '"selectedProgramNumber":-1e3,"creationDate":"not a date"}],"other":1}')
    # About twenty significant digits near the bottom of the double range, once a crash of the
    # JSON reader, and numbers past its top.
    put("ui_import_file_fuzz", "long-numbers.lumenar", '{"version":"1","stream_list":[{"name":"n","url":"udp://@239.0.0.1:1234",'
        '"selectedProgramNumber":6.01333333333333333333e-332,"selectedVideoStreamID":1e400,"selectedAudioStreamID":-1.7976931348623157e309}]}')

    # The documents' target: the first byte picks the reader (of 7).
    prefs = ('{"version":"2","volume":0.5,"latency":200,"alwaysOnTop":false,"noAudioMode":false,'
             '"snapshotDirectory":"/home/user/Pictures","snapshotIncludeMetaOverlay":true,"snapshotSaveMetadata":true,'
             '"snapshotSaveStats":false,"eulaDisplayed":true,"whatsNewVersionShown":"1.2.0","lastFilePath":"/tmp/x.lumenar"}')
    documents = {
        "prefs": "\x00" + prefs,
        "recent-list": "\x01" + '{"recentList":[' + item + ']}',
        "date": "\x02" + "2024-05-01T10:20:30.123456+05:30",
        "url": "\x03" + "srt://127.0.0.1:5000?mode=caller&latency=200&streamid=cam",
        "url-passphrase": "\x03" + " srt://127.0.0.1:9301?latency=300&passphrase=Secret-Pass#1/x+%25&Pass2=a"
                                    "&passphraseHexStr=53:65-63_72 ",
        # Addresses the rules refuse: a setting the model cannot read, a port past 65535, a
        # scheme no input reads; and a listener bound to its host.
        "url-unreadable": "\x03" + "srt://127.0.0.1:9102?passphrase=simplepass123&latency=abc&mode=Caller",
        "url-refused": "\x03" + "udp://127.0.0.1:99999",
        "url-unknown-scheme": "\x03" + "foo://x?localport=70000",
        "url-listener": "\x03" + "srt://[::1]:5002?mode=listener&interface=lo&localport=x",
        # A key that holds an escaped "%": written back encoded, it reads as the same key.
        "url-key-escaped": "\x03" + "srt://127.0.0.1:9301?latency=300&key%25=16&mode=client&sid=cam",
        # A plain path whose percent sign begins no escape, and a file URL of escaped brackets.
        "url-plain-percent": "\x03" + "/home/user/100% clip.ts",
        "url-file-brackets": "\x03" + "file:///home/user/clip%20%5B1%5D.ts",
        "pretty": "\x04" + '{"a":[1,2,{"b":null}],"c":"\\u00e9"}',
        "iostats": "\x05" + '{"id":"in","name":"srt","iid":1,"runtimeSeconds":3,"state":"STATE_RUNNING","inputs":["a"],'
                           '"inputStats":{"endpoints":[{"id":"e1","name":"srt://127.0.0.1:5000"}]}}',
        "pmt": "\x06" + '{"psiVersion":1,"programNumber":1,"pmtProgramId":4096,"pcrProgramId":256,"tsProgramDescriptor":"BQRLTFZB",'
                        '"pmtStream":[{"tsStreamDescriptor":{"streamType":27},"streamDesc":{"sampleType":"SAMPLE_TYPE_VIDEO",'
                        '"programId":{"programNumber":1,"programId":256,"pmtProgramId":4096}}}],'
                        '"programMap":[{"programNumber":1,"pmtProgramId":4096}]}',
    }
    documents["prefs-long-number"] = "\x00" + prefs.replace('"volume":0.5', '"volume":6.01333333333333333333e-332')
    # The fuzzer's find of that key among many passphrase keys and bytes that are no UTF-8.
    documents["url-key-escaped-find"] = bytes.fromhex(
        "03207372743a2f2f3130372e302e302e313a393330313f706173736c6174656e63352650617373323d6126706173737068726173654865785374723d3473676767676c2650617373323d7326706173737068726173654865785374723d3473676c6f266b65796c2c22ffffffffffff6767676c772532352650617373323d6161737323312f782b2532352650617373323d6126706173737068726173654865785374723d2c3473676767676c2650617373323d732670617373706b657968726173654865785374723d3573793d3332372e302e323d612670617373786872617360654865785374723d35333a363530302670617373702670617373653d536563726574f9687261356e63793d3332372e302e323d612670617373786872617360654865785374723d35333a3635303026706173737068726135333a36352dff362f31362f3130372e303a393330313f6c6174656e63793d3332372e302e323d612670617373786872617360654865785374723d35333a3635303026706173737068726135333a36352dff335f3732335f373220")
    for name, text in documents.items():
        put("ui_documents_fuzz", name, text)


# ---- the UI's stored secrets, KLV state and snapshot texts --------------------------------

def stored_secret(text, key="Qw7tVb2nHx9pLm4RzK8yTd3fGj6sPa1uNc5eWv0hXo4=", iv="Tq3WmZ8cLr5vYh1kBn6xDw=="):
    """The Base64 text behind "E1:": the text padded to whole blocks as PKCS#7 pads, through
    AES-256-CTR with the built-in key and counter start."""
    import base64
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    data = text.encode()
    pad = 16 - len(data) % 16
    data += bytes([pad]) * pad
    encryptor = Cipher(algorithms.AES(base64.b64decode(key)), modes.CTR(base64.b64decode(iv))).encryptor()
    return base64.b64encode(encryptor.update(data) + encryptor.finalize()).decode()


def ui_state_seeds():
    # Stored secrets: 0 a text, 1 a Base64 ciphertext, 2 and 3 an item's URL (3: a first-version
    # item, whose SRT passphrase is stored without the prefix).
    secrets = "ui_stored_secrets_fuzz"
    put(secrets, "text", b"\x00" + "pass phrase é 1234".encode())
    put(secrets, "text-block", b"\x00" + b"0123456789abcdef")
    put(secrets, "cipher", b"\x01" + stored_secret("secret-value").encode())
    put(secrets, "cipher-bad-padding", b"\x01" + b"AAAAAAAAAAAAAAAAAAAAAA==")
    put(secrets, "srt-prefixed", b"\x02" + ("srt://127.0.0.1:5000?latency=200&passphrase=E1:"
                                            + stored_secret("longpassphrase")).encode())
    put(secrets, "srt-plain", b"\x02" + b"srt://@:5000?mode=listener&passphrase=plainpassphrase&pbkeylen=16")
    put(secrets, "srt-first-version", b"\x03" + ("srt://10.0.0.2:9000?passphrase="
                                                 + stored_secret("oldpassphrase")).encode())
    put(secrets, "rist-user-secret", b"\x02" + ("rist://user:E1%3A" + stored_secret("pw") + "@10.0.0.3:8000?secret=E1:"
                                                + stored_secret("s3cret") + "&aes-type=128").encode())
    put(secrets, "qvtp-key", b"\x02" + b"qvtp://10.0.0.4:7000?key=00112233445566778899aabbccddeeff")
    put(secrets, "rtsp-user", b"\x02" + b"rtsp://admin@10.0.0.2/stream")
    put(secrets, "rtsp-user-password", b"\x03" + b"rtsp://admin:hunter2@10.0.0.2:554/live?transport=tcp")
    # A second passphrase item after a "#" beside the model's own: once stored in the clear.
    put(secrets, "srt-fragment-passphrase", b"\x02" + b"srt://h:1?passphrase=secret&x#passphrase=fragsecret")

    # KLV state: events of a PID byte, a subtype byte, a two-byte length and the text.
    def event(pid, subtype, text):
        data = text.encode()
        return bytes([pid, subtype]) + be16(len(data)) + data

    def packet(records):
        return '{"UAS Datalink LS":{"items":[' + ",".join(records) + "]}}"

    platform = '{"type":"item","key":"2","name":"Precision Time Stamp","value":1715000000000000,"displayValue":"t"}'
    heading = '{"type":"item","key":"5","name":"Platform Heading Angle","value":350.5,"displayValue":"350.5 deg"}'
    azimuth = '{"type":"item","key":"18","name":"Sensor Relative Azimuth","value":725,"displayValue":"725 deg"}'
    elevation = '{"type":"item","key":"19","name":"Sensor Relative Elevation","value":-10.5,"displayValue":"x"}'
    laser = '{"type":"item","key":"47","name":"Generic Flag","value":{"Laser Range":{"value":1,"displayValue":"on"}}}'
    security = ('{"type":"lds","key":"48","items":[{"key":"1","name":"Security Classification","value":"UNCLASSIFIED"},'
                '{"key":"2","name":"Classifying Country Coding","value":1,"displayValue":"ISO-3166 Two Letter"}]}')
    klv = "ui_klv_state_fuzz"
    put(klv, "one-pid", event(1, 1, packet([platform, heading, azimuth, elevation, laser, security])))
    put(klv, "two-pids", event(1, 1, packet([platform, azimuth])) + event(2, 2, packet([elevation, security]))
        + event(1, 3, packet([heading])))
    put(klv, "cleared", event(1, 1, packet([platform])) + event(255, 0, "") + event(3, 1, packet([laser])))
    put(klv, "not-json", event(4, 1, packet([platform])) + event(4, 1, '{"UAS Datalink LS":{"items":[{"key":'))

    # Snapshot texts: 0 a statistics text, 1 the masking of a JSON-like text (pieces, 0xFF, a
    # shape byte and the secret's bytes, pieces), 2 KLV texts apart by 0x1E.
    texts = "ui_snapshot_texts_fuzz"
    put(texts, "statistics", b"\x00" + b'{"id":"in","name":"srt","iid":1,"runtimeSeconds":3,"state":"STATE_RUNNING",'
        b'"inputs":["srt://10.0.0.1:9000?passphrase=longpassphrase&latency=200"],"rate":1.5e3,'
        b'"inputStats":{"endpoints":[{"id":"e1","name":"rist://user:pw@10.0.0.3:8000?secret=s3cret"}]},"id":"again"}')
    put(texts, "statistics-not-json", b"\x00" + b'{"name":"srt://10.0.0.1:9000?passphrase=longpassphrase","x":')
    put(texts, "masked-text", b"\x01" + bytes([0, 10, 5, 13, 4, 10, 5]) + b"\xff" + bytes([0]) + b"abcdefghij"
        + bytes([1, 1]))
    put(texts, "masked-text-escapes", b"\x01" + bytes([2, 7, 9, 8, 7, 21]) + b"k=v" + b"\xff" + bytes([9]) + b"pass"
        + bytes([8, 7, 3]))
    put(texts, "klv", b"\x02" + packet([platform, azimuth]).encode() + b"\x1e" + b'{"a":[1,2.5,"x"]}' + b"\x1e"
        + b"not json" + b"\x1e" + packet([security]).encode())


# ---- Pro-MPEG FEC -------------------------------------------------------------------------

def prompeg_seeds():
    # First byte: bit 0 a generated FEC stream (columns, rows, row FEC, first SN, with bit 3
    # its column FEC spread over the next matrix and a byte for the datagram it is joined at,
    # then one action byte per datagram: below 24 lost, below 40 swapped with the next, 240 and
    # up a byte changed), else raw datagrams (port, two length bytes, the bytes).
    put("zvmaf_prompeg_process_data_fuzz", "stream-5x4-rows", bytes([1, 4, 3, 1, 0xFF, 0xF0]) + bytes([100] * 12 + [10] + [100] * 40))
    put("zvmaf_prompeg_process_data_fuzz", "stream-10x10", bytes([1, 9, 9, 0, 0x12, 0x34]) + bytes([200, 30, 250, 3, 7] * 30))
    put("zvmaf_prompeg_process_data_fuzz", "stream-5x5-next-matrix-joined",
        bytes([9, 4, 4, 1, 0x03, 0xE8, 44]) + bytes([100] * 60 + [10] + [100] * 120))
    rtp = bytes([0x80, 33]) + be16(1000) + be32(90000) + be32(0x11223344) + b"\x47" + bytes(187)
    fec = (bytes([0x80, 96]) + be16(1) + be32(0) + be32(0)
           + be16(1000) + be16(188) + bytes([0x80 | 33]) + bytes([0]) + be32(90000) + bytes([0x00, 1, 5, 0]) + bytes(188))
    put("zvmaf_prompeg_process_data_fuzz", "raw", b"\x00" + bytes([0]) + be16(len(rtp)) + rtp + bytes([1]) + be16(len(fec)) + fec)
    # The reader's resequencer before the library. First byte: bit 0 a generated stream
    # (columns, rows, row FEC, first SN, then one action byte per datagram: below 16 lost, below
    # 64 moved one to three places later, 240 to 248 a step of the clock first, 249 cut short,
    # 250 and up a byte changed), else operations: below 192 a datagram on port op % 3 (first
    # byte, SN, two length bytes), 192 and up a step of the clock.
    moved = [100] * 140
    for i in range(3, 140, 11):
        moved[i] = 16 + i % 48
    put("zvmaf_prompeg_resequencer_fuzz", "stream-5x5-moved-wrap", bytes([1, 4, 4, 1, 0xFF, 0xC0]) + bytes(moved))
    rough = []
    for i in range(480):
        rough += [5] if i % 37 == 3 else [241 + i % 8] if i % 29 == 0 else [250, i % 200, 9] if i % 53 == 7 else [30 + i % 3] if i % 9 == 0 else [100]
    put("zvmaf_prompeg_resequencer_fuzz", "stream-10x10-lost-late", bytes([3, 9, 9, 0, 0x12, 0x34]) + bytes(rough))

    def push(port, first, sn, length):
        return bytes([port, first]) + be16(sn) + be16(length)
    ops = (push(0, 0x80, 10, 1328) + push(0, 0x80, 12, 1328) + push(0, 0x80, 11, 1328) + push(1, 0xA0, 7, 1344)
           + push(0, 0x80, 14, 1328) + bytes([255]) + push(0, 0x80, 13, 1328) + push(0, 0x80, 5000, 200)
           + push(0, 0x80, 5001, 200) + push(0, 0x40, 5002, 60) + push(0, 0x80, 5003, 1550) + bytes([230])
           + push(2, 0xA0, 9, 1344) + push(0, 0x80, 5004, 12))
    put("zvmaf_prompeg_resequencer_fuzz", "operations", b"\x00" + ops)


# ---- the RIST reader's and the socket reader's buffers -------------------------------------

def reader_seeds():
    # RIST blocks: a first byte (1 a new reader read by records, 3 one read by copies), then
    # operations: 0 (with the scale in bits 2 and 3) size fields, a block; 1 or 2 a read (a copy
    # of bits 2 to 7 times 512 bytes); 3 a rewind, 7 read to the end.
    def block(size, scale=0, fields=0):
        return bytes([scale << 2]) + be16(size) + bytes([fields])

    def read(k=0):
        return bytes([(k << 2) | 1])

    rist = "zvmaf_librist_datablock_fuzz"
    put(rist, "records", b"\x01" + block(1316) + block(3, 2) + read() * 5 + block(0, 0, 1) + block(7, 0, 2) + read() * 2)
    put(rist, "rewind", b"\x01" + block(20, 2) + read() * 3 + b"\x03" + read() * 25 + b"\x03" + block(9) + b"\x07")
    put(rist, "overrun", b"\x01" + block(5000, 2) + block(2000, 2) + read() * 4 + block(1000, 2) + b"\x07" + b"\x03")
    put(rist, "copies", b"\x03" + block(188 * 7) + block(100, 1) + read(1) + read(0) + read(63) + b"\x03" + read(2) + b"\x07")
    put(rist, "later-input", b"\x00" + block(64, 3, 0x31) + read() + block(300, 1) + read() * 2)

    # Socket sessions: a first byte (bit 0 TCP; 2 or 3 a new reader), then operations: 0 size
    # (times four with bit 2) a send; 1 take a record; 2 size a read of at most size bytes;
    # 3 a rewind.
    def send(size, times4=False):
        return bytes([4 if times4 else 0]) + be16(size)

    def read_up_to(size):
        return b"\x02" + be16(size)

    socket = "zvmaf_socketio_session_fuzz"
    put(socket, "udp", b"\x02" + send(1316) + send(188) + b"\x01" + read_up_to(100) + b"\x01" + send(0) + send(9216)
        + b"\x01\x01")
    put(socket, "udp-overrun", b"\x02" + send(9217) + send(4000) * 3 + b"\x01" + send(65507) + b"\x03\x01\x01")
    put(socket, "udp-rewind", b"\x02" + send(500) * 4 + b"\x01\x01\x03" + read_up_to(1000) + b"\x01" + send(8000)
        + b"\x03\x01")
    put(socket, "tcp", b"\x03" + send(1316) + read_up_to(500) + b"\x01" + send(40000, True) + read_up_to(65535)
        + b"\x03" + b"\x01" * 3)
    put(socket, "tcp-later-input", b"\x01" + send(188 * 7) + b"\x01" + read_up_to(1))


# ---- the walk of RIST feedback records ------------------------------------------------------

def feedback_record_seeds():
    # A first byte (0 inside GRE, 1 from the datagram's start), then the datagram: records of 4
    # bytes of header, the length field last, and 4 bytes for each that it counts.
    def record(length, kind=0xC9):
        return bytes([0x81, kind]) + be16(length) + (b"\x5a" * (4 * length) if length < 0x100 else b"")

    def gre(payload, bits=0):
        # librist reads a key field only beside a sequence number.
        fields = b"".join(b"\x11\x22\x33\x44" for f in (0x80, 0x10, 0x30) if bits & f == f)
        return bytes([bits, 0x08, 0x88, 0xB6]) + fields + b"\x07\xb3\x07\xb1" + payload

    report = record(6, 0xC8) + record(2, 0xCA)
    target = "zvmaf_librist_feedback_records_fuzz"
    put(target, "report", b"\x00" + gre(report))
    put(target, "loop-last", b"\x00" + gre(report + record(0xFFFF, 0xEA)))
    put(target, "fields", b"\x00" + gre(record(1) + record(0x3FFF), 0xB0))
    put(target, "stream", b"\x00" + gre(b"\x80\x21\x3f\xff" + b"\x00" * 8 + b"\x47" * 188))
    put(target, "many", b"\x00" + gre(record(0) * 64 + b"\x81"))
    put(target, "cut", b"\x01" + report + b"\x81\xc9\xff")
    put(target, "simple", b"\x01" + report + record(0x7FFF))
    put(target, "key-alone", b"\x02" + gre(report + record(0xBFFF), 0x20))
    put(target, "encrypted", b"\x02" + bytes([0x30, 0x08, 0x88, 0xB6, 1, 2, 3, 4, 0, 0, 0, 9]) + record(0xFFFF))


def main():
    only = sys.argv[1:]
    if only:
        for name in only:
            globals()[name + "_seeds"]()
        return
    media_seeds()
    metadata_seeds()
    klv_seeds()
    srt_seeds()
    qvtp_seeds()
    url_seeds()
    router_seeds()
    recording_seeds()
    ui_seeds()
    ui_state_seeds()
    prompeg_seeds()
    reader_seeds()
    feedback_record_seeds()


if __name__ == "__main__":
    main()
