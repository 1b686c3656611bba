#!/usr/bin/env python3
"""Time-marks a signed envelope at the loopback test authority, checks the
mark with Tolm_VerifyTimeMark and `openssl ts -verify`, joins envelope and
mark into an ".m7m" and splits it back."""
import ctypes
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

lib_path, build = sys.argv[1], sys.argv[2]
tsa_program = os.path.join(build, "tests", "support", "tsa", "ostrova_test_tsa")
maker = os.path.join(build, "tests", "support", "rootdb", "ostrova_make_rootdb")
have_test_signer = os.path.exists(os.path.join(build, "rootdb-test-anchor", "anchor.pem"))

work = tempfile.mkdtemp(prefix="ostrova-demo-")
install = os.path.join(work, "install")
home = os.path.join(work, "home")
pki = os.path.join(work, "pki")
for folder in (os.path.join(install, "lib"), os.path.join(install, "db"), os.path.join(home, ".Ostrova")):
    os.makedirs(folder)
with open(os.path.join(install, "lib", "tolmtoken.ini"), "w") as f:
    f.write("[PKCS11]\nNumTokens=0\n")
os.environ["USERPROFILE"] = home
# Network time from nowhere: the check takes the local clock.
os.environ["OSTROVA_TIME_SERVER"] = "127.0.0.1:9"

tsa = subprocess.Popen([tsa_program, "--pki-dir", pki], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
try:
    port = int(tsa.stdout.readline())
    url = "http://127.0.0.1:%d/tsa" % port
    print("  test authority listening on", url)
    if have_test_signer:
        subprocess.run([maker, os.path.join(install, "db", "root.db.p7m"), "2024.07.01",
                        os.path.join(pki, "root.pem")], check=True)

    # A signed envelope to mark (a throw-away signer: signing is not the subject here).
    document = os.path.join(work, "contract.txt")
    with open(document, "w") as f:
        f.write("The parties agree.\n")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Demo Signer",
                    "-keyout", os.path.join(work, "signer.key"), "-out", os.path.join(work, "signer.pem"),
                    "-days", "30"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    envelope = document + ".p7m"
    subprocess.run(["openssl", "cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-in", document,
                    "-signer", os.path.join(work, "signer.pem"), "-inkey", os.path.join(work, "signer.key"),
                    "-out", envelope], check=True)

    class Settings(ctypes.Structure):
        _pack_ = 1
        _fields_ = [("TolmRoot", ctypes.c_char * 513), ("rest", ctypes.c_char * (1746 - 513))]

    class Cert(ctypes.Structure):
        _fields_ = [("CertSignOk", ctypes.c_int32), ("CertValidOk", ctypes.c_int32),
                    ("CertRootOk", ctypes.c_int32), ("CrlStatus", ctypes.c_int32),
                    ("CommonName", ctypes.c_char * 129), ("rest", ctypes.c_char * (2152 - 16 - 129)),
                    ("OcspStatus", ctypes.c_int32), ("tail", ctypes.c_char * (4060 - 2156))]

    class TimeMark(ctypes.Structure):
        _fields_ = [("Policy", ctypes.c_char * 65), ("Reserved", ctypes.c_char * 3),
                    ("TokenSignatureOk", ctypes.c_int32), ("ImprintOk", ctypes.c_int32),
                    ("GenTime", ctypes.c_char * 16), ("TsaCert", Cert)]

    assert ctypes.sizeof(TimeMark) == 4152
    lib = ctypes.CDLL(lib_path)
    libc = ctypes.CDLL(None)

    def flush():
        # The library writes its own lines ("Erro getting time") through C stdio.
        sys.stdout.flush()
        libc.fflush(None)
    settings = Settings()
    settings.TolmRoot = install.encode()
    lib.Tolm_Initialize(0, 0, 0, ctypes.byref(settings))

    mark = envelope + ".tsr"
    nothing = [None] * 8
    result = lib.TolmSec_GetTSATimeMark(envelope.encode(), None, 1, url.encode(), None, None, mark.encode(), *nothing)
    print("  TolmSec_GetTSATimeMark(contract.txt.p7m, SHA-256) ->", result, " (%d bytes)" % os.path.getsize(mark))
    record = TimeMark()
    flush()
    result = lib.Tolm_VerifyTimeMark(mark.encode(), envelope.encode(), ctypes.byref(record), *nothing)
    flush()
    print("  Tolm_VerifyTimeMark ->", result)
    print("    TokenSignatureOk %d  ImprintOk %d  GenTime %s  Policy %s" % (
        record.TokenSignatureOk, record.ImprintOk, record.GenTime.decode(), record.Policy.decode()))
    print("    authority %s: CertRootOk %d CertSignOk %d CertValidOk %d CrlStatus %d OcspStatus %d" % (
        record.TsaCert.CommonName.decode(), record.TsaCert.CertRootOk, record.TsaCert.CertSignOk,
        record.TsaCert.CertValidOk, record.TsaCert.CrlStatus, record.TsaCert.OcspStatus))
    flush()
    other = lib.Tolm_VerifyTimeMark(mark.encode(), document.encode(), ctypes.byref(record), *nothing)
    flush()
    print("  the same mark against contract.txt itself -> %d, ImprintOk %d" % (other, record.ImprintOk))
    check = subprocess.run(["openssl", "ts", "-verify", "-in", mark, "-data", envelope, "-CAfile",
                            os.path.join(pki, "root.pem"), "-untrusted", os.path.join(pki, "tsa.pem")],
                           capture_output=True, text=True)
    print("  openssl ts -verify:", check.stdout.strip() or check.stderr.strip().splitlines()[-1])

    m7m = os.path.join(work, "contract.txt.m7m")
    print("  M7M_union ->", lib.M7M_union(envelope.encode(), mark.encode(), m7m.encode()),
          " (%d bytes)" % os.path.getsize(m7m))
    with open(m7m, "rb") as f:
        head = f.read(400).split(b"\r\n\r\n")
    print("    " + "\n    ".join(head[0].decode().splitlines()))
    print("    " + "\n    ".join(head[1].decode(errors="replace").splitlines()))
    split_envelope, split_mark = os.path.join(work, "split.p7m"), os.path.join(work, "split.tsr")
    print("  M7M_divide ->", lib.M7M_divide(m7m.encode(), split_envelope.encode(), split_mark.encode()))
    print("    envelope identical:", filecmp.cmp(envelope, split_envelope, shallow=False),
          " mark identical:", filecmp.cmp(mark, split_mark, shallow=False))
    lib.Tolm_Terminate()
finally:
    tsa.terminate()
    tsa.wait()
    shutil.rmtree(work)
