#!/usr/bin/env python3
"""Checks the Windows zip as it ships: quenlow.exe carries its icon, its
manifest (UTF-8 as the process code page) and its version block; README.txt
has the timing section and, like every text file, CR LF line ends; the licence
files of what the zip bundles are there; no DLL or .exe keeps debug sections.
Prints the zip's size packed and unpacked.

Usage: check-zip.py ZIP [OBJDUMP]   (OBJDUMP: x86_64-w64-mingw32-objdump)
"""
import struct
import subprocess
import sys
import tempfile
import zipfile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LICENCES = {
    "copyright.txt": b"Quenlow",
    "licenses/Qt-LGPL-3.txt": b"GNU LESSER GENERAL PUBLIC LICENSE",
    "licenses/GPL-3.txt": b"GNU GENERAL PUBLIC LICENSE",
    "licenses/Qt-copyright.txt": b"Qt",
    "licenses/GCC-runtime.txt": b"GCC RUNTIME LIBRARY EXCEPTION",
    "licenses/winpthreads.txt": b"winpthreads",
}
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def resources(pe):
    """{type id: [data bytes of each resource of that type]} of a PE image."""
    pe_offset = struct.unpack_from("<I", pe, 0x3C)[0]
    assert pe[pe_offset:pe_offset + 4] == b"PE\0\0", "not a PE file"
    sections_count, optional_size = struct.unpack_from("<H12xH", pe, pe_offset + 6)
    optional = pe_offset + 24
    magic = struct.unpack_from("<H", pe, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", pe, directories + 2 * 8)
    if rsrc_size == 0:
        return {}
    section_table = optional + optional_size

    def file_offset(rva):
        for i in range(sections_count):
            _, vsize, vaddr, rawsize, rawptr = struct.unpack_from("<8sIIII", pe, section_table + 40 * i)
            if vaddr <= rva < vaddr + max(vsize, rawsize):
                return rawptr + rva - vaddr
        raise ValueError(f"RVA {rva:#x} in no section")

    base = file_offset(rsrc_rva)

    def entries(offset):
        named, ids = struct.unpack_from("<12xHH", pe, base + offset)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", pe, base + offset + 16 + 8 * i)
            yield name, target

    def leaves(target):
        if target & 0x80000000:
            for _, sub in entries(target & 0x7FFFFFFF):
                yield from leaves(sub)
        else:
            rva, size = struct.unpack_from("<II", pe, base + target)
            start = file_offset(rva)
            yield pe[start:start + size]

    found = {}
    for type_id, target in entries(0):
        if not type_id & 0x80000000:
            found[type_id] = list(leaves(target))
    return found


def main():
    zip_path = sys.argv[1]
    objdump = sys.argv[2] if len(sys.argv) > 2 else "x86_64-w64-mingw32-objdump"
    with zipfile.ZipFile(zip_path) as z, tempfile.TemporaryDirectory() as work:
        infos = [i for i in z.infolist() if not i.is_dir()]
        top = infos[0].filename.split("/")[0] + "/"
        files = {i.filename[len(top):]: i for i in infos}
        unpacked = sum(i.file_size for i in infos)

        exe = z.read(top + "quenlow.exe")
        found = resources(exe)
        check(RT_GROUP_ICON in found and RT_ICON in found, "quenlow.exe has no icon resource")
        check(len(found.get(RT_ICON, [])) >= 4, "the icon holds fewer than four sizes")
        manifest = b"".join(found.get(RT_MANIFEST, []))
        check(b"<activeCodePage" in manifest and b">UTF-8<" in manifest,
              "quenlow.exe's manifest does not ask for UTF-8 as the process code page")
        check(RT_VERSION in found, "quenlow.exe has no version block")

        for name, info in files.items():
            if name.endswith(".txt"):
                text = z.read(info)
                check(text.endswith(b"\r\n"), f"{name} does not end in CR LF")
                check(b"\n" not in text.replace(b"\r\n", b""), f"{name} has a line end without CR")
        readme = z.read(top + "README.txt") if "README.txt" in files else b""
        check(b"\r\nPrecise timing\r\n" in readme, "README.txt has no \"Precise timing\" section")
        for name, must_hold in LICENCES.items():
            check(name in files, f"no {name} in the zip")
            if name in files:
                check(must_hold in z.read(files[name]), f"{name} does not hold {must_hold.decode()}")

        binaries = [n for n in files if n.lower().endswith((".dll", ".exe"))]
        check(any(n.startswith("platforms/") for n in binaries), "no platform plug-in")
        for name in binaries:
            path = z.extract(files[name], work)
            headers = subprocess.run([objdump, "-h", path], check=True, capture_output=True, text=True).stdout
            debug = sorted({w for w in headers.split() if w.startswith(".debug")})
            check(not debug, f"{name} keeps debug sections: {', '.join(debug)}")

    packed = __import__("os").path.getsize(zip_path)
    print(f"zip: {packed / 1e6:.1f} MB packed, {unpacked / 1e6:.1f} MB unpacked, {len(files)} files")
    for failure in failures:
        print(f"zip check: FAILED: {failure}")
    if failures:
        sys.exit(1)
    print("zip check: passed")


if __name__ == "__main__":
    main()
