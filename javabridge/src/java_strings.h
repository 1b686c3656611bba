// Java strings in and out of the native methods.
//
// Every failure of a JNI call that can leave an exception pending is
// reported to the caller, which then makes no further JNI call and returns
// its failure answer at once: the pending exception is the JVM's own report.
#pragma once

#include <jni.h>

#include <array>
#include <cstddef>

#include "common/secret.h"

namespace malvoc {

// One Java string argument as a NUL-terminated standard UTF-8 text, or NULL
// for a Java null; wiped when it goes away (arguments carry PINs and
// passwords as well as paths).
class JavaText {
public:
    const char* c_str() const { return present_ ? text_.c_str() : nullptr; }

private:
    friend bool readJavaText(JNIEnv* env, jstring value, JavaText& text);
    bool present_ = false;
    halvard::Secret text_;
};

// value into text (a Java null gives NULL). False when the string could not
// be read (an exception is pending) or holds U+0000.
bool readJavaText(JNIEnv* env, jstring value, JavaText& text);

// Every value in order; stops at the first one that fails.
template <size_t N>
bool readJavaTexts(JNIEnv* env, const jstring (&values)[N], std::array<JavaText, N>& texts) {
    for (size_t i = 0; i < N; ++i) {
        if (!readJavaText(env, values[i], texts[i])) return false;
    }
    return true;
}

// A new Java string holding a library text, decoded sequence by sequence
// (library_text.h) and built with NewString; NULL when it could not be made
// (an exception is pending). The intermediate copy is wiped.
jstring newJavaString(JNIEnv* env, const char* text);

}  // namespace malvoc
