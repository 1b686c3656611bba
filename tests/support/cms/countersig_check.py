#!/usr/bin/python3
"""Independent check of the counter-signatures of a PKCS#7/CMS signed-data
envelope (DER or BER), for tests: `openssl cms -verify` does not look at them.

Every value of every countersignature attribute (1.2.840.113549.1.9.6) of every
signer and counter-signer, at any depth, is checked:
- its messageDigest equals the digest (its own digest algorithm) of the
  parent's signature octets;
- its signature verifies, with the public key of the envelope certificate
  named by its issuer and serial or subject key identifier, over its signed
  attributes encoded as a SET (tag 0x31 in place of the implicit [0]):
  RSA PKCS#1 v1.5, RSASSA-PSS (its parameters applied; a PSS hash other than
  the digest algorithm, a mask generation other than MGF1 or a trailer
  other than 1 is bad) or ECDSA.

Prints one line per counter-signature ("<path> ok" or "<path> BAD: why"),
where the path names the signer and the value positions, for example
"signer 0 > attribute 1 value 0". Exit status 0 when all are good, 1 when one
is bad, 2 when the file cannot be read. Needs python3-asn1crypto and
python3-cryptography (Debian).
"""
import sys

from asn1crypto import cms
from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec, padding

DIGESTS = {"sha1": hashes.SHA1, "sha256": hashes.SHA256, "sha384": hashes.SHA384, "sha512": hashes.SHA512}


def verify_signature(key, counter, content, name):
    """None when the signature verifies, else why not."""
    algorithm = counter["signature_algorithm"]
    signature = counter["signature"].native
    try:
        if isinstance(key, ec.EllipticCurvePublicKey):
            key.verify(signature, content, ec.ECDSA(DIGESTS[name]()))
        elif algorithm["algorithm"].native == "rsassa_pss":
            params = algorithm["parameters"]
            if params["hash_algorithm"]["algorithm"].native != name:
                return "PSS hash differs from the digest algorithm"
            mgf = params["mask_gen_algorithm"]
            if mgf["algorithm"].native != "mgf1" or params["trailer_field"].native != "trailer_field_bc":
                return "PSS mask generation or trailer not supported"
            mgf_hash = mgf["parameters"]["algorithm"].native
            if mgf_hash not in DIGESTS:
                return "unknown MGF1 digest " + mgf_hash
            pss = padding.PSS(mgf=padding.MGF1(DIGESTS[mgf_hash]()), salt_length=params["salt_length"].native)
            key.verify(signature, content, pss, DIGESTS[name]())
        else:
            key.verify(signature, content, padding.PKCS1v15(), DIGESTS[name]())
    except InvalidSignature:
        return "signature does not verify"
    return None


def signed_attribute(signer, name):
    for attribute in signer["signed_attrs"]:
        if attribute["type"].native == name:
            return attribute["values"][0]
    return None


def find_certificate(certificates, signer):
    sid = signer["sid"]
    for choice in certificates:
        if choice.name != "certificate":
            continue
        cert = choice.chosen
        if sid.name == "subject_key_identifier":
            if cert.key_identifier == sid.native:
                return cert
        elif cert.issuer == sid.chosen["issuer"] and cert.serial_number == sid.chosen["serial_number"].native:
            return cert
    return None


def check(certificates, parent, counter):
    name = counter["digest_algorithm"]["algorithm"].native
    if name not in DIGESTS:
        return "unknown digest " + name
    digest = hashes.Hash(DIGESTS[name]())
    digest.update(parent["signature"].native)
    expected = signed_attribute(counter, "message_digest")
    if expected is None:
        return "no messageDigest"
    if expected.native != digest.finalize():
        return "messageDigest is not the digest of the parent's signature"
    cert = find_certificate(certificates, counter)
    if cert is None:
        return "certificate not in the envelope"
    attributes = counter["signed_attrs"].dump()
    content = b"\x31" + attributes[1:]
    key = x509.load_der_x509_certificate(cert.dump()).public_key()
    return verify_signature(key, counter, content, name)


def walk(certificates, signer, path, lines):
    bad = 0
    attributes = signer["unsigned_attrs"]
    if not attributes:
        return 0
    for a, attribute in enumerate(attributes):
        if attribute["type"].dotted != "1.2.840.113549.1.9.6":
            continue
        for v, counter in enumerate(attribute["values"]):
            here = "%s > attribute %d value %d" % (path, a, v)
            problem = check(certificates, signer, counter)
            lines.append(here + (" ok" if problem is None else " BAD: " + problem))
            bad += problem is not None
            bad += walk(certificates, counter, here, lines)
    return bad


def main():
    if len(sys.argv) != 2:
        print("usage: countersig_check.py ENVELOPE", file=sys.stderr)
        return 2
    try:
        with open(sys.argv[1], "rb") as f:
            info = cms.ContentInfo.load(f.read())
        signed = info["content"]
        certificates = signed["certificates"] or []
        signers = list(signed["signer_infos"])
    except Exception as error:  # any parse failure is "unreadable"
        print("cannot read %s: %s" % (sys.argv[1], error))
        return 2
    lines = []
    bad = 0
    for i, signer in enumerate(signers):
        bad += walk(certificates, signer, "signer %d" % i, lines)
    print("\n".join(lines))
    print("counter-signatures: %d" % len(lines))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
