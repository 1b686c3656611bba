// The built-in images as bitmaps, under a display: every name gives a
// 32 x 32 bitmap with the pixels of its own PNG, and any other name (a known
// one in other case, the empty name, an unknown one) the pixels of "esci".
#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/image.h>

#include <vector>

#include "builtin_images.h"

namespace {

const char* const kNames[] = {
    "add_pen",
    "vellumark",
    "busta_aperta",
    "busta_chiusa",
    "certificati",
    "certificati_ok",
    "certificati_bad",
    "certificati_cerca",
    "chip",
    "clock",
    "clock_pen",
    "controfirma",
    "esci",
    "esporta",
    "firma",
    "firma_ok",
    "firma_bad",
    "firmatari",
    "info",
    "lucchetto",
    "marca_ok",
    "marca_bad",
    "marche",
    "open",
    "pen",
    "selezionabusta",
    "visualize",
    "wizard",
};

// The colour and alpha bytes of an image, to compare two images whole.
std::vector<unsigned char> pixelsOf(const wxImage& image) {
    const size_t count = static_cast<size_t>(image.GetWidth()) * image.GetHeight();
    std::vector<unsigned char> bytes(image.GetData(), image.GetData() + 3 * count);
    if (image.HasAlpha()) bytes.insert(bytes.end(), image.GetAlpha(), image.GetAlpha() + count);
    return bytes;
}

class BuiltinBitmaps : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
        InitBitmaps();
    }
};

TEST_F(BuiltinBitmaps, EveryNameGivesA32x32BitmapOfItsOwnImage) {
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const wxBitmap bitmap = GetBitmapResource(name);
        ASSERT_TRUE(bitmap.IsOk());
        EXPECT_EQ(bitmap.GetWidth(), 32);
        EXPECT_EQ(bitmap.GetHeight(), 32);
        EXPECT_EQ(pixelsOf(bitmap.ConvertToImage()), pixelsOf(DecodeBuiltinImage(name)));
    }
}

TEST_F(BuiltinBitmaps, AnyOtherNameGivesEsci) {
    const std::vector<unsigned char> esci = pixelsOf(DecodeBuiltinImage("esci"));
    for (const char* name : {"Chip", "", "nope", "chip ", "esci.png"}) {
        SCOPED_TRACE(name);
        const wxBitmap bitmap = GetBitmapResource(name);
        ASSERT_TRUE(bitmap.IsOk());
        EXPECT_EQ(pixelsOf(bitmap.ConvertToImage()), esci);
    }
}

}  // namespace
