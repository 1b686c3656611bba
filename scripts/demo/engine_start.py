#!/usr/bin/env python3
"""Starts and stops the engine on a SoftHSM2 token in a private folder: the
token list names a missing module and SoftHSM2, so SoftHSM2 gets token index 0."""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile

lib_path = sys.argv[1]
work = tempfile.mkdtemp(prefix="ostrova-demo-")
os.makedirs(os.path.join(work, "tokens"))
os.makedirs(os.path.join(work, "install", "lib"))
os.makedirs(os.path.join(work, "home"))
conf = os.path.join(work, "softhsm2.conf")
with open(conf, "w") as f:
    f.write("directories.tokendir = %s/tokens\nobjectstore.backend = file\n" % work)
os.environ["SOFTHSM2_CONF"] = conf
os.environ["USERPROFILE"] = os.path.join(work, "home")
subprocess.run(["softhsm2-util", "--init-token", "--free", "--label", "Demo", "--pin", "1234",
                "--so-pin", "5678"], check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
token_list = os.path.join(work, "install", "lib", "tolmtoken.ini")
with open(token_list, "w") as f:
    f.write("[PKCS11]\r\nNumTokens=2\r\nName1=Gone\r\nDriver1=%s/gone.so\r\n"
            "Name2=SoftHSM2\r\nDriver2=/usr/lib/softhsm/libsofthsm2.so\r\n" % work)
print(open(token_list).read().replace("\r\n", "\n"), end="")


class Settings(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("TolmRoot", ctypes.c_char * 513), ("rest", ctypes.c_char * 1233)]


def softhsm_loaded():
    with open("/proc/self/maps") as maps:
        return "libsofthsm2" in maps.read()


lib = ctypes.CDLL(lib_path)
lib.TRACE_setDebugMode(2)
record = Settings()
record.TolmRoot = (work + "/install").encode()
print("Tolm_Initialize ->", lib.Tolm_Initialize(0, 0, 0, ctypes.byref(record)), flush=True)
print("SoftHSM2 loaded:", softhsm_loaded())
print("Tolm_Initialize again ->", lib.Tolm_Initialize(0, 0, 0, ctypes.byref(record)))
print("Tolm_Terminate ->", lib.Tolm_Terminate())
print("SoftHSM2 loaded:", softhsm_loaded())
os.remove(token_list)
print("Tolm_Initialize without a token list ->", lib.Tolm_Initialize(0, 0, 0, ctypes.byref(record)))
print("Tolm_Terminate ->", lib.Tolm_Terminate())
shutil.rmtree(work)
