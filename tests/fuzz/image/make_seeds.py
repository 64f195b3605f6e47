#!/usr/bin/env python3
"""Writes the seed corpus of the disk-image fuzzer into this directory: small FAT12 volumes
made by mkfs.fat and filled by mtools (plain files, a subdirectory, a VFAT long name, a
Shift-JIS name written into its entry), bare and inside each container the drives read (FDI,
D88 of one disk, of two and of tracks of two sizes, NFD r0 and r1, FDD with sectors kept as a
fill byte, HDI, NHD, HDD and fixed VHD with a PC-98 partition table, an IBM PC master boot
record), a damaged one with a looping chain, and headers of the later containers cut short or
hostile (dynamic VHDs, checksums that are wrong, offsets past the file or inside a header,
sectors or tracks that share bytes, geometries that do not add up). Run it again to remake them, or name the seeds to remake; the replay test reads what
is here."""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")


def run(*argv):
    subprocess.run(argv, check=True, env=ENV, capture_output=True)


def volume(tmp, kib, sector=512):
    path = os.path.join(tmp, "v.img")
    if os.path.exists(path):
        os.remove(path)
    run("mkfs.fat", "-F", "12", "-S", str(sector), "-s", "1", "-r", "32", "-C", path, str(kib))
    for name, data in (("A.TXT", b"hello\r\n" * 40), ("Long file name.txt", b"x" * 700)):
        src = os.path.join(tmp, "src")
        with open(src, "wb") as f:
            f.write(data)
        run("mcopy", "-i", path, src, "::" + name)
    run("mmd", "-i", path, "::SUB")
    src = os.path.join(tmp, "src")
    run("mcopy", "-i", path, src, "::SUB/B.TXT")
    with open(path, "rb") as f:
        data = bytearray(f.read())
    at = data.find(b"A       TXT")
    data[at:at + 11] = "メモ".encode("cp932") + b"    TXT"
    return bytes(data)


def fdi(disk, sector, sectors, heads, cylinders):
    head = struct.pack("<8I", 0, 0x90, 4096, len(disk), sector, sectors, heads, cylinders)
    return head.ljust(4096, b"\0") + disk


