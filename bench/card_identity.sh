# Sourced by the benchmarks: a signing identity on a private SoftHSM2 token.
# make_card_identity WORK: a CA (ca.pem), a signer certificate and its key on
# the token "Bench" (CKA_ID "01", bytes 30 31; PIN $pin), the installation
# root WORK/root with its token list, and the user folder WORK/home. Sets
# slot, module and pin, and exports SOFTHSM2_CONF, USERPROFILE and
# OSTROVA_TIME_SERVER (no network time: callers give their dates).
make_card_identity() {
    local work=$1
    pin=12345678
    module=/usr/lib/softhsm/libsofthsm2.so
    mkdir -p "$work/tokens" "$work/root/lib" "$work/home/.Ostrova"
    export SOFTHSM2_CONF=$work/softhsm2.conf
    printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$work/tokens" >"$SOFTHSM2_CONF"
    export USERPROFILE=$work/home
    export OSTROVA_TIME_SERVER=127.0.0.1:9
    (
        cd "$work"
        openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 \
            -subj "/C=IT/O=Ostrova Bench/CN=Bench CA" 2>/dev/null
        openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
            -subj "/C=IT/O=Ostrova Bench/CN=Bench Signer" 2>/dev/null
        printf 'keyUsage=critical,digitalSignature,nonRepudiation\nextendedKeyUsage=emailProtection\n' >ext.cnf
        openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 \
            -extfile ext.cnf -out signer.pem 2>/dev/null
        openssl pkcs8 -topk8 -nocrypt -in signer.key -outform DER -out signer.key.der
        openssl pkey -in signer.key -pubout -outform DER -out signer.pub.der
        openssl x509 -in signer.pem -outform DER -out signer.der
    ) >/dev/null
    slot=$(softhsm2-util --init-token --free --label Bench --pin $pin --so-pin 87654321 |
        sed -n 's/.*reassigned to slot \([0-9]*\).*/\1/p')
    local object
    for object in "privkey signer.key.der" "pubkey signer.pub.der" "cert signer.der"; do
        set -- $object
        pkcs11-tool --module "$module" --token-label Bench --login --pin $pin \
            --write-object "$work/$2" --type "$1" --id 3031 --label bench >/dev/null
    done
    printf '[PKCS11]\r\nNumTokens=1\r\nName1=SoftHSM\r\nDriver1=%s\r\n' "$module" >"$work/root/lib/tolmtoken.ini"
}
