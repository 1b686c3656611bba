// The document window's result list: the native data-view list, so that a
// screen reader reads every row, with a failed row drawn in red.
#pragma once

#include <wx/dataview.h>

#include <vector>

#include "verification_lines.h"

namespace desktop {

wxDataViewListCtrl* NewResultList(wxWindow* parent, const wxSize& size);
// Makes the columns "Verifica" and "Risultato" again and shows the rows.
void ShowResultRows(wxDataViewListCtrl* list, const std::vector<ResultRow>& rows);

}  // namespace desktop
