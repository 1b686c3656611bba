// The built-in images by name: decoding the compiled-in PNG files and
// handing out the bitmaps.
#include "builtin_images.h"

#include <wx/mstream.h>

namespace {

// Pairs an image's name with a pointer to the BuiltinImages member that receives it, so
// InitBitmaps and GetBitmapResource both work from the one table.
struct NamedBitmap {
    const char* name;
    wxBitmap BuiltinImages::*bitmap;
};

// The member name is stringized, so an entry's name and its member always match; that name must
// also match a name in kBuiltinImageData for the decode to find bytes.
#define OSTROVA_IMAGE(name) \
    { #name, &BuiltinImages::name }
const NamedBitmap kNamedBitmaps[] = {
    OSTROVA_IMAGE(add_pen),
    OSTROVA_IMAGE(vellumark),
    OSTROVA_IMAGE(busta_aperta),
    OSTROVA_IMAGE(busta_chiusa),
    OSTROVA_IMAGE(certificati),
    OSTROVA_IMAGE(certificati_ok),
    OSTROVA_IMAGE(certificati_bad),
    OSTROVA_IMAGE(certificati_cerca),
    OSTROVA_IMAGE(chip),
    OSTROVA_IMAGE(clock),
    OSTROVA_IMAGE(clock_pen),
    OSTROVA_IMAGE(controfirma),
    OSTROVA_IMAGE(esci),
    OSTROVA_IMAGE(esporta),
    OSTROVA_IMAGE(firma),
    OSTROVA_IMAGE(firma_ok),
    OSTROVA_IMAGE(firma_bad),
    OSTROVA_IMAGE(firmatari),
    OSTROVA_IMAGE(info),
    OSTROVA_IMAGE(lucchetto),
    OSTROVA_IMAGE(marca_ok),
    OSTROVA_IMAGE(marca_bad),
    OSTROVA_IMAGE(marche),
    OSTROVA_IMAGE(open),
    OSTROVA_IMAGE(pen),
    OSTROVA_IMAGE(selezionabusta),
    OSTROVA_IMAGE(visualize),
    OSTROVA_IMAGE(wizard),
};
#undef OSTROVA_IMAGE

BuiltinImages& images() {
    // Never deleted: the bitmaps outlive the toolkit's own clean-up at exit.
    static BuiltinImages* const images = new BuiltinImages;
    return *images;
}

// A linear search of the generated table by exact, case-sensitive comparison; nullptr when nothing
// matches.
const BuiltinImageData* dataNamed(const wxString& name) {
    for (size_t i = 0; i < kBuiltinImageDataCount; ++i)
        if (name == kBuiltinImageData[i].name) return &kBuiltinImageData[i];
    return nullptr;
}

}  // namespace

namespace desktop {

const BuiltinImages& builtinImages() { return images(); }

}  // namespace desktop

wxImage DecodeBuiltinImage(const wxString& name) {
    const BuiltinImageData* data = dataNamed(name);
    if (data == nullptr) return wxImage();
    wxMemoryInputStream in(data->bytes, data->size);
    return wxImage(in, wxBITMAP_TYPE_ANY);
}

void InitBitmaps() {
    // Writes each decoded bitmap through its member pointer into the single instance from
    // images(), which builtinImages and GetBitmapResource read.
    for (const NamedBitmap& entry : kNamedBitmaps)
        images().*entry.bitmap = wxBitmap(DecodeBuiltinImage(entry.name), wxBITMAP_SCREEN_DEPTH);
}

wxBitmap GetBitmapResource(const wxString& name) {
    for (const NamedBitmap& entry : kNamedBitmaps)
        if (name == entry.name) return images().*entry.bitmap;
    // Any unknown name gets a copy of esci, never an empty bitmap, provided InitBitmaps has
    // already run.
    return images().esci;
}
