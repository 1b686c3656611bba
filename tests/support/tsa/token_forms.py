#!/usr/bin/python3
"""Time-stamp tokens in the forms a reader must take, for tests, and an
independent reading of a ".tsr".

make: re-signs the TSTInfo of a real token (DER, as the test authority gave
it) with the authority's key, in a SignedData built as asked:

  token_forms.py make --token IN --key KEY.pem --signer CERT [--cert CERT]...
      [--attr-cert] [--other-cert] [--ocsp OCSP.der] [--sid issuer-serial|skid]
      [--ess v1|v2|v2-sha512|none] [--ess-cert CERT]
      [--ess-issuer-serial right|wrong|absent] [--version N]
      --out TOKEN.der [--response RESPONSE.der]

--signer names the certificate signer info 0 identifies; the certificate set
holds the --cert ones in the order given (DER sorts a SET OF; the order is
put back on purpose), then a v1 attribute certificate and an "other [3]"
entry when asked. --ocsp puts the OCSP response into crls as "other"
(id-ri-ocsp-response). The version is the one RFC 5652 asks for unless
--version says otherwise. The ESS attribute names --ess-cert (default the
signer). --response also writes a granted TimeStampResp around the token.

read FILE: DER response, its base64, or the bare token as DER, PEM or
base64. Prints "key=value" lines: form, status, version, gen_time (as
carried), imprint_algorithm, imprint (hex), serial, nonce, signer (found or
none), signer_subject (one line, "/C=../O=../CN=.."), signer_cn, signer_c,
signer_o, ess (match, mismatch, none).

Exit status 0, 2 when a file cannot be read. Needs python3-asn1crypto and
python3-cryptography (Debian).
"""
import argparse
import base64
import datetime
import hashlib
import sys

from asn1crypto import algos, cms, core, ocsp, pem, tsp, x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding

OTHER_CERT_FORMAT = "1.3.6.1.4.1.99999.2.1"
SHORT_NAMES = {"country_name": "C", "organization_name": "O", "organizational_unit_name": "OU",
               "common_name": "CN", "serial_number": "serialNumber", "locality_name": "L",
               "state_or_province_name": "ST", "organization_identifier": "organizationIdentifier"}


def load_cert(path):
    data = open(path, "rb").read()
    if pem.detect(data):
        _, _, data = pem.unarmor(data)
    return x509.Certificate.load(data)


def attribute(name, value):
    return cms.CMSAttribute({"type": name, "values": [value]})


def ess_attribute(kind, named, issuer_serial):
    """signingCertificate(V2) naming the certificate `named`."""
    serial = {"issuer": [x509.GeneralName({"directory_name": named.issuer})],
              "serial_number": named.serial_number + (1 if issuer_serial == "wrong" else 0)}
    if kind == "v1":
        cert_id = {"cert_hash": hashlib.sha1(named.dump()).digest()}
        if issuer_serial != "absent":
            cert_id["issuer_serial"] = serial
        return attribute("signing_certificate", tsp.SigningCertificate({"certs": [cert_id]}))
    if kind == "v2":
        # SHA-256 is the default: DER leaves hashAlgorithm out.
        cert_id = {"cert_hash": hashlib.sha256(named.dump()).digest()}
    else:
        cert_id = {"hash_algorithm": {"algorithm": "sha512"}, "cert_hash": hashlib.sha512(named.dump()).digest()}
    if issuer_serial != "absent":
        cert_id["issuer_serial"] = serial
    return attribute("signing_certificate_v2", tsp.SigningCertificateV2({"certs": [cert_id]}))


def attribute_certificate(holder):
    """A well-formed v1 AttributeCertificate about holder (its signature
    is filler: nobody is meant to trust it)."""
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    info = cms.AttributeCertificateInfoV1({
        "version": "v1",
        "subject": cms.AttCertSubject({"subject_name": [x509.GeneralName({"directory_name": holder.subject})]}),
        "issuer": [x509.GeneralName({"directory_name": holder.issuer})],
        "signature": {"algorithm": "sha256_rsa"},
        "serial_number": 4242,
        "att_cert_validity_period": {"not_before_time": now, "not_after_time": now + datetime.timedelta(days=30)},
        "attributes": [{"type": "2.5.4.72", "values": [core.UTF8String("time-stamping operator")]}],
    })
    return cms.AttributeCertificateV1({"ac_info": info, "signature_algorithm": {"algorithm": "sha256_rsa"},
                                       "signature": b"\x00" * 32})