def d88(disk, sector=1024, per_track=8):
    tracks = len(disk) // (sector * per_track)
    out = bytearray(0x2B0)
    out[0x1B] = 0x20
    body = bytearray()
    for t in range(tracks):
        struct.pack_into("<I", out, 0x20 + 4 * t, 0x2B0 + len(body))
        for r in range(per_track):
            body += struct.pack("<4BHBBB5xH", t // 2, t % 2, r + 1, 3, per_track, 0, 0, 0, sector)
            body += disk[(t * per_track + r) * sector:(t * per_track + r + 1) * sector]
    out += body
    struct.pack_into("<I", out, 0x1C, len(out))
    return bytes(out)


def pc98_disk(vol, sector=512, heads=2, sectors=8):
    cylinder = sector * heads * sectors
    cylinders = (len(vol) + cylinder - 1) // cylinder
    disk = bytearray(cylinder)
    disk[0x1FE:0x200] = b"\x55\xAA"
    entry = struct.pack("<BBxxBBHBBHBBH16s", 0xA0, 0xA1, 0, 0, 0, 0, 0, 1, sectors - 1, heads - 1,
                        cylinders, b"MS-DOS 6.20     ")
    disk[sector:sector + 32] = entry
    return bytes(disk) + vol.ljust(cylinders * cylinder, b"\0"), cylinders + 1


def tracks_of(disk, sector=1024, per_track=8):
    """The disk as tracks of (C, H, R, N, data), two heads, records from 1."""
    n = {128: 0, 256: 1, 512: 2, 1024: 3}[sector]
    tracks = []
    for t in range(len(disk) // (sector * per_track)):
        tracks.append([(t // 2, t % 2, r + 1, n,
                        disk[(t * per_track + r) * sector:(t * per_track + r + 1) * sector])
                       for r in range(per_track)])
    return tracks


def d88_of(tracks):
    out = bytearray(0x2B0)
    out[0x1B] = 0x20
    for t, track in enumerate(tracks):
        struct.pack_into("<I", out, 0x20 + 4 * t, len(out))
        for c, h, r, n, data in track:
            out += struct.pack("<4BHBBB5xH", c, h, r, n, len(track), 0, 0, 0, len(data)) + data
    struct.pack_into("<I", out, 0x1C, len(out))
    return bytes(out)


def nfd_r0(tracks):
    head = bytearray(0x120 + 163 * 26 * 16 + 0x10)
    head[0:15] = b"T98FDDIMAGE.R0\0"
    struct.pack_into("<IBB", head, 0x110, len(head), 0, 2)
    data = bytearray()
    for t in range(163):
        for k in range(26):
            at = 0x120 + (t * 26 + k) * 16
            if t >= len(tracks) or k >= len(tracks[t]):
                head[at] = 0xFF
                continue
            c, h, r, n, d = tracks[t][k]
            head[at:at + 11] = bytes([c, h, r, n, 1, 0, 0, h << 2, 0, 0, 0x90])
            data += d
    return bytes(head) + bytes(data)


def nfd_r1(tracks, unstable=False, special=False):
    """r1, track 0's first sector read twice when `unstable`, a special read on track 0."""
    head = bytearray(0x3C0)
    head[0:15] = b"T98FDDIMAGE.R1\0"
    head[0x115] = 2
    info, data = bytearray(), bytearray()
    for t, track in enumerate(tracks):
        struct.pack_into("<I", head, 0x120 + 4 * t, 0x3C0 + len(info))
        specials = 1 if special and t == 0 else 0
        info += struct.pack("<HH12x", len(track), specials)
        for k, (c, h, r, n, d) in enumerate(track):
            retry = 1 if unstable and t == 0 and k == 0 else 0
            info += bytes([c, h, r, n, 1, 0, 0, h << 2, 0, 0, retry, 0x90]) + bytes(4)
            data += d * (1 + retry)
        if specials:
            c, h, r, n, d = track[0]
            info += bytes([6, c, h, r, n, 0, 0, 0, 0, 0]) + struct.pack("<I", 64) + bytes(2)
            data += b"S" * 64
    struct.pack_into("<I", head, 0x110, 0x3C0 + len(info))
    return bytes(head) + bytes(info) + bytes(data)


def fdd_of(tracks):
    """Sectors of one byte throughout kept as that fill byte, the others stored backwards."""
    head = bytearray(0xC3FC)
    head[0:7] = b"VFD1.00"
    struct.pack_into("<H", head, 0x8A, 0xFFFF)
    for i in range(160 * 26):
        head[0xDC + 12 * i] = 0xFF
    stored = []
    for t, track in enumerate(tracks):
        for k, (c, h, r, n, d) in enumerate(track):
            entry = 0xDC + 12 * (t * 26 + k)
            fill = d[0] if d == bytes([d[0]]) * len(d) else 0xFF
            head[entry:entry + 12] = bytes([c, h, r, n, fill, 0, 1, 1]) + b"\xFF" * 4
            if fill == 0xFF:
                stored.append((entry, d))
    out = bytearray(head)
    for entry, d in reversed(stored):
        struct.pack_into("<I", out, entry + 8, len(out))
        out += d
    return bytes(out)


def hdd_of(disk, cylinders, heads=2, sectors=8, sector=512):
    head = bytearray(0xDC)
    head[0:8] = b"VHD1.00\0"
    struct.pack_into("<HHBBHI", head, 0x8C, len(disk) >> 20, sector, sectors, heads, cylinders,
                     cylinders * heads * sectors)
    return bytes(head) + disk


def vhd_checksum(footer):
    return ~(sum(footer[:64]) + sum(footer[68:])) & 0xFFFFFFFF


def vhd_of(disk, cylinders, heads=2, sectors=8, kind=2, right_sum=True):
    f = bytearray(512)
    f[0:8] = b"conectix"
    struct.pack_into(">IIQ", f, 8, 2, 0x10000, 0xFFFFFFFFFFFFFFFF if kind == 2 else 512)
    struct.pack_into(">QQHBBI", f, 40, len(disk), len(disk), cylinders, heads, sectors, kind)
    struct.pack_into(">I", f, 64, vhd_checksum(f) ^ (0 if right_sum else 1))
    return disk + bytes(f)


def later_containers(tmp, seeds, disk, cylinders):
    floppy = tracks_of(volume(tmp, 40, 1024))
    seeds["nfd_r0.nfd"] = nfd_r0(floppy)
    seeds["nfd_r1.nfd"] = nfd_r1(floppy)
    seeds["nfd_r1_unstable.nfd"] = nfd_r1(floppy, unstable=True, special=True)
    seeds["nfd_r1_cut.nfd"] = nfd_r1(floppy)[:0x3C0 + 100]
    hostile = bytearray(nfd_r0(floppy))
    hostile[0x120 + 3] = 9  # a size code no floppy has
    seeds["nfd_r0_size.nfd"] = bytes(hostile)
    hostile = bytearray(nfd_r1(floppy))
    struct.pack_into("<I", hostile, 0x124, 0xFFFFFF00)  # track 1's information past the file
    seeds["nfd_r1_track.nfd"] = bytes(hostile)
    seeds["fdd.fdd"] = fdd_of(floppy)
    hostile = bytearray(fdd_of(floppy))
    hostile[0xDC + 4] = 0xFF
    struct.pack_into("<I", hostile, 0xDC + 8, 0x100)  # data inside the header
    seeds["fdd_header.fdd"] = bytes(hostile)
    seeds["fdd_cut.fdd"] = fdd_of(floppy)[:0x8000]
    hostile = bytearray(fdd_of(floppy))
    hostile[0xDC + 12 + 8:0xDC + 12 + 12] = hostile[0xDC + 8:0xDC + 12]  # two sectors, one place
    seeds["fdd_overlap.fdd"] = bytes(hostile)
    hostile = bytearray(nfd_r1(floppy))
    hostile[0x124:0x128] = hostile[0x120:0x124]  # tracks 0 and 1 share their information
    seeds["nfd_r1_shared.nfd"] = bytes(hostile)
    mixed = [[(0, 0, r + 1, 0, b"\x11" * 128) for r in range(26)]]
    for t, track in enumerate(tracks_of(volume(tmp, 40, 1024))):
        mixed.append([(((t + 1) // 2), (t + 1) % 2, r, n, d) for _, _, r, n, d in track])
    seeds["d88_mixed.d88"] = d88_of(mixed)
    seeds["nfd_mixed.nfd"] = nfd_r0(mixed)
    seeds["d88_two.d88"] = d88_of(floppy) + d88_of(tracks_of(volume(tmp, 40, 1024)))
    seeds["hdd.hdd"] = hdd_of(disk, cylinders)
    seeds["hdd_geometry.hdd"] = hdd_of(disk, cylinders + 1000)
    seeds["hdd_cut.hdd"] = hdd_of(disk, cylinders)[:0x90]
    seeds["vhd.vhd"] = vhd_of(disk, cylinders)
    seeds["vhd_dynamic.vhd"] = vhd_of(disk, cylinders, kind=3)
    seeds["vhd_sum.vhd"] = vhd_of(disk, cylinders, right_sum=False)
    seeds["vhd_large.vhd"] = disk[:4096] + vhd_of(disk + bytes(1 << 20), cylinders)[-512:]
    seeds["vhd_footer.vhd"] = disk[:-512] + vhd_of(disk, cylinders)[-512:]  # the disk into it


def main():
    with tempfile.TemporaryDirectory() as tmp:
        seeds = {}
        v = volume(tmp, 48)
        seeds["raw_fat12.img"] = v
        seeds["fdi.fdi"] = fdi(volume(tmp, 40, 1024), 1024, 8, 1, 5)
        hostile = bytearray(seeds["fdi.fdi"])
        struct.pack_into("<I", hostile, 8, 16)  # the data inside the header
        seeds["fdi_inside.fdi"] = bytes(hostile)
        seeds["d88.d88"] = d88(volume(tmp, 40, 1024))
        disk, cylinders = pc98_disk(v)
        seeds["hdi.hdi"] = fdi(disk, 512, 8, 2, cylinders)
        nhd = bytearray(0x200)
        nhd[0:15] = b"T98HDDIMAGE.R0\0"
        struct.pack_into("<IIHHH", nhd, 0x110, 0x200, cylinders, 2, 8, 512)
        seeds["nhd.nhd"] = bytes(nhd) + disk
        mbr = bytearray(512 * 8)
        mbr[446:462] = struct.pack("<B3xB3xII", 0x80, 0x01, 8, len(v) // 512)
        mbr[510:512] = b"\x55\xAA"
        seeds["mbr.img"] = bytes(mbr) + v
        looped = bytearray(v)
        fat = 512  # one reserved sector: the first FAT, entry 3 points back to 3
        looped[fat + 4:fat + 6] = b"\x03\xF0"
        seeds["looped.img"] = bytes(looped)
        later_containers(tmp, seeds, disk, cylinders)
        only = set(sys.argv[1:])
        for name, data in seeds.items():
            if only and name not in only:
                continue
            with open(os.path.join(HERE, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
