#!/usr/bin/env python3
"""Wrap a linked MIPS ELF into a PS-X EXE: a 2048-byte header followed by the text image.

Header fields (little-endian): "PS-X EXE" magic, pc0 at 0x10, gp0 at 0x14, text address at
0x18, text size at 0x1C, BSS address/size at 0x28/0x2C, initial stack at 0x30. The text image is every loadable section laid out from the lowest
load address, padded to a multiple of 2048 bytes.
"""
import struct
import sys


def read_elf(path):
    data = open(path, "rb").read()
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        raise SystemExit(f"{path}: not a 32-bit little-endian ELF")
    (e_entry, e_phoff, e_shoff) = struct.unpack_from("<III", data, 0x18)
    e_phentsize, e_phnum = struct.unpack_from("<HH", data, 0x2A)
    segments = []
    bss = None
    for i in range(e_phnum):
        p_type, p_offset, p_vaddr, _p_paddr, p_filesz, p_memsz, _flags, _align = struct.unpack_from(
            "<IIIIIIII", data, e_phoff + i * e_phentsize)
        if p_type != 1:  # PT_LOAD
            continue
        segments.append((p_vaddr, data[p_offset:p_offset + p_filesz]))
        if p_memsz > p_filesz:
            bss = (p_vaddr + p_filesz, p_memsz - p_filesz)
    if not segments:
        raise SystemExit(f"{path}: no loadable segment")
    return e_entry, segments, bss


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: mkpsxexe.py input.elf output.exe")
    entry, segments, bss = read_elf(sys.argv[1])
    base = min(v for v, _ in segments)
    end = max(v + len(b) for v, b in segments)
    image = bytearray(end - base)
    for vaddr, blob in segments:
        image[vaddr - base:vaddr - base + len(blob)] = blob
    image += bytes((-len(image)) % 2048)
    header = bytearray(2048)
    header[0:8] = b"PS-X EXE"
    struct.pack_into("<IIII", header, 0x10, entry, 0, base, len(image))
    if bss:
        struct.pack_into("<II", header, 0x28, bss[0], bss[1])
    struct.pack_into("<II", header, 0x30, 0x801FFFF0, 0)
    with open(sys.argv[2], "wb") as f:
        f.write(header + image)


if __name__ == "__main__":
    main()
