#!/usr/bin/env bash
# The main job. On a fresh Debian 12 machine: installs what is missing,
# builds, then sets up a throw-away installation in a temporary folder (laid
# out by the build's cmake --install, then a registry file, the token list
# naming SoftHSM2, the settings file, a root database signed by the build's
# test anchor), a SoftHSM2 demo card with a key made on the card and a
# certificate of a demo CA (its CRL served on 127.0.0.1), and the test
# time-stamping authority on 127.0.0.1. Then it runs tessut as a user would,
# verifies what it wrote through the library's C interface and with openssl,
# runs a Java program through the Java bridge, and shows the envelope in the
# installed Vellumark under Xvfb, capturing the document window, the report
# of a check at a date and the options dialog into build/demo/
# (scripts/demo/screenshots.sh). It stops what it started and removes the
# folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
"$top/scripts/install-deps.sh"
echo "Building in $build ..."
mkdir -p "$build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null 2> "$build/configure-warnings.log"
if grep -q "Never ship it" "$build/configure-warnings.log"; then
  echo "(a development build: it trusts the test keys in $build, see $build/configure-warnings.log)"
fi
cmake --build "$build" -j "$(nproc)" > /dev/null

make_rootdb="$build/tests/support/rootdb/ostrova_make_rootdb"
test_tsa="$build/tests/support/tsa/ostrova_test_tsa"
softhsm=/usr/lib/softhsm/libsofthsm2.so
pin=1234

demo=$(mktemp -d /tmp/ostrova-demo-XXXXXX)
peers=()
cleanup() {
  for pid in "${peers[@]}"; do
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
  done
  rm -rf "$demo"
}
trap cleanup EXIT

# Everything this run touches lives in the folder: the registry stand-in,
# the user folder, the token store. No time server is asked: the library
# takes the local clock (and so signs with SHA-256).
export OSTROVA_REGISTRY_FILE="$demo/registry.ini"
export USERPROFILE="$demo/home" HOME="$demo/home"
export SOFTHSM2_CONF="$demo/softhsm2.conf"
export OSTROVA_TIME_SERVER=127.0.0.1:9
root="$demo/root"
tessut="$root/bin/tessut"
work="$demo/work"
mkdir -p "$HOME/.Ostrova" "$demo/tokens" "$demo/ca" "$work"

quiet() { "$@" > "$demo/last.log" 2>&1 || { cat "$demo/last.log"; exit 1; }; }
# The port a peer we started writes into its output (sed expression).
port_of() {
  local file=$1 expression=$2 port
  for _ in $(seq 100); do
    port=$(sed -n "$expression" "$file" 2> /dev/null | head -n 1)
    if [[ "$port" =~ ^[0-9]+$ ]]; then echo "$port"; return; fi
    sleep 0.1
  done
  echo "a peer did not start:" >&2; cat "$file" >&2; exit 1
}

echo
echo "1. Demo CA, its CRL on 127.0.0.1, and the card"
mkdir -p "$demo/crl"
python3 -u -m http.server --bind 127.0.0.1 --directory "$demo/crl" 0 > "$demo/crl.out" 2>&1 < /dev/null &
peers+=($!)
crl_url="http://127.0.0.1:$(port_of "$demo/crl.out" 's/.* port \([0-9]*\) .*/\1/p')/demo-ca.crl"
quiet openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/C=IT/O=Ostrova Demo/CN=Ostrova Demo CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  -keyout "$demo/ca/ca.key" -out "$demo/ca/ca.pem"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$demo/tokens" > "$SOFTHSM2_CONF"
quiet softhsm2-util --init-token --free --label "Demo" --pin "$pin" --so-pin 87654321
p11() { quiet pkcs11-tool --module "$softhsm" --token-label Demo --login --pin "$pin" "$@"; }
# CKA_ID "01" as text (hex 3031): the id the listing shows and "s" takes.
p11 --keypairgen --key-type rsa:2048 --id 3031 --label firma
quiet pkcs11-tool --module "$softhsm" --token-label Demo --read-object --type pubkey --id 3031 -o "$demo/ca/card.der"
quiet openssl pkey -pubin -inform DER -in "$demo/ca/card.der" -out "$demo/ca/card.pem"
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,nonRepudiation\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\ncrlDistributionPoints=URI:%s\n' \
  "$crl_url" > "$demo/ca/signer.ext"
