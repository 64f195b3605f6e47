#!/usr/bin/env python3
"""Writes the seed corpus of the disk-image fuzzer into this directory: small FAT12 volumes
made by mkfs.fat and filled by mtools (plain files, a subdirectory, a VFAT long name, a
Shift-JIS name written into its entry), bare and inside each container the drives read (FDI,
D88, HDI and NHD with a PC-98 partition table, an IBM PC master boot record), and a damaged
one with a looping chain. Run it again to remake them; the replay test reads what is here."""
import os
import struct
import subprocess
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


def main():
    with tempfile.TemporaryDirectory() as tmp:
        seeds = {}
        v = volume(tmp, 48)
        seeds["raw_fat12.img"] = v
        seeds["fdi.fdi"] = fdi(volume(tmp, 40, 1024), 1024, 8, 1, 5)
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
        for name, data in seeds.items():
            with open(os.path.join(HERE, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
