/*
 * Drives the older token layer knowing only halvard.h: init, login, the
 * object tests (P11_ObjectExists with a template of its own making), key
 * lookup, a signature after a length query, the serial (always released)
 * and the constant empty public key (never released), a PIN change refused
 * while the session is held, the closes and CloseLib.
 *
 * legacy_token_driver MODULE PIN SLOT_INDEX KEY_ID INPUT_FILE SIGNATURE_FILE
 * signs the bytes of INPUT_FILE (a DigestInfo) and writes the signature;
 * exits 0 when every call gave the expected code, else names the first one
 * that did not.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "halvard.h"

/* A PKCS#11 attribute as the module reads it on this platform. */
struct attribute {
    unsigned long type;
    void *value;
    unsigned long length;
};

static int expect(const char *call, int got, int wanted) {
    if (got == wanted) return 1;
    fprintf(stderr, "%s: %d, expected %d\n", call, got, wanted);
    return 0;
}

static size_t readAll(const char *path, unsigned char *buffer, size_t room) {
    FILE *file = fopen(path, "rb");
    size_t length;
    if (file == NULL) return 0;
    length = fread(buffer, 1, room, file);
    fclose(file);
    return length;
}

int main(int argc, char **argv) {
    unsigned long privateKeyClass = 3; /* CKO_PRIVATE_KEY */
    struct attribute anyPrivateKey[1];
    unsigned char input[256];
    unsigned char signature[1024];
    unsigned long length = 0;
    unsigned long key = 0;
    size_t inputLength;
    FILE *out;
    char *serial;

    if (argc != 7) return 2;
    inputLength = readAll(argv[5], input, sizeof input);
    anyPrivateKey[0].type = 0; /* CKA_CLASS */
    anyPrivateKey[0].value = &privateKeyClass;
    anyPrivateKey[0].length = sizeof privateKeyClass;

    if (!expect("P11_init", P11_init(argv[1]), 0)) return 1;
    if (!expect("P11_login", P11_login(argv[2], atoi(argv[3])), 0)) return 1;
    if (!expect("P11_PKeyExists", P11_PKeyExists(argv[4]), 1)) return 1;
    if (!expect("P11_CertificateExists", P11_CertificateExists(argv[4]), 0)) return 1;
    if (!expect("P11_DataExists", P11_DataExists(), 0)) return 1;
    if (!expect("P11_ObjectExists", P11_ObjectExists(anyPrivateKey, 1), 1)) return 1;
    if (!expect("P11_getPrivateKeyHandleByID", P11_getPrivateKeyHandleByID(argv[4], &key), 0)) return 1;
    if (!expect("P11_SignData length", P11_SignData(input, inputLength, NULL, &length), 0)) return 1;
    if (length > sizeof signature) return 1;
    if (!expect("P11_SignData", P11_SignData(input, inputLength, signature, &length), 0)) return 1;
    serial = P11_GetSerial(atoi(argv[3]));
    if (!expect("P11_GetSerial length", serial != NULL ? (int)strlen(serial) : -1, 16)) return 1;
    BASE_free(serial);
    if (!expect("P11_GetPubKey unknown", P11_GetPubKey("none")[0], '\0')) return 1;
    if (!expect("P11_ChangePin with a session", P11_ChangePin(atoi(argv[3]), argv[2], argv[2], 1), 1)) return 1;
    if (!expect("P11_CloseLib with a session", P11_CloseLib(), 6)) return 1;
    if (!expect("P11_CloseAll", P11_CloseAll(), 0)) return 1;
    if (!expect("P11_CloseLib", P11_CloseLib(), 0)) return 1;

    out = fopen(argv[6], "wb");
    if (out == NULL || fwrite(signature, 1, length, out) != length) return 1;
    return fclose(out) == 0 ? 0 : 1;
}