def der_length(n):
    if n < 0x80:
        return bytes([n])
    octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(octets)]) + octets


def version_for(args, sid_skid):
    if args.version is not None:
        return args.version
    if args.other_cert or args.ocsp:
        return 5
    return 3  # eContentType is not id-data (and v1 attribute certificates, SKID sid)


def make(args):
    _, token = token_of(open(args.token, "rb").read())
    encap = token["content"]["encap_content_info"]
    content = encap["content"].contents
    signer = load_cert(args.signer)
    key = serialization.load_pem_private_key(open(args.key, "rb").read(), password=None)
    skid = args.sid == "skid"

    attrs = [attribute("content_type", "tst_info"),
             attribute("signing_time", cms.Time({"utc_time": datetime.datetime.now(datetime.timezone.utc)})),
             attribute("message_digest", hashlib.sha256(content).digest())]
    if args.ess != "none":
        named = load_cert(args.ess_cert) if args.ess_cert else signer
        attrs.append(ess_attribute(args.ess, named, args.ess_issuer_serial))
    signed_attrs = cms.CMSAttributes(attrs)
    signature = key.sign(signed_attrs.dump(), padding.PKCS1v15(), hashes.SHA256())

    if skid:
        sid = cms.SignerIdentifier({"subject_key_identifier": signer.key_identifier})
    else:
        sid = cms.SignerIdentifier({"issuer_and_serial_number": {"issuer": signer.issuer,
                                                                "serial_number": signer.serial_number}})
    signer_info = cms.SignerInfo({
        "version": "v3" if skid else "v1",
        "sid": sid,
        "digest_algorithm": {"algorithm": "sha256"},
        "signed_attrs": signed_attrs,
        "signature_algorithm": {"algorithm": "rsassa_pkcs1v15"},
        "signature": signature,
    })

    choices = [cms.CertificateChoices({"certificate": load_cert(path)}) for path in args.cert]
    if args.attr_cert:
        choices.append(cms.CertificateChoices({"v1_attr_cert": attribute_certificate(signer)}))
    if args.other_cert:
        choices.append(cms.CertificateChoices({"other": {"other_cert_format": OTHER_CERT_FORMAT,
                                                         "other_cert": core.UTF8String("no X.509 certificate")}}))
    signed = {
        "version": "v%d" % version_for(args, skid),
        "digest_algorithms": [{"algorithm": "sha256"}],
        "encap_content_info": {"content_type": "tst_info", "content": core.ParsableOctetString(content)},
        "signer_infos": [signer_info],
    }
    if choices:
        signed["certificates"] = choices
    if args.ocsp:
        response = ocsp.OCSPResponse.load(open(args.ocsp, "rb").read())
        signed["crls"] = [cms.RevocationInfoChoice({"other": {"other_rev_info_format": "ocsp_response",
                                                               "other_rev_info": response}})]
    out = cms.ContentInfo({"content_type": "signed_data", "content": cms.SignedData(signed)}).dump()
    if choices:
        # The same elements in the order asked for: same length, so the
        # encoding around them stays right.
        encodings = [c.dump() for c in choices]
        sorted_run, asked_run = b"".join(sorted(encodings)), b"".join(encodings)
        at = out.find(sorted_run)
        if at < 0:
            raise SystemExit("certificate set not found in the encoding")
        out = out[:at] + asked_run + out[at + len(sorted_run):]
    open(args.out, "wb").write(out)
    if args.response:
        status = tsp.PKIStatusInfo({"status": "granted"})
        # Spliced as raw bytes: a re-encoding would sort the set again.
        body = status.dump() + out
        open(args.response, "wb").write(b"\x30" + der_length(len(body)) + body)


def der_of(data):
    text = data.strip()
    if text.startswith(b"-----BEGIN"):
        _, _, der = pem.unarmor(text)
        return der
    if data[:1] == b"\x30":
        return data
    return base64.b64decode(b"".join(text.split()))