quiet openssl x509 -new -subj "/C=IT/GN=Mario/SN=Rossi/CN=Mario Rossi/serialNumber=TINIT-RSSMRA80A01H501U" \
  -force_pubkey "$demo/ca/card.pem" -CA "$demo/ca/ca.pem" -CAkey "$demo/ca/ca.key" -days 365 \
  -extfile "$demo/ca/signer.ext" -outform DER -out "$demo/ca/signer.der"
p11 --write-object "$demo/ca/signer.der" --type cert --id 3031 --label firma
# An empty CRL of the CA (nothing revoked), valid for 30 days.
printf '[ca]\ndefault_ca = demo\n[demo]\ndatabase = %s\ncrlnumber = %s\ndefault_md = sha256\ndefault_crl_days = 30\n' \
  "$demo/ca/index.txt" "$demo/ca/crlnumber" > "$demo/ca/ca.cnf"
: > "$demo/ca/index.txt"
echo 01 > "$demo/ca/crlnumber"
quiet openssl ca -gencrl -config "$demo/ca/ca.cnf" -keyfile "$demo/ca/ca.key" -cert "$demo/ca/ca.pem" \
  -out "$demo/ca/ca.crl"
quiet openssl crl -in "$demo/ca/ca.crl" -outform DER -out "$demo/crl/demo-ca.crl"
echo "   SoftHSM2 card \"Demo\" (PIN $pin): RSA key made on the card, certificate CN=Mario Rossi"
echo "   issued by CN=Ostrova Demo CA, both with the key id \"01\"; the CA's CRL at $crl_url"

echo "2. Test time-stamping authority"
"$test_tsa" --pki-dir "$demo/tsa" > "$demo/tsa.out" 2>&1 < /dev/null &
peers+=($!)
tsa_url="http://127.0.0.1:$(port_of "$demo/tsa.out" '1p')/tsa"
echo "   listening on $tsa_url (its root and certificate in $demo/tsa)"

echo "3. Installation root $root"
# Laid out by the build's own install, staged and moved into place.
quiet env DESTDIR="$demo/stage" cmake --install "$build" --prefix "$root"
mv "$demo/stage$root" "$root"
printf '[SOFTWARE\\Brenvikor\\tolm]\nTolmRoot=%s/\n' "$root" > "$OSTROVA_REGISTRY_FILE"
printf '[PKCS11]\nNumTokens=1\nName1=SoftHSM2\nDriver1=%s\n' "$softhsm" > "$root/lib/tolmtoken.ini"
printf '[Ostrova]\nTolmTsaUrl=%s\n' "$tsa_url" > "$root/lib/OstrovaCore.ini"
quiet "$make_rootdb" "$root/db/root.db.p7m" 2024.07.01 "$demo/ca/ca.pem" "$demo/tsa/root.pem"
echo "   installed by cmake --install; then the registry file $OSTROVA_REGISTRY_FILE (TolmRoot),"
echo "   lib/tolmtoken.ini (SoftHSM2), lib/OstrovaCore.ini, db/root.db.p7m (the demo CA and"
echo "   the authority's root, signed by the build's test anchor)"

# One tessut run in the working folder: the command, its output, its status.
run() {
  local input=/dev/null
  if [ "$1" = "--stdin" ]; then input=$2; shift 2; fi
  echo "\$ tessut$(printf ' %q' "$@")"
  local rc=0
  (cd "$work" && "$tessut" "$@" < "$input" > "$demo/out" 2> "$demo/err") || rc=$?
  awk '{ print "    " $0 }' "$demo/out"
  echo "    [exit status $rc]"
  if [ "$rc" -ne 0 ]; then cat "$demo/err"; exit 1; fi
}

echo
echo "4. The installed tessut, as a user runs it (in $work)"
printf 'The parties agree on the terms below.\n' > "$work/contract.txt"
run l
slot=$(sed -n 's/^Slot://p' "$demo/out" | head -n 1)
run exl
printf '%s\n' "$pin" > "$demo/pin"
echo "  (the PIN goes in on standard input: \"-\" in its place)"
run --stdin "$demo/pin" s contract.txt contract.txt.p7m 01 "$slot" 0 -
run m7 contract.txt.p7m contract.txt.p7m.m7m "$tsa_url" "" ""
run d contract.txt.p7m.m7m back.p7m back.tsr
echo "  written: $(cd "$work" && ls -1 | grep -v '^contract.txt$' | tr '\n' ' ')"

