// The program's built-in images: PNG files of our own drawing
// (desktop/resources/builtin, 32 x 32 with alpha) compiled in as byte
// arrays and decoded once at start-up into bitmaps that live until the
// process ends. Window icons and image lists take them by member; the
// generated window bases ask for them by name (GetBitmapResource).
#pragma once

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/string.h>

#include <cstddef>

// One compiled-in PNG file, named as the file without ".png".
struct BuiltinImageData {
    const char* name;
    const unsigned char* bytes;
    size_t size;
};
// Generated at build time from desktop/resources/builtin, in name order.
extern const BuiltinImageData kBuiltinImageData[];
extern const size_t kBuiltinImageDataCount;

// One bitmap per built-in image, each named as its image.
struct BuiltinImages {
    wxBitmap add_pen;
    wxBitmap vellumark;
    wxBitmap busta_aperta;
    wxBitmap busta_chiusa;
    wxBitmap certificati;
    wxBitmap certificati_ok;
    wxBitmap certificati_bad;
    wxBitmap certificati_cerca;
    wxBitmap chip;
    wxBitmap clock;
    wxBitmap clock_pen;
    wxBitmap controfirma;
    wxBitmap esci;
    wxBitmap esporta;
    wxBitmap firma;
    wxBitmap firma_ok;
    wxBitmap firma_bad;
    wxBitmap firmatari;
    wxBitmap info;
    wxBitmap lucchetto;
    wxBitmap marca_ok;
    wxBitmap marca_bad;
    wxBitmap marche;
    wxBitmap open;
    wxBitmap pen;
    wxBitmap selezionabusta;
    wxBitmap visualize;
    wxBitmap wizard;
};

namespace desktop {

// The decoded images; every bitmap is empty until InitBitmaps.
const BuiltinImages& builtinImages();

}  // namespace desktop

// The compiled-in PNG of name decoded (type detected from the bytes); an
// empty image when no image has that name. Needs the PNG handler, not a
// display.
wxImage DecodeBuiltinImage(const wxString& name);

// Decodes every built-in image into a bitmap of the screen's depth. Start-up
// calls it once, after registering the PNG handler; bitmaps need a display.
void InitBitmaps();

// A copy of the built-in image of name (exact, case-sensitive), or of "esci"
// for any other name. The copies share their pixels with the originals.
wxBitmap GetBitmapResource(const wxString& name);