def oneline(name):
    parts = []
    for rdn in name.chosen:
        for entry in rdn:
            kind = entry["type"].native
            parts.append("/%s=%s" % (SHORT_NAMES.get(kind, entry["type"].dotted), entry["value"].native))
    return "".join(parts)


def signer_certificate(signed):
    sid = signed["signer_infos"][0]["sid"]
    for choice in signed["certificates"] or []:
        if choice.name != "certificate":
            continue
        cert = choice.chosen
        if sid.name == "subject_key_identifier":
            if cert.key_identifier == sid.chosen.native:
                return cert
        elif (cert.issuer == sid.chosen["issuer"] and cert.serial_number == sid.chosen["serial_number"].native):
            return cert
    return None


def ess_verdict(signed, cert):
    for attr in signed["signer_infos"][0]["signed_attrs"] or []:
        kind = attr["type"].native
        if kind not in ("signing_certificate", "signing_certificate_v2"):
            continue
        if cert is None:
            return "mismatch"
        cert_id = attr["values"][0]["certs"][0]
        algorithm = "sha1" if kind == "signing_certificate" else cert_id["hash_algorithm"]["algorithm"].native
        if hashlib.new(algorithm, cert.dump()).digest() != cert_id["cert_hash"].native:
            return "mismatch"
        serial = cert_id["issuer_serial"]
        if serial.native is not None:
            if serial["serial_number"].native != cert.serial_number:
                return "mismatch"
            if serial["issuer"][0].chosen != cert.issuer:
                return "mismatch"
        return "match"
    return "none"


def token_of(data):
    der = der_of(data)
    # A TimeStampResp starts with its status SEQUENCE, a token with an OID.
    inner = core.Asn1Value.load(der).contents
    lines = {}
    if inner[:1] == b"\x30":
        response = tsp.TimeStampResp.load(der)
        lines["form"] = "response"
        lines["status"] = response["status"]["status"].native
        token = response["time_stamp_token"]
    else:
        lines["form"] = "token"
        token = cms.ContentInfo.load(der)
    return lines, token


def read(args):
    lines, token = token_of(open(args.file, "rb").read())
    if isinstance(token, core.Void):
        return lines
    signed = token["content"]
    info = signed["encap_content_info"]["content"].parsed
    lines["version"] = signed["version"].native
    lines["gen_time"] = info["gen_time"].contents.decode()
    lines["imprint_algorithm"] = info["message_imprint"]["hash_algorithm"]["algorithm"].native
    lines["imprint"] = info["message_imprint"]["hashed_message"].native.hex()
    lines["serial"] = str(info["serial_number"].native)
    lines["nonce"] = str(info["nonce"].native) if info["nonce"].native is not None else "none"
    cert = signer_certificate(signed)
    lines["signer"] = "found" if cert is not None else "none"
    if cert is not None:
        lines["signer_subject"] = oneline(cert.subject)
        native = cert.subject.native
        lines["signer_cn"] = native.get("common_name", "")
        lines["signer_c"] = native.get("country_name", "")
        lines["signer_o"] = native.get("organization_name", "")
    lines["ess"] = ess_verdict(signed, cert)
    return lines


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    m = commands.add_parser("make")
    m.add_argument("--token", required=True)
    m.add_argument("--key", required=True)
    m.add_argument("--signer", required=True)
    m.add_argument("--cert", action="append", default=[])
    m.add_argument("--attr-cert", action="store_true")
    m.add_argument("--other-cert", action="store_true")
    m.add_argument("--ocsp")
    m.add_argument("--sid", choices=["issuer-serial", "skid"], default="issuer-serial")
    m.add_argument("--ess", choices=["v1", "v2", "v2-sha512", "none"], default="v2")
    m.add_argument("--ess-cert")
    m.add_argument("--ess-issuer-serial", choices=["right", "wrong", "absent"], default="right")
    m.add_argument("--version", type=int)
    m.add_argument("--out", required=True)
    m.add_argument("--response")
    r = commands.add_parser("read")
    r.add_argument("file")
    args = parser.parse_args()
    try:
        if args.command == "make":
            make(args)
        else:
            for key, value in read(args).items():
                print("%s=%s" % (key, value))
    except (OSError, ValueError) as error:
        print(error, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