echo
echo "5. The library's own verification (scripts/demo/verify.c, through halvard.h)"
cc -std=c99 -Wall -I"$root/include" -o "$demo/verify" "$top/scripts/demo/verify.c" \
  -L"$root/lib" -lhalvard -Wl,-rpath,"$root/lib"
# Standard error gets the library's network-time message (no time server).
(cd "$work" && "$demo/verify" back.p7m content.out back.tsr 2> "$demo/verify.err") ||
  { cat "$demo/verify.err"; echo "   the verification FAILED"; exit 1; }
if cmp -s "$work/content.out" "$work/contract.txt"; then
  echo "   the content written out is the contract"
else
  echo "   the content written out differs from the contract"; exit 1
fi
rm -f "$work/content.out"

echo
echo "6. Independent checks"
if openssl cms -verify -cades -binary -inform DER -in "$work/back.p7m" -CAfile "$demo/ca/ca.pem" \
     -out "$demo/content" 2> "$demo/cms.err" && cmp -s "$demo/content" "$work/contract.txt"; then
  echo "   openssl cms -verify -cades (demo CA): $(cat "$demo/cms.err"); the content is the contract"
else
  echo "   openssl cms -verify FAILED:"; cat "$demo/cms.err"; exit 1
fi
if openssl ts -verify -in "$work/back.tsr" -data "$work/contract.txt.p7m" -CAfile "$demo/tsa/root.pem" \
     -untrusted "$demo/tsa/tsa.pem" > "$demo/ts.out" 2>&1; then
  echo "   openssl ts -verify (the envelope against the mark): $(grep '^Verification' "$demo/ts.out")"
else
  echo "   openssl ts -verify FAILED:"; cat "$demo/ts.out"; exit 1
fi
if cmp -s "$work/back.p7m" "$work/contract.txt.p7m"; then
  echo "   the envelope split out of the .m7m is the one \"s\" wrote"
else
  echo "   the envelope split out of the .m7m differs from the one \"s\" wrote"; exit 1
fi

echo
echo "7. The Java bridge, from a Java program (java -Xcheck:jni)"
# The bridge's root is the "vroot" folder of the user's .Ostrova folder.
vroot="$HOME/.Ostrova/vroot"
mkdir -p "$vroot"
cp -r "$root/lib" "$root/db" "$vroot/"
classpath="$build/javabridge/tests/MalvocCalls.jar:$build/javabridge/Malvoc.jar"
# MalvocCalls runs one bridge call per argument ("method|param|..."; \N is
# null) and writes each answer on a line of its own.
java -Xcheck:jni -XX:-UsePerfData -Djava.library.path="$root/lib" -Dmalvoc.results="$demo/java.out" \
  -cp "$classpath" vellumark.malvoc.test.MalvocCalls \
  "init" "retriveCert" "saveCertsToFile|0|01|$slot|$pin|$work/card.der|\N" \
  "GetTimeMark|$work/contract.txt|\N|1|$tsa_url|||$work/contract.txt.tsr|\N|\N|\N|\N|\N|\N|\N|\N" \
  "release" > "$demo/java.log" 2>&1 < /dev/null || { cat "$demo/java.log"; exit 1; }
if grep -q WARNING "$demo/java.log"; then cat "$demo/java.log"; exit 1; fi
awk -F'\t' '{ sub(/\\u000a$/, "", $4); gsub(/\\u000a/, "\n      ", $4); printf "   %s -> %s\n", $2, $4 }' "$demo/java.out"
if cmp -s "$work/card.der" "$demo/ca/signer.der"; then
  echo "   saveCertsToFile wrote the card's certificate as it was imported"
else
  echo "   saveCertsToFile wrote something else"; exit 1
fi
if openssl ts -verify -in "$work/contract.txt.tsr" -data "$work/contract.txt" -CAfile "$demo/tsa/root.pem" \
     -untrusted "$demo/tsa/tsa.pem" > "$demo/ts.out" 2>&1; then
  echo "   openssl ts -verify (the bridge's mark of the contract): $(grep '^Verification' "$demo/ts.out")"
else
  echo "   openssl ts -verify FAILED:"; cat "$demo/ts.out"; exit 1
fi

echo
echo "8. The installed Vellumark on the envelope, on a display of its own (Xvfb): the pictures"
"$top/scripts/demo/screenshots.sh" "$root/bin/Vellumark" "$work/contract.txt.p7m" "$build/demo"
echo "   (the pictures of docs/: copy them there when the windows change)"

echo
echo "Stopping the authority and the CRL server, removing $demo"
