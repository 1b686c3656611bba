#!/usr/bin/env python3
"""Writes a CRL of about SIZE bytes: very many revoked entries of eight-byte
serial numbers, SERIAL (hexadecimal, eight bytes) listed last, signed with
SHA-256 by openssl. The entries go straight to the file, never all in memory.

    big_crl.py CA.pem CA.key SIZE SERIAL OUT
"""
import datetime
import os
import subprocess
import sys

from cryptography import x509


def length(n):
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def tlv(tag, content_length):
    return bytes([tag]) + length(content_length)


def utc(t):
    return b"\x17\x0d" + t.strftime("%y%m%d%H%M%SZ").encode()


def main():
    ca_pem, ca_key, size, serial, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
    with open(ca_pem, "rb") as f:
        issuer = x509.load_pem_x509_certificate(f.read()).subject.public_bytes()
    now = datetime.datetime.now(datetime.timezone.utc)
    algorithm = bytes.fromhex("300d06092a864886f70d01010b0500")
    revoked_at = utc(now - datetime.timedelta(days=1))
    head = b"\x02\x01\x01" + algorithm + issuer + utc(now - datetime.timedelta(hours=1))
    head += utc(now + datetime.timedelta(days=7))
    entry_size = 2 + 10 + len(revoked_at)
    count = max(1, (size - 64 - len(head)) // entry_size)
    listed = bytes.fromhex(serial)
    assert len(listed) == 8 and listed[0] < 0x80
    tbs_path = out + ".tbs"
    with open(tbs_path, "wb") as tbs:
        entries = count * entry_size
        tbs.write(tlv(0x30, len(head) + len(tlv(0x30, entries)) + entries) + head + tlv(0x30, entries))
        batch = []
        for i in range(count - 1):
            batch.append(b"\x30\x19\x02\x08" + (0x1000000000000000 + i).to_bytes(8, "big") + revoked_at)
            if len(batch) == 100000:
                tbs.write(b"".join(batch))
                batch = []
        batch.append(b"\x30\x19\x02\x08" + listed + revoked_at)
        tbs.write(b"".join(batch))
    signature = subprocess.run(["openssl", "dgst", "-sha256", "-sign", ca_key, tbs_path], check=True,
                               stdout=subprocess.PIPE).stdout
    tbs_size = os.path.getsize(tbs_path)
    bits = b"\x00" + signature
    tail = algorithm + tlv(0x03, len(bits)) + bits
    with open(out, "wb") as crl, open(tbs_path, "rb") as tbs:
        crl.write(tlv(0x30, tbs_size + len(tail)))
        while True:
            piece = tbs.read(1 << 20)
            if not piece:
                break
            crl.write(piece)
        crl.write(tail)
    os.remove(tbs_path)


if __name__ == "__main__":
    main()
