// The ISO 4217 letter code of a numeric currency code, for the limit value
// of a qualified certificate.
#pragma once

#include <wx/string.h>

// After the code list of the late 2000s (642 "ROL", 233 "EEK"); 0 gives
// "XFO"; "" for a number the list lacks.
wxString CurrencyAlphaCode(int numeric);
