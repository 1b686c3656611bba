// The document window's result list: the native data-view list, so that a
// screen reader reads every row, with a failed row drawn in red.
#pragma once

#include <wx/dataview.h>

#include <vector>

#include "verification_lines.h"

namespace desktop {

wxDataViewListCtrl* NewResultList(wxWindow* parent, const wxSize& size);
// Makes the columns "Verifica" and "Risultato" again and shows the rows,
// scrolled to the first failed one (or the first); a screen reader reads
// each row's check followed by "OK" or "Errore".
void ShowResultRows(wxDataViewListCtrl* list, const std::vector<ResultRow>& rows);

}  // namespace desktop
