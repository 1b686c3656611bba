#!/usr/bin/env python3
"""Verifies the envelopes other producers wrote (tests/data/interop) at a
chosen date and prints each signer record. Their roots are in no database of
ours, so no root is trusted and no revocation check runs."""
import ctypes
import os
import shutil
import struct
import sys
import tempfile

lib_path, data = sys.argv[1], sys.argv[2]
SIGNER = 4128
CAPACITY = 50
DATE = 1527081509  # 2018-05-23 13:18:29 UTC

lib = ctypes.CDLL(lib_path)
lib.Tolm_VerifyDocument.restype = ctypes.c_int
lib.Tolm_VerifyDocument.argtypes = [ctypes.c_char_p] * 11 + [ctypes.c_int, ctypes.c_int64, ctypes.c_void_p]

work = tempfile.mkdtemp(prefix="ostrova-demo-")
for name in sorted(os.listdir(data)):
    if not name.endswith(".p7m"):
        continue
    records = ctypes.create_string_buffer(SIGNER * CAPACITY)
    content = os.path.join(work, name + ".content")
    n = lib.Tolm_VerifyDocument(None, os.path.join(data, name).encode(), content.encode(),
                                *([None] * 8), CAPACITY, DATE, records)
    print("  %s -> %d" % (name, n))
    for i in range(max(n, 0)):
        base = i * SIGNER
        index, top, position, _, _, sig_ok, found, parent = struct.unpack_from("<8i", records, base)
        cert = base + 32
        sign_ok, valid_ok, root_ok, crl = struct.unpack_from("<4i", records, cert)
        cn = records.raw[cert + 16:cert + 16 + 129].split(b"\0")[0].decode("utf-8", "replace")
        ntp, = struct.unpack_from("<i", records, cert + 2048)
        ocsp, = struct.unpack_from("<i", records, cert + 2152)
        kind = "signer" if top else "counter-signer of %d" % parent
        print("    [%d] %s %d, %s: signature %d, certificate %d, valid %d, root %d, crl %d, ocsp %d, date source %d"
              % (index, kind, position, cn, sig_ok, found, valid_ok, root_ok, crl, ocsp, ntp))
shutil.rmtree(work)
