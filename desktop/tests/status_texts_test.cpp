/*
 * Checks the exact line, prefix and padding included, that CrlStatusText and OcspStatusText give
 * for each status code. It also checks that codes outside each function's own set fall to the
 * unknown-code line. The two sets overlap only in 0, 1 and 6, so each table also tries one of the
 * other's codes.
 */
#include <gtest/gtest.h>

#include "status_texts.h"

namespace {

// One code and the whole line expected for it.
struct StatusRow {
    int status;
    const char* text;
};

TEST(StatusTexts, CrlLines) {
    const StatusRow rows[] = {
        {0, "Verifica CRL   :Certificato Valido"},
        {1, "Verifica CRL   :Certificato Revocato"},
        {6, "Verifica CRL   :Certificato Sospeso"},
        {-294, "Verifica CRL   :Risposta non Valida"},
        {-295, "Verifica CRL   :Verifica non eseguita"},
        {-296, "Verifica CRL   :Programma in stato OffLine"},
        {-1, "Verifica CRL   :Codice di ritorno Sconosciuto"},
        {12345, "Verifica CRL   :Codice di ritorno Sconosciuto"},
        {-297, "Verifica CRL   :Codice di ritorno Sconosciuto"},
    };
    // Streaming the status into the failure message names the failing row, since every row fails
    // at this same line.
    for (const StatusRow& row : rows) EXPECT_EQ(CrlStatusText(row.status), row.text) << row.status;
}

TEST(StatusTexts, OcspLines) {
    // -297 is the OCSP invalid-answer code but unknown to the CRL table, while -296 is the
    // reverse.
    const StatusRow rows[] = {
        {0, "Verifica Ocsp  :Certificato Valido"},
        {1, "Verifica Ocsp  :Certificato Revocato"},
        {6, "Verifica Ocsp  :Certificato Sospeso"},
        {-297, "Verifica Ocsp  :Risposta non Valida"},
        {-298, "Verifica Ocsp  :Verifica non eseguita"},
        {-299, "Verifica Ocsp  :Estenzione non presente"},
        {-300, "Verifica Ocsp  :Programma in stato OffLine"},
        {-1, "Verifica Ocsp  :Codice di ritorno Sconosciuto"},
        {7, "Verifica Ocsp  :Codice di ritorno Sconosciuto"},
        {-296, "Verifica Ocsp  :Codice di ritorno Sconosciuto"},
    };
    for (const StatusRow& row : rows) EXPECT_EQ(OcspStatusText(row.status), row.text) << row.status;
}

}  // namespace
