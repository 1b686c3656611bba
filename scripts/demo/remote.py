#!/usr/bin/env python3
"""Signs a file with a remote account: starts the remote-signing test service,
installs the build's test service root as db/root.cer, lists the account's
certificates, opens a session, signs, checks the envelope with openssl cms,
closes the session; then shows that an altered root.cer sends nothing."""
import ctypes
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import urllib.request

lib_path, build = sys.argv[1], sys.argv[2]
service_program = os.path.join(build, "tests", "support", "remote", "ostrova_remote_service")
test_root = os.path.join(build, "remote-test-root")
cache = os.path.join(build, "CMakeCache.txt")
if "OSTROVA_ROOTCER_INTEGRITY:STRING=\n" not in open(cache).read():
    print("  built with OSTROVA_ROOTCER_INTEGRITY: the test service root is not trusted")
    sys.exit(0)

work = tempfile.mkdtemp(prefix="ostrova-demo-")
install = os.path.join(work, "install")
home = os.path.join(work, "home")
material = os.path.join(work, "service")
for folder in (os.path.join(install, "lib"), os.path.join(install, "db"), os.path.join(home, ".Ostrova"), material):
    os.makedirs(folder)
with open(os.path.join(install, "lib", "tolmtoken.ini"), "w") as f:
    f.write("[PKCS11]\nNumTokens=0\n")
os.environ["USERPROFILE"] = home
root_cer = os.path.join(install, "db", "root.cer")
shutil.copy(os.path.join(test_root, "root.cer"), root_cer)

service = subprocess.Popen([service_program, "--dir", material], stdout=subprocess.PIPE, text=True)
port = int(service.stdout.readline())
url = f"https://127.0.0.1:{port}/RemoteSign".encode()
control = ssl.create_default_context(cafile=os.path.join(test_root, "root.pem"))


def requests_seen():
    with urllib.request.urlopen(f"https://127.0.0.1:{port}/control/count", context=control) as answer:
        return int(answer.read())


class Settings(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("TolmRoot", ctypes.c_char * 513), ("rest", ctypes.c_char * (1746 - 513))]


CERT_SIZE, COMMON_NAME, NICK_NAME, CRL_STATUS, OCSP_STATUS = 4060, 16, 2084, 12, 2152
user, password, otp = b"tester", b"pw<&>'\"1", b""
lib = ctypes.CDLL(lib_path)
settings = Settings()
settings.TolmRoot = install.encode()
try:
    print("  Tolm_Initialize ->", lib.Tolm_Initialize(0, 0, 0, ctypes.byref(settings)))
    print("  WS_TestUrl ->", lib.WS_TestUrl(url))
    records = ctypes.create_string_buffer(CERT_SIZE * 50)
    count = lib.WS_retriveCerts(url, user, password, records, None)
    print("  WS_retriveCerts ->", count)
    for i in range(max(count, 0)):
        base = i * CERT_SIZE
        text = lambda offset: records.raw[base + offset:].split(b"\0", 1)[0].decode()
        status = lambda offset: int.from_bytes(records.raw[base + offset:base + offset + 4], "little", signed=True)
        print(f"    {text(NICK_NAME)}: {text(COMMON_NAME)} (CRL {status(CRL_STATUS)}, OCSP {status(OCSP_STATUS)})")
    area = ctypes.create_string_buffer(500)
    area_pointer = ctypes.c_char_p(ctypes.addressof(area))
    print("  WS_GetSession ->", lib.WS_GetSession(url, user, password, ctypes.byref(area_pointer), 500),
          "(session text not shown)")
    session = area.value
    document = os.path.join(work, "contract.txt")
    with open(document, "w") as f:
        f.write("Signed with a remote account.\n")
    envelope = document + ".p7m"
    print("  Tolm_SignDocument(remote, RS-0001, SHA-256, in the session) ->",
          lib.Tolm_SignDocument(user, url, b"RS-0001", document.encode(), envelope.encode(), password, None, 1,
                                otp, session, None))
    check = subprocess.run(["openssl", "cms", "-verify", "-cades", "-binary", "-inform", "DER", "-in", envelope,
                            "-CAfile", os.path.join(material, "ca.pem"), "-out", "/dev/null"],
                           capture_output=True, text=True)
    print("  openssl cms -verify -cades:", check.stderr.strip())
    reply = ctypes.create_string_buffer(500)
    reply_pointer = ctypes.c_char_p(ctypes.addressof(reply))
    print("  WS_CloseSession ->", lib.WS_CloseSession(url, user, password, session, ctypes.byref(reply_pointer), 500),
          reply.value.decode())
    before = requests_seen()
    with open(root_cer, "r+b") as f:
        first = f.read(1)
        f.seek(0)
        f.write(bytes([first[0] ^ 1]))
    print("  root.cer with one byte changed: WS_TestUrl ->", lib.WS_TestUrl(url),
          " WS_retriveCerts ->", lib.WS_retriveCerts(url, user, password, records, None),
          " requests the service saw since:", requests_seen() - before)
    lib.Tolm_Terminate()
finally:
    service.terminate()
    service.wait()
    shutil.rmtree(work)
