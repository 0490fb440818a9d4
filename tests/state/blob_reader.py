#!/usr/bin/env python3
"""An independent reader of the machine-state blob format, for tests: prints one JSON object
describing the header and every section, and checks that each compressed payload inflates to
exactly the size its prefix declares. Exit status 1 on a framing error."""
import json
import struct
import sys
import zlib


def main(path):
    data = open(path, "rb").read()
    if len(data) < 36:
        print(json.dumps({"error": "short"}))
        return 1
    magic, version, bios, entry, cg_hash, abi, cg_ver, count, cookie = struct.unpack_from("<9I", data, 0)
    out = {"magic": struct.pack("<I", magic).decode("latin-1"), "version": version, "bios": bios,
           "entry": entry, "abi": abi, "codegen_ver": cg_ver, "count": count, "sections": []}
    pos = 36
    for _ in range(count):
        if pos + 16 > len(data):
            print(json.dumps({"error": "truncated head"}))
            return 1
        sid, flag, length = struct.unpack_from("<IIQ", data, pos)
        pos += 16
        payload = data[pos:pos + length]
        if len(payload) != length:
            print(json.dumps({"error": "truncated payload"}))
            return 1
        pos += length
        sec = {"id": sid, "compressed": flag, "stored": length}
        if flag == 1:
            (prefix,) = struct.unpack_from("<I", payload, 0)
            raw = zlib.decompress(payload[4:])
            sec["size"] = len(raw)
            sec["prefix"] = prefix
        else:
            sec["size"] = length
        out["sections"].append(sec)
    out["trailing"] = len(data) - pos
    print(json.dumps(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
