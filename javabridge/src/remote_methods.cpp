// The remote-signing methods (sessions, the account PIN, signing) and
// saveCertsToFile. Required arguments are checked before anything else: a
// null one answers at once, without a library call.
#include "vellumark_malvoc_Malvoc.h"

#include <openssl/crypto.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/guarded.h"
#include "bridge_engine.h"
#include "halvard.h"
#include "java_strings.h"

using malvoc::JavaText;

namespace {

// Size of the area the session calls write their reply text into.
constexpr int kSessionTextSize = 500;

// The reply area of a session call; wiped, since it holds a session text.
struct SessionArea {
    // The area starts as kSessionTextSize NUL bytes, so a reply shorter than the area already ends
    // in a terminator.
    SessionArea() : bytes(kSessionTextSize, '\0') {}
    // Runs when the lambda's scope ends, after sessionAnswer has built the Java string from these
    // bytes, so the session text is wiped only once that string exists.
    ~SessionArea() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    std::vector<char> bytes;
};

// The text of a session call: the area when the library answered TOLM_OK,
// else "KO".
jstring sessionAnswer(JNIEnv* env, int result, SessionArea& area) {
    // On any result other than TOLM_OK the area is not read at all; the caller gets "KO", or NULL
    // with an exception pending if that string could not be made.
    if (result != TOLM_OK) return malvoc::newJavaString(env, "KO");
    // Overwriting the last byte keeps the strlen inside newJavaString within the area even when
    // the library filled all 500 bytes; the longest reply that reaches Java is therefore 499
    // bytes.
    area.bytes.back() = '\0';
    return malvoc::newJavaString(env, area.bytes.data());
}

}  // namespace

JNIEXPORT jstring JNICALL Java_vellumark_malvoc_Malvoc_retrivePin(JNIEnv* env, jobject, jstring url, jstring user,
                                                                  jstring password, jstring otpType) {
    return halvard::guarded(nullptr, [&]() -> jstring {
        // otpType is left out of the check: a null one is read as an absent text and reaches
        // Tolm_retrivePin as NULL. A missing required argument gives a Java null with no exception
        // pending.
        if (url == nullptr || user == nullptr || password == nullptr) return nullptr;
        std::array<JavaText, 4> texts;
        // False comes either with a pending exception or, for a text holding U+0000, without one;
        // both give a Java null.
        if (!malvoc::readJavaTexts(env, {url, user, password, otpType}, texts)) return nullptr;
        const auto& [urlText, userText, passwordText, otpTypeText] = texts;
        char* pin = Tolm_retrivePin(urlText.c_str(), userText.c_str(), passwordText.c_str(), otpTypeText.c_str());
        if (pin == nullptr) return nullptr;
        const jstring answer = malvoc::newJavaString(env, pin);
        // Wiped after newJavaString has built its Java string, whether or not that string could be
        // made.
        OPENSSL_cleanse(pin, strlen(pin));
        BASE_free(pin);
        return answer;
    });
}

JNIEXPORT jint JNICALL Java_vellumark_malvoc_Malvoc_saveCertsToFile(JNIEnv* env, jobject, jstring tokenOrUrl,
                                                                    jstring cert, jstring slotOrUser,
                                                                    jstring pinOrPassword, jstring outPath,
                                                                    jstring otpType) {
    return halvard::guarded(TOLM_FAIL, [&]() -> jint {
        if (tokenOrUrl == nullptr || cert == nullptr || slotOrUser == nullptr || pinOrPassword == nullptr ||
            outPath == nullptr)
            return TOLM_FAIL;
        std::array<JavaText, 6> texts;
        if (!malvoc::readJavaTexts(env, {tokenOrUrl, cert, slotOrUser, pinOrPassword, outPath, otpType}, texts))
            return TOLM_FAIL;
        const auto& [tokenText, certText, slotText, pinText, outText, otpTypeText] = texts;
        // The library takes the slot (or user) before the token (or URL), the reverse of the Java
        // parameter order.
        return Tolm_SaveCertToFile(slotText.c_str(), tokenText.c_str(), certText.c_str(), pinText.c_str(),
                                   outText.c_str(), otpTypeText.c_str());
    });
}

JNIEXPORT jstring JNICALL Java_vellumark_malvoc_Malvoc_createSession(JNIEnv* env, jobject, jstring url, jstring user,
                                                                     jstring password) {
    return halvard::guarded(nullptr, [&]() -> jstring {
        // A missing required argument answers "KO" here, as a library failure would, while an
        // argument that cannot be read answers NULL.
        if (url == nullptr || user == nullptr || password == nullptr) return malvoc::newJavaString(env, "KO");
        std::array<JavaText, 3> texts;
        if (!malvoc::readJavaTexts(env, {url, user, password}, texts)) return nullptr;
        const auto& [urlText, userText, passwordText] = texts;
        SessionArea area;
        // The library gets the address of out and the area's size; the answer is taken from
        // area.bytes, not from out.
        char* out = area.bytes.data();
        const int result =
            WS_GetSession(urlText.c_str(), userText.c_str(), passwordText.c_str(), &out, kSessionTextSize);
        return sessionAnswer(env, result, area);
    });
}

JNIEXPORT jstring JNICALL Java_vellumark_malvoc_Malvoc_closeSession(JNIEnv* env, jobject, jstring url, jstring user,
                                                                    jstring password, jstring session) {
    return halvard::guarded(nullptr, [&]() -> jstring {
        // closeSession also requires the session text it is to close.
        if (url == nullptr || user == nullptr || password == nullptr || session == nullptr)
            return malvoc::newJavaString(env, "KO");
        std::array<JavaText, 4> texts;
        if (!malvoc::readJavaTexts(env, {url, user, password, session}, texts)) return nullptr;
        const auto& [urlText, userText, passwordText, sessionText] = texts;
        SessionArea area;
        char* out = area.bytes.data();
        const int result = WS_CloseSession(urlText.c_str(), userText.c_str(), passwordText.c_str(), sessionText.c_str(),
                                           &out, kSessionTextSize);
        return sessionAnswer(env, result, area);
    });
}

JNIEXPORT jint JNICALL Java_vellumark_malvoc_Malvoc_remotesign(JNIEnv* env, jobject, jstring in, jstring out,
                                                               jstring url, jstring cert, jstring user,
                                                               jstring password, jstring otpPassword, jstring session,
                                                               jint detached, jstring otpType) {
    return halvard::guarded(TOLM_FAIL, [&]() -> jint {
        // A null session, OTP password or OTP type means none.
        if (in == nullptr || out == nullptr || url == nullptr || cert == nullptr || user == nullptr ||
            password == nullptr)
            return TOLM_FAIL;
        // Nine texts, in the order of the braced list below; the binding that follows must name
        // them in that same order.
        std::array<JavaText, 9> texts;
        if (!malvoc::readJavaTexts(env, {in, out, url, cert, user, password, otpPassword, session, otpType}, texts))
            return TOLM_FAIL;
        const auto& [inText, outText, urlText, certText, userText, passwordText, otpPasswordText, sessionText,
                     otpTypeText] = texts;
        // The library takes the user before the URL and the input path fourth; detached passes
        // through as the Java int. For a card signature the tests put the token index in url, the
        // slot in user and the PIN in password.
        return Tolm_SignBigDocument(userText.c_str(), urlText.c_str(), certText.c_str(), inText.c_str(),
                                    outText.c_str(), passwordText.c_str(), detached, malvoc::cadesFlag,
                                    otpPasswordText.c_str(), sessionText.c_str(), otpTypeText.c_str());
    });
}
