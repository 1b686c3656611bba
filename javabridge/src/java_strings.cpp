// Java strings: read through GetStringLength/GetStringRegion (UTF-16, never
// the JVM's modified UTF-8) and made with NewString (NewStringUTF is defined
// only for modified UTF-8, which the library's texts are not).
#include "java_strings.h"

#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "library_text.h"
#include "text_codec.h"

namespace malvoc {
namespace {

static_assert(sizeof(jchar) == sizeof(char16_t), "jchar is a UTF-16 unit");

// A buffer that is wiped when it goes away.
template <class T>
struct WipedBuffer {
    explicit WipedBuffer(size_t count) : data(count) {}
    ~WipedBuffer() {
        if (!data.empty()) OPENSSL_cleanse(data.data(), data.size() * sizeof(T));
    }
    std::vector<T> data;
};

}  // namespace

bool readJavaText(JNIEnv* env, jstring value, JavaText& text) {
    text.present_ = false;
    text.text_ = halvard::Secret();
    if (value == nullptr) return true;
    const jsize length = env->GetStringLength(value);
    WipedBuffer<jchar> units(static_cast<size_t>(length));
    if (length > 0) env->GetStringRegion(value, 0, length, units.data.data());
    if (env->ExceptionCheck()) return false;
    const auto* utf16 = reinterpret_cast<const char16_t*>(units.data.data());
    const size_t size = utf8Size(utf16, units.data.size());
    if (size == kNotConvertible) return false;
    WipedBuffer<char> bytes(size);
    writeUtf8(utf16, units.data.size(), bytes.data.data());
    text.text_.assign(bytes.data.data(), size);
    text.present_ = true;
    return true;
}

jstring newJavaString(JNIEnv* env, const char* text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::u16string units = decodeLibraryText(bytes, strlen(text));
    if (units.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
    const jstring result =
        env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
    OPENSSL_cleanse(units.data(), units.size() * sizeof(char16_t));
    return result;
}

}  // namespace malvoc
