/*
 * Maps a revocation-check status code to its display line by searching a small table per check
 * kind, CRL or OCSP. A code missing from the table gives that kind's fallback line.
 */
#include "status_texts.h"

namespace {

struct StatusLine {
    int status;
    const char* text;
};

const StatusLine crlLines[] = {
    {0, "Verifica CRL   :Certificato Valido"},       {1, "Verifica CRL   :Certificato Revocato"},
    {6, "Verifica CRL   :Certificato Sospeso"},      {-294, "Verifica CRL   :Risposta non Valida"},
    {-295, "Verifica CRL   :Verifica non eseguita"}, {-296, "Verifica CRL   :Programma in stato OffLine"},
};

const StatusLine ocspLines[] = {
    {0, "Verifica Ocsp  :Certificato Valido"},
    {1, "Verifica Ocsp  :Certificato Revocato"},
    {6, "Verifica Ocsp  :Certificato Sospeso"},
    {-297, "Verifica Ocsp  :Risposta non Valida"},
    {-298, "Verifica Ocsp  :Verifica non eseguita"},
    {-299, "Verifica Ocsp  :Estenzione non presente"},
    {-300, "Verifica Ocsp  :Programma in stato OffLine"},
};

// Returns the first row whose status matches, so a code listed twice would show only its earlier
// text. N comes from the array itself, so a row added to a table is searched with no count to
// change.
template <size_t N>
wxString lineFor(const StatusLine (&lines)[N], int status, const char* unknown) {
    for (const StatusLine& line : lines)
        if (line.status == status) return wxString::FromAscii(line.text);
    return wxString::FromAscii(unknown);
}

}  // namespace

wxString CrlStatusText(int status) {
    return lineFor(crlLines, status, "Verifica CRL   :Codice di ritorno Sconosciuto");
}

wxString OcspStatusText(int status) {
    return lineFor(ocspLines, status, "Verifica Ocsp  :Codice di ritorno Sconosciuto");
}
