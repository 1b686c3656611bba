// Records for the document window's and the details dialog's builders: an
// application object with the shipped language table (its "1" is the
// accented a the texts splice in) and records whose every check passed.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "halvard.h"
#include "ostrova.h"
#include "temp_dir.h"
#include "text_conversion.h"
#include "wx_strings.h"

namespace desktoptest {

// The accented a of the language table's "1", in UTF-8.
inline const std::string kAGrave = "\xC3\xA0";

template <size_t N>
void put(char (&field)[N], const std::string& text) {
    memset(field, 0, N);
    memcpy(field, text.data(), std::min(text.size(), N));
}

inline TOLM_CERT goodCert(const std::string& given = "Mario", const std::string& surname = "Rossi") {
    TOLM_CERT cert;
    memset(&cert, 0, sizeof cert);
    cert.CertSignOk = cert.CertValidOk = cert.CertRootOk = 1;
    cert.NonRepudiationOnly = 1;
    cert.NtpOk = 1;
    put(cert.CommonName, given + " " + surname);
    put(cert.GivenName, given);
    put(cert.SurName, surname);
    put(cert.NotBefore, "20240101000000Z");
    put(cert.NotAfter, "20290101000000Z");
    cert.QcLimitAmount = -1;
    return cert;
}

inline TOLM_SIGNER goodSigner(int index = 0, int parent = -1) {
    TOLM_SIGNER signer;
    memset(&signer, 0, sizeof signer);
    signer.Index = index;
    signer.ParentIndex = parent;
    signer.SignatureOk = signer.CertFound = 1;
    signer.SignerCert = goodCert();
    return signer;
}

inline TOLM_TIMEMARK goodMark() {
    TOLM_TIMEMARK mark;
    memset(&mark, 0, sizeof mark);
    mark.TokenSignatureOk = mark.ImprintOk = 1;
    put(mark.GenTime, "20240229123456Z");
    mark.TsaCert = goodCert("", "");
    put(mark.TsaCert.CommonName, "Test TSA");
    return mark;
}

class DocumentTexts : public ::testing::Test {
protected:
    DocumentTexts() {
        testkit::writeFile(dir.file("languages.xml"),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><languages><entry id=\"1\">\xC3\xA0</entry>"
                           "<entry id=\"2\">\xC3\xA8</entry></languages>");
        EXPECT_TRUE(app.LoadLanguages(FromUtf8(dir.file("languages.xml").c_str())));
    }
    testkit::TempDir dir;
    Ostrova app;
};

}  // namespace desktoptest
